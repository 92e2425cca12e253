#pragma once

// "Situatii": the locality a consumer situation covers ("* indiferent *" for all) and, when
// the caller asks for it, the order of the rows ("NUME" or "ROL").  Both keep the last
// choice for the rest of the run.

#include "common/AppContext.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace vodra {

namespace store {
class Database;
}

struct LocalityChoice
{
    QString locality; // the list's text; "* indiferent *" for all
    QString order;    // "NUME" or "ROL"
};

class TSelLocalit : public QDialog
{
    Q_OBJECT
public:
    TSelLocalit(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    QLabel* Header;        // "Situatie Consumatori"
    QComboBox* LocalitCB;  // "Alegeti Localitatea"
    QLabel* OrdonareL;     // "Ordonare dupa "
    QComboBox* OrdonareCB; // "NUME", "ROL"
    QPushButton* AmAles;   // "Am ales"
    QPushButton* Renunt;   // "Renunt"

    // Fills the localities, shows the ordering list when asked, shows the dialog modally and
    // returns the choice, or nothing when cancelled.
    std::optional<LocalityChoice> Choose(bool withOrder);
    // The steps of Choose before showing.
    void Prepare(bool withOrder);

    static void forget(); // the choices of program start (tests)

    void AmAlesClick();

private:
    const AppContext& m_ctx;
    store::Database& m_db;
    bool m_withOrder = false;
};

} // namespace vodra
