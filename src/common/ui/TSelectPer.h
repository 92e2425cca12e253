#pragma once

// The period dialog "Alege perioada": a first and a last date, both inclusive, and, when the
// caller asks for it, a locality.  One dialog serves the whole run (TSelectPer::instance()),
// so every caller starts from the dates chosen last time; the locality list is refilled at
// each use from the function the caller gives, so the dialog needs no table of its own.
//
// Callers: the invoice list ("Listare Facturi") and the bulk e-invoices ("XML-uri ANAF") with
// the locality; the sales journal, receipt list and balances ("Jurnal Vanzari", "Lista
// Chitante", "Balanta analitica", "Balanta Sintetica") without it, "Perioada facturarii" with
// it; the follow-up summaries ("Centralizator Instiintari", "Centralizator Somatii/Titluri")
// without it.

#include "common/Period.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace vodra {

class KeyboardConventions;

class TSelectPer : public QDialog
{
    Q_OBJECT
public:
    // The distinct non-blank localities of the consumers, in list order (without the "any"
    // entry, which the dialog puts first).
    using LocalitySource = std::function<QStringList()>;

    // The first date starts at today minus 7 days, the last at today (from the clock service).
    explicit TSelectPer(QWidget* parent = nullptr);
    ~TSelectPer() override;

    // The one dialog of the run, created at its first use.
    static TSelectPer& instance();

    // Shows the dialog modally, centred over parent (the active window when null), with the caption;
    // with a locality source the "Localitatea" list is shown, refilled and set to "any".
    // True, with period() set, when "Listeaza" closed it; false on "Renunt" or Esc.
    bool Select(const QString& caption, const LocalitySource& localities = {}, QWidget* parent = nullptr);
    // The choice of the last Select (the dates also while the dialog is open).
    PeriodChoice period() const;

    // "Listeaza": refuses a reversed period with a balloon on the last date, else accepts.
    void ListeazaBClick();

    QLabel* Header;         // "Alege perioada"
    QDateEdit* DataI;       // "Incepand cu data"
    QDateEdit* DataF;       // "terminand cu data"
    QLabel* LocalitateL;    // "Localitatea"
    QComboBox* LocalitateC; // "* indiferent *" and the localities
    QPushButton* ListeazaB; // "Listeaza"
    QPushButton* RenuntB;   // "Renunt"

private:
    KeyboardConventions* m_keys;
    bool m_withLocality = false;
};

} // namespace vodra
