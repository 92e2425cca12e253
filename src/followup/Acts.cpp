/*
 * Turns a consumer's debt into follow-up acts, keeps them in the table Urmarire and prints them
 * from RTF templates. FreezeDebt computes the amounts and the deadline, ActOf joins them with the
 * consumer's data, and AddAct completes the row, inserts it, moves the number counter and logs the
 * action. Amounts are whole bani in memory and are converted with fromBani and toBani at the
 * table's edge. Printing works from the stored row, so a reprint shows the amounts frozen at
 * issue, with only the print date new.
 */
#include "followup/Acts.h"

#include "common/ChangeLog.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "documents/RtfReplace.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QFile>

#include <cmath>

namespace vodra::followup {

using collections::fromBani;
using collections::LedgerInvoice;
using collections::toBani;
using store::quoted;

namespace {

// An invalid date gives empty text, so an absent contract date prints as nothing.
QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString urmarirePath(const AppContext& ctx)
{
    return ctx.tablePath(QStringLiteral("Urmarire"));
}

// The order of these names is a contract: LoadActs reads the result by position and AddAct binds
// its 18 values by position. A column added or moved here must be added or moved in both.
const QString ActFields = QStringLiteral("IDURM, IDOM, TIPACT, UNR, UDATA, SERIEC, NUMEP, LOC, ADRESA, ROL, "
                                         "CNP, CONNR, CONDATA, REST, DEBIT, PENAL, TOTAL, TERMEN");

} // namespace

QString NoticeType()
{
    return QStringLiteral("Instiintare de plata");
}

QString SummonsType()
{
    return QStringLiteral("Somatie/Titlu executoriu");
}

QStringList ActTypes()
{
    return {NoticeType(), SummonsType()};
}

bool IsNotice(const QString& TIPACT)
{
    return TIPACT == NoticeType();
}

QString TemplateFileOf(const QString& TIPACT)
{
    return IsNotice(TIPACT) ? QStringLiteral("Instiintare.rtf") : QStringLiteral("Somatie.rtf");
}

FrozenDebt FreezeDebt(double total, double penalties, const QList<LedgerInvoice>& invoices, int ZIPEN)
{
    // Example: total 150.00, penalties 10.00 and invoices of 100.00, 80.00 and 60.00 from oldest
    // to newest give TOTAL 15000, PENAL 1000, DEBIT 6000 and REST 8000.
    FrozenDebt d;
    d.TOTAL = toBani(total);
    d.PENAL = toBani(penalties);
    d.DEBIT = invoices.isEmpty() ? 0 : toBani(invoices.constLast().TOTAL);
    // REST is negative when the debt without penalties is smaller than the latest invoice: 50.00
    // owed against an invoice of 60.00 gives -10.00. The sum of the three parts still equals
    // TOTAL.
    d.REST = d.TOTAL - d.PENAL - d.DEBIT;

    // What is owed without penalties lies on the newest invoices (payments settle the
    // oldest debt first), so the invoice that takes its last part is the one falling due first.
    qint64 owed = d.REST + d.DEBIT;
    // With the figures above owed starts at 14000. The newest invoice leaves 8000 and the one
    // before it leaves 0, so the walk stops at the middle invoice. Reaching exactly zero counts as
    // absorbed; otherwise the deadline would move to an older invoice that is already paid.
    for (qsizetype i = invoices.size() - 1; i >= 0; --i) {
        owed -= toBani(invoices.at(i).TOTAL);
        if (owed <= 0) {
            d.oldestUnpaid = invoices.at(i).DATAF;
            break;
        }
    }
    // Reached with invoices present when they add up to less than the debt, for example 300.00
    // owed against 240.00 invoiced.
    if (!d.oldestUnpaid.isValid() && !invoices.isEmpty())
        d.oldestUnpaid = invoices.constFirst().DATAF;
    // Without a valid date TERMEN keeps the "-" it was initialised with.
    if (d.oldestUnpaid.isValid())
        d.TERMEN = dateText(d.oldestUnpaid.addDays(ZIPEN));
    return d;
}

// "12" gives "13" and "12.7" also gives "13", as the fraction is cut after adding one. Empty text,
// "0" and mixed text such as "12/A" give "0".
QString NextActNumber(const QString& number)
{
    bool ok = false;
    const double n = number.trimmed().toDouble(&ok);
    // A number too large for a whole counter value reads as no number at all.
    if (!ok || n == 0 || !std::isfinite(n) || std::fabs(n) >= 1e15)
        return QStringLiteral("0");
    return QString::number(qint64(std::trunc(n + 1)));
}

QString MoneyText(qint64 bani)
{
    // The sign is taken off before splitting, because division and remainder would each treat it
    // on their own: -5 would lose the minus in the whole part and carry it into the decimals. This
    // way it reads "-0.05", and 1234 reads "12.34".
    const qint64 a = bani < 0 ? -bani : bani;
    const QString text = QString::number(a / 100) + "." + QString::number(a % 100).rightJustified(2, '0');
    return bani < 0 ? "-" + text : text;
}

// NUMEP is a separate argument because the name on the act need not be the one in the consumer
// row; the bulk run does pass the row's own. The consumer's data is copied so that later edits to
// the consumer leave the act as issued.
ActRow ActOf(const consumers::ConsumerRow& consumer, const QString& NUMEP, const FrozenDebt& debt)
{
    ActRow a;
    a.IDOM = consumer.IDOM;
    a.SERIEC = consumer.SERIEC;
    a.NUMEP = NUMEP;
    a.LOC = consumer.LOC;
    a.ADRESA = consumer.ADRESA;
    a.ROL = consumer.ROL;
    a.CNP = consumer.CNP;
    a.CONNR = consumer.CONNR;
    a.CONDATA = consumer.CONDATA;
    a.REST = debt.REST;
    a.DEBIT = debt.DEBIT;
    a.PENAL = debt.PENAL;
    a.TOTAL = debt.TOTAL;
    a.TERMEN = debt.TERMEN;
    return a;
}

QList<ActRow> LoadActs(store::Database& db, const AppContext& ctx, qint64 IDOM)
{
    // IDURM closes the sort, so acts with the same date and number keep a fixed order between
    // loads.
    const store::Query q = db.query("SELECT " + ActFields + " FROM " + quoted(urmarirePath(ctx)) +
                                        " WHERE IDOM = ? ORDER BY UDATA, UNR, IDURM",
                                    {IDOM});
    QList<ActRow> out;
    out.reserve(q.recordCount());
    for (const QVariantList& r : q.rows()) {
        ActRow a;
        a.IDURM = r.at(0).toLongLong();
        a.IDOM = r.at(1).toLongLong();
        a.TIPACT = r.at(2).toString();
        a.UNR = r.at(3).toString();
        a.UDATA = r.at(4).toDate();
        a.SERIEC = r.at(5).toString();
        a.NUMEP = r.at(6).toString();
        a.LOC = r.at(7).toString();
        a.ADRESA = r.at(8).toString();
        a.ROL = r.at(9).toString();
        a.CNP = r.at(10).toString();
        a.CONNR = r.at(11).toString();
        a.CONDATA = r.at(12).toDate();
        // The table holds amounts in lei; from here on they are whole bani again, as MoneyText
        // expects.
        a.REST = toBani(r.at(13).toDouble());
        a.DEBIT = toBani(r.at(14).toDouble());
        a.PENAL = toBani(r.at(15).toDouble());
        a.TOTAL = toBani(r.at(16).toDouble());
        a.TERMEN = r.at(17).toString();
        out.append(a);
    }
    return out;
}

QString ActLogText(const QString& verb, const QString& TIPACT, const QString& NUMEP, const QString& total)
{
    return verb + " " + TIPACT + ": " + NUMEP + "=" + total + " lei.";
}

ActRow AddAct(store::Database& db, const AppContext& ctx, const consumers::ConsumerRow& consumer,
              const QString& NUMEP, const FrozenDebt& debt, const ActInput& input)
{
    ActRow a = ActOf(consumer, NUMEP, debt);
    a.IDURM = TakeCounter(ctx, QStringLiteral("IDURM")).toLongLong();
    a.TIPACT = input.TIPACT;
    a.UNR = input.UNR;
    a.UDATA = input.UDATA;
    // An invalid contract date is stored as NULL, and LoadActs reads it back as an invalid date.
    db.exec("INSERT INTO " + quoted(urmarirePath(ctx)) + " (" + ActFields +
                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {a.IDURM, a.IDOM, a.TIPACT, a.UNR, a.UDATA, a.SERIEC, a.NUMEP, a.LOC, a.ADRESA, a.ROL, a.CNP,
             a.CONNR, a.CONDATA.isValid() ? QVariant(a.CONDATA) : QVariant(), fromBani(a.REST),
             fromBani(a.DEBIT), fromBani(a.PENAL), fromBani(a.TOTAL), a.TERMEN});
    // The counter is named by the act type's own text, so notices and summonses are numbered
    // separately. It is written after the insert, so an insert that throws leaves it unmoved. It
    // follows the number entered in the dialog: 12 leaves 13.
    WriteCounter(ctx, a.TIPACT, NextActNumber(a.UNR));
    LogAction(db, ctx, ActLogText(QStringLiteral("Adaugare"), a.TIPACT, a.NUMEP, MoneyText(a.TOTAL)));
    return a;
}

void ModifyAct(store::Database& db, const AppContext& ctx, const ActRow& act, const ActInput& input)
{
    db.exec("UPDATE " + quoted(urmarirePath(ctx)) + " SET UNR = ?, UDATA = ?, TIPACT = ? WHERE IDURM = ?",
            {input.UNR, input.UDATA, input.TIPACT, act.IDURM});
    // The entry names the new type, while the name and total come from the act as it was loaded,
    // since the update leaves those columns alone.
    LogAction(db, ctx,
              ActLogText(QStringLiteral("Modificare"), input.TIPACT, act.NUMEP, MoneyText(act.TOTAL)));
}

void DeleteAct(store::Database& db, const AppContext& ctx, const ActRow& act)
{
    // The entry is built from the row in memory and written before the delete, so it records the
    // act's type, name and total after the row is gone.
    LogAction(db, ctx, ActLogText(QStringLiteral("Stergere"), act.TIPACT, act.NUMEP, MoneyText(act.TOTAL)));
    db.exec("DELETE FROM " + quoted(urmarirePath(ctx)) + " WHERE IDURM = ?", {act.IDURM});
}

// Two tags differ in name from their fields: [PEN] takes PENAL and [CURENT] takes DEBIT. The act's
// number and its own date have no tag, which lets the bulk run print before numbers are taken.
void AddActTags(TRTFReplace& rtf, const ActRow& act, const QDate& today)
{
    rtf.AddTag(QStringLiteral("[DATA]"), dateText(today));
    rtf.AddTag(QStringLiteral("[NUMEP]"), act.NUMEP);
    rtf.AddTag(QStringLiteral("[ADRESA]"), act.ADRESA);
    rtf.AddTag(QStringLiteral("[CNP]"), act.CNP);
    rtf.AddTag(QStringLiteral("[SERIEC]"), act.SERIEC);
    rtf.AddTag(QStringLiteral("[CONNR]"), act.CONNR);
    rtf.AddTag(QStringLiteral("[CONDATA]"), dateText(act.CONDATA));
    rtf.AddTag(QStringLiteral("[REST]"), MoneyText(act.REST));
    rtf.AddTag(QStringLiteral("[PEN]"), MoneyText(act.PENAL));
    rtf.AddTag(QStringLiteral("[CURENT]"), MoneyText(act.DEBIT));
    rtf.AddTag(QStringLiteral("[TOTAL]"), MoneyText(act.TOTAL));
    rtf.AddTag(QStringLiteral("[TERMEN]"), act.TERMEN);
}

TemplateWarning TemplateWarningFor(const AppContext& ctx, const QString& TIPACT)
{
    const bool notice = IsNotice(TIPACT);
    const QString key = notice ? QStringLiteral("MODINS") : QStringLiteral("MODSOM");
    // Case and surrounding spaces do not matter, so " da " counts as completed. Other values, the
    // empty one included, give the warning.
    if (ReadSetting(ctx, QStringLiteral("CONST"), key).trimmed().compare("DA", Qt::CaseInsensitive) == 0)
        return {};
    const QString title = notice ? QStringLiteral("Instiintare") : QStringLiteral("Somatie");
    return {title,
            "\rCompletati mai intai datele unitatii\rde la butonul Administrare, Model " + title + "!"};
}

QString PrintAct(const AppContext& ctx, const ActRow& act, const QDate& today)
{
    // The warning only informs: printing goes on after it is closed.
    const TemplateWarning w = TemplateWarningFor(ctx, act.TIPACT);
    if (!w.text.isEmpty())
        Mesaj(w.title, w.text, MsgWarning, BtnOk);

    TRTFReplace rtf;
    rtf.RTFSursa = ctx.dataPath(TemplateFileOf(act.TIPACT));
    rtf.RTFDest = TempFileName(ctx, QStringLiteral("SomTit"), QStringLiteral(".rtf"));
    const QString title = IsNotice(act.TIPACT) ? QStringLiteral("Instiintare") : QStringLiteral("Somatie");
    if (rtf.RTFDest.isEmpty()) {
        Mesaj(title, "\rNu pot scrie in " + ctx.tempFolder + "!", MsgError, BtnOk);
        return QString();
    }
    if (!rtf.BeginDocument()) {
        Mesaj(title, "\r" + rtf.errorString(), MsgError, BtnOk);
        return QString();
    }
    // The tags are registered after the document is begun and before ReplaceAll, which fills the
    // template with them.
    AddActTags(rtf, act, today);
    rtf.ReplaceAll("\\pard");
    rtf.EndDocument();
    rtf.OpenResult();
    return rtf.RTFDest;
}

const QList<RowColumn<ActRow>>& ActColumns()
{
    // The list is built at the first call and lives until the program ends, so the returned
    // reference stays valid for the models that use it.
    static const QList<RowColumn<ActRow>> columns = {
        {"Tip act", [](const ActRow& a) { return a.TIPACT; }},
        {"Numar", [](const ActRow& a) { return a.UNR; }},
        {"Din data", [](const ActRow& a) { return dateText(a.UDATA); }},
        {"Restanta", [](const ActRow& a) { return MoneyText(a.REST); }, AlignNumber},
        {"Debit", [](const ActRow& a) { return MoneyText(a.DEBIT); }, AlignNumber},
        {"Penalitati", [](const ActRow& a) { return MoneyText(a.PENAL); }, AlignNumber},
        {"TOTAL", [](const ActRow& a) { return MoneyText(a.TOTAL); }, AlignNumber},
        {"Termen", [](const ActRow& a) { return a.TERMEN; }},
    };
    return columns;
}

} // namespace vodra::followup
