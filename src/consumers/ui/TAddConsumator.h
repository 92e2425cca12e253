#pragma once

// The consumer window "Consumatori": the fields of one consumer for adding or changing it.
// It never writes to the tables: "Memoreaza" validates and closes as saved, and the records
// window then inserts or updates the row.

#include "common/AppContext.h"
#include "consumers/ConsumerRecord.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vodra {

namespace store {
class Database;
}

class KeyboardConventions;
class TCNPEdit;
class TNumericF;

class TAddConsumator : public QDialog
{
    Q_OBJECT
public:
    TAddConsumator(const AppContext& ctx, store::Database& db, QWidget* parent = nullptr);

    // Empties the fields and sets the defaults, reloads the lists of localities, addresses
    // and meter series, and clears the identifier being edited.
    void Reset();
    // Shows the window modally with the header text; true when the operator saved.
    bool Show(const QString& header);

    // The consumer being modified (std::nullopt when adding).
    void setEditing(std::optional<qint64> IDOM) { m_editing = IDOM; }
    std::optional<qint64> editing() const { return m_editing; }

    // The fields as a value, and loading them from one.
    consumers::ConsumerForm form() const;
    void setForm(const consumers::ConsumerForm& form);

    // "Memoreaza": the save validation; closes as saved when every check passes.
    void MemoreazaBClick();

    // The control of a field named by its column ("NUMEP", "COTA", ...).
    QWidget* fieldWidget(const QString& column) const;

    QLabel* Header;
    QLineEdit* NumeE;     // "Titular"
    QComboBox* TipPFC;    // "FIZICA" / "JURIDICA"
    TCNPEdit* CNPE;       // "C.N.P. / C.U.I."
    QLineEdit* CISeriaE;  // "C.I." "Seria"
    QLineEdit* CINrE;     // "C.I." "Nr."
    QComboBox* LocC;      // "Localitatea"
    QComboBox* JudC;      // "Judetul"
    QComboBox* AdresaC;   // "Adresa"
    QLineEdit* RolE;      // "Numar unic de R.O.L."
    TNumericF* NrPersE;   // "Numar persoane"
    QComboBox* TipC;      // "Mod de distribuire"
    QComboBox* SerieC;    // "Serie apometru"
    TNumericF* IdxE;      // "Index curent"
    TNumericF* CotaE;     // "Consum (mc)"
    QCheckBox* CanalCB;   // "Are canalizare"
    TNumericF* RestE;     // "Sold initial (lei)"
    QLineEdit* ConNrE;    // "CONTRACT" "Numarul"
    QDateEdit* ConDataE;  // "CONTRACT" "Din data"
    QCheckBox* StopCB;    // "Oprire Penalitati de la data de"
    QDateEdit* StopDataE; // the stop date
    QPushButton* MemoreazaB;
    QPushButton* RenuntB;

private:
    void TipCChange();
    void SerieCChange(const QString& text);
    void StopCBClick();

    const AppContext& m_ctx;
    store::Database& m_db;
    std::optional<qint64> m_editing;
    QList<consumers::MeterIndex> m_meters;
    bool m_saved = false;
    QLabel* m_serieL = nullptr;
    QLabel* m_idxL = nullptr;
    QLabel* m_cotaL = nullptr;
    KeyboardConventions* m_keys = nullptr;
};

} // namespace vodra
