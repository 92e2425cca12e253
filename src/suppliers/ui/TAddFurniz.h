#pragma once

// The supplier invoice dialog "Facturi Furnizori": the invoice, the supplier (a known name
// fills its fiscal code, address and rate), the total with base and VAT computed from it
// and the rate, and the remarks.  "&Memoreaza" saves after the checks, "&Renunt" closes.

#include "common/AppContext.h"
#include "suppliers/SupplierInvoices.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vodra {

namespace store {
class Database;
}
class TNumericF;

class TAddFurniz : public QDialog
{
    Q_OBJECT
public:
    TAddFurniz(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Empty for adding (date today, rate 21), or with the invoice for modifying; true when
    // saved, with the invoice in *out (IDFF as given).
    bool ShowInvoiceDialog(const std::optional<suppliers::SupplierInvoice>& invoice,
                           suppliers::SupplierInvoice* out);

    suppliers::SupplierForm form() const;

    QLabel* Header;
    QLineEdit* SERIEF;
    QLineEdit* NRF;
    QDateEdit* DATAF;
    QComboBox* NUME;
    QLineEdit* CUI;
    QLineEdit* ADRESA;
    TNumericF* TOTAL;
    QComboBox* TVAP;
    TNumericF* BAZA;
    TNumericF* TVA;
    QPlainTextEdit* OBS;
    QPushButton* Memoreaza;
    QPushButton* Renunt;

    void TVAPChange();
    void NumeChange();
    void MBut1Click();

private:
    void setForm(const suppliers::SupplierForm& form);
    QWidget* fieldOf(const QString& member) const;

    const AppContext& m_ctx;
    store::Database& m_db;
    bool m_filling = false;
    suppliers::SupplierInvoice m_saved;
};

} // namespace vodra
