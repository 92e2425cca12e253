#pragma once

// "Distribuire consum": the consumers narrowed by locality, name, roll, meter and type; the
// invoice series, first number, date and remarks; the reading, losses and months; and the
// actions "Adauga consum", "Sterge consum" and "Listeaza facturi" ("XML-uri ROFactura" is
// connected by the bulk e-invoices).

#include "billing/Distribution.h"
#include "common/AppContext.h"
#include "common/RowTableModel.h"
#include "store/Database.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace vodra {

class KeyboardConventions;
class TAlegeConsum;
class TNumericF;

class TAddConsum : public QDialog
{
    Q_OBJECT
public:
    TAddConsum(AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    QLabel* Header; // "Evidenta Consumuri. Listare Facturi."

    // Left side.
    QComboBox* RolUnic;        // "ROL unic"
    QComboBox* Localitate;     // "Localitate"
    QComboBox* Titular;        // "Titular"
    QLineEdit* SeriaFacturii;  // "Seria facturilor": upper case, at most 24 characters
    TNumericF* NumarFactura;   // "Facturi incepand cu numarul": 12 digits
    QDateEdit* DataFacturarii; // "Data facturarii"
    QLineEdit* Observatia1;    // "Observatia 1": at most 160 characters
    QLineEdit* Observatia2;    // "Observatia 2"

    // Right side.
    QComboBox* TipDistribuire; // "Tip de distribuire"
    QLabel* LabelSerieApometru;
    QComboBox* SerieApometru; // "Serie apometru"
    QToolButton* SerieCReset; // "X"
    QLabel* LabelIndexNou;
    TNumericF* IndexNou; // "Index nou": 10 digits, 2 decimals
    QLabel* LabelPierderi;
    TNumericF* Pierderi; // "Pierderi (mc)": 7 digits, 2 decimals
    QLabel* LabelLuniCitite;
    TNumericF* LuniCitite;   // "Luni citite": 2 digits
    QLabel* TitulariAfisati; // the number after "Titulari afisati :"

    QLabel* ListTitle; // " LISTA PLATITORILOR"
    QTableView* SMDBGrid3;

    QPushButton* MBut1;           // "Adauga consum"
    QPushButton* StergeConsum;    // "Sterge consum"
    QPushButton* ListeazaFacturi; // "Listeaza facturi"
    QPushButton* XmlRoFactura;    // "XML-uri ROFactura"
    QPushButton* TrimiteAnaf;     // "Trimite la ANAF"
    QPushButton* StareEFactura;   // "Stare e-Factura"

    TAlegeConsum* AlegeConsum; // the choice of "Sterge consum"

    // Prepares the lists and fields, shows the window modally and returns true when at
    // least one "Adauga consum" succeeded while it was open.
    bool Open();
    // What Open does before showing the window.
    void Prepare();

    // The handlers.
    void PuneFiltru();
    void MBut1Click();
    void StergeConsumClick();
    void SMDBGrid3TitleClick(int column);
    void SMDBGrid3DblClick(int row);
    void SerieCResetClick();
    // "Listeaza facturi": the period dialog with the locality, then every invoice of the
    // period in one document.
    void ListeazaFacturiClick();
    // "XML-uri ROFactura": the bulk e-invoices of a period.
    void XMLBulkBClick();

    // The actions of the invoice lists: "XML-uri ROFactura" is enabled once its action is
    // set; a list action, when set, replaces ListeazaFacturiClick.
    void setInvoiceListActions(std::function<void()> listInvoices, std::function<void()> writeXml);
    void setXmlBulkAction(std::function<void()> writeXml);
    // "Trimite la ANAF" (the invoices of a period) and "Stare e-Factura"; enabled once set.
    void setEFacturaActions(std::function<void()> send, std::function<void()> status);

    bool consumptionAdded() const { return m_added; }
    const QList<billing::ListedConsumer>& listed() const;
    int currentRow() const; // -1 when the list is empty
    std::optional<billing::ConsumerColumn> order() const { return m_order; }
    bool monthsShown() const { return m_monthsShown; }

private:
    void TipDistribuireChange();
    void LocalitateChange();
    void applyTypeFields();
    void applyFilter();
    void refillLocalityLists();
    billing::ConsumerFilter filter() const;
    billing::DistributionInput gather() const;
    void setCurrentIdom(std::optional<qint64> idom);

    AppContext& m_ctx;
    store::Database& m_db;
    RowTableModel<billing::ListedConsumer>* m_model;
    KeyboardConventions* m_keys;
    std::optional<billing::ConsumerColumn> m_order;
    std::optional<qint64> m_currentIdom;
    std::function<void()> m_listInvoices;
    std::function<void()> m_writeXml;
    std::function<void()> m_sendEFactura;
    std::function<void()> m_statusEFactura;
    bool m_added = false;
    bool m_monthsShown = false;
    bool m_filtering = false;
    bool m_filterAgain = false;
};

} // namespace vodra
