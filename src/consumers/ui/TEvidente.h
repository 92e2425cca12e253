#pragma once

// The records window "Vodra": all consumers with a search by name, the selected consumer's
// invoices and receipts and its running totals, and the buttons of the work with one
// consumer.  The three lists are read once when the window opens and held in memory; the
// selected consumer filters the invoices and receipts through an index, so changing it
// reads no table.

#include "collections/Balance.h"
#include "common/AppContext.h"
#include "consumers/Records.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vodra {

namespace store {
class Database;
}

class TAddChit;
class TAddConsumator;
class TAddPlata;
class TPreluare;

class TEvidente : public QDialog
{
    Q_OBJECT
public:
    // The context and the connection must outlive the window (the ones of the whole run).
    TEvidente(AppContext& ctx, store::Database& db, QWidget* parent = nullptr);
    ~TEvidente() override;

    // The main window's "Incasari": opens the lists, offers the initialisation when there is
    // no consumer, shows the window modally and closes the lists when it closes.  Returns
    // false when the window was not shown.
    bool Open();
    // The steps of Open before showing: true when the window is to be shown.
    bool OpenLists();
    // Frees the three lists (after the window closed).
    void CloseLists();
    bool isOpen() const { return m_open; }

    // Reading the lists again: the consumers (selecting IDOM when given, otherwise keeping
    // the consumer selected), the invoices, the receipts (selecting IDCHIT when given, else
    // the last receipt; with appendedOnly only the rows appended since the last reading are
    // read, as after a new receipt).  Each reruns the balance computation as of today.
    void reopenConsumers(std::optional<qint64> select = std::nullopt);
    void reopenInvoices();
    void reopenReceipts(std::optional<qint64> selectIdchit = std::nullopt, bool appendedOnly = false);

    // The balance computation as of a date for the selected consumer: filters the invoice
    // and receipt grids, fills the five figures and the penalty detail list.  A request that
    // arrives while one runs is run once more when it ends.
    void ComputeBalance(const QDate& reference);

    const consumers::ConsumerRow* selectedConsumer() const;
    const consumers::InvoiceRow* selectedInvoice() const;
    const consumers::ReceiptRow* selectedReceipt() const;
    // Of the last balance computation.
    const collections::BalanceFigures& figures() const { return m_figures; }
    const collections::PenaltyDetails& penaltyDetails() const { return m_figures.details; }
    // Whether the selected consumer has any invoice (the payment split asks it).
    bool selectedHasInvoices() const;
    const consumers::RecordsData& data() const { return m_data; }

    AppContext& context() { return m_ctx; }
    store::Database& database() { return m_db; }

    // The functions of other subsystems behind the buttons.  A button whose function is not
    // set tells the operator that it is not available yet.
    struct Actions
    {
        // "Listeaza Factura": prints the invoice; true when printed (the window logs it).
        std::function<bool(qint64 IDFACT)> printInvoice;
        // "Ro eFactura": writes the electronic invoice file of the invoice.
        std::function<void(qint64 IDFACT)> writeEInvoice;
        // "Trimite la ANAF": sends the invoice to the national e-invoice system.
        std::function<void(qint64 IDFACT)> sendEInvoice;
        // "Executare silita": the debt follow-up window of the consumer.
        std::function<void(qint64 IDOM, const QString& NUMEP)> followUp;
        // The receipt actions and the financial situation, run on this window.
        std::function<void(TEvidente&)> addReceipt;
        std::function<void(TEvidente&)> deleteReceipt;
        std::function<void(TEvidente&)> printReceipt;
        std::function<void(TEvidente&)> miscCollection;
        std::function<void(TEvidente&)> financialSituation;
    };
    Actions actions;

    // Handlers.
    void AddConBClick();
    void ModiConBClick();
    void StergeConBClick();
    void NumeCautaEChange();
    void SMDBGrid1TitleClick(int column);
    void ConsumerChanged();

    // The receipt actions: a new receipt with its split, the deletion, the printout and a
    // miscellaneous collection into the cash register.
    void AddChitBClick();
    void DelChitBClick();
    void ListChitBClick();
    void AddChitDBClick();

    TAddConsumator* AddConsumator;
    TPreluare* Preluare;
    TAddChit* AddChit;
    TAddPlata* AddPlata;

    QLineEdit* NumeCautaE; // "Nume si prenume"
    QLabel* AfisatiL;      // "Consumatori afisati :" and the count
    QLabel* NumeV;         // the selected consumer's name
    QLabel* ModV;          // "Mod de distribuire"
    QLabel* SerieL;
    QLabel* SerieV; // "Serie apometru"
    QLabel* IdxL;
    QLabel* IdxV; // "Index curent"
    QLabel* CotaL;
    QLabel* CotaV;            // "Cota de consum"
    QLabel* CanalV;           // "Are canalizare"
    QLabel* TipPFV;           // "Tip PF"
    QPushButton* AddConB;     // "Adauga"
    QPushButton* ModiConB;    // "Modifica"
    QPushButton* StergeConB;  // "Sterge"
    QPushButton* ExecSilitaB; // "Executare silita"
    QTableView* SMDBGrid1;    // consumers

    QLabel* SoldInitialV;
    QLabel* TotalFacturatV;
    QLabel* PenalitatiV;
    QLabel* TotalIncasatV;
    QLabel* RestPlataV;
    QPushButton* ListFactB;    // "Listeaza Factura"
    QPushButton* EFactB;       // "Ro eFactura"
    QPushButton* TrimiteAnafB; // "Trimite la ANAF"
    QTableView* SMDBGrid2;     // invoices

    QPushButton* DelChitB;  // "Sterge incasarea"
    QPushButton* AddChitB;  // "Adauga Incasare"
    QPushButton* ListChitB; // "Listeaza chitanta"
    QPushButton* SitFinB;   // "Situatie financiara"
    QPushButton* AddChitDB; // "Incasari diverse"
    QTableView* SMDBGrid3;  // receipts

    consumers::ConsumerTableModel* ConsumerModel;
    consumers::InvoiceTableModel* InvoiceModel;
    consumers::ReceiptTableModel* ReceiptModel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectConsumer(std::optional<qint64> IDOM);
    void setButtons();
    void notAvailable(QPushButton* button);
    void ListFactBClick();
    void EFactBClick();
    void TrimiteAnafBClick();
    void ExecSilitaBClick();

    AppContext& m_ctx;
    store::Database& m_db;
    consumers::RecordsData m_data;
    collections::BalanceFigures m_figures;
    bool m_open = false;
    bool m_selecting = false;
    bool m_searching = false;
    bool m_searchPending = false;
    bool m_balancing = false;
    bool m_balancePending = false;
    QDate m_pendingDate;
};

} // namespace vodra
