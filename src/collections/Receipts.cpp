/*
 * Turns a consumer's payment into a row of the receipts table, finds and deletes such rows, words
 * their change-log entries and prints receipts through RTF templates. InsertReceipt joins the
 * dialog's input with the split of the payment, and the Receipt it returns feeds the log texts and
 * PrintReceipt. It makes no duplicate check itself, so FindReceiptDuplicate has to run before it
 * where that matters. Amounts travel as whole bani and become text only for SQL, logs and
 * placeholders. What the dialog remembers lives in settings and counters, which
 * RememberReceiptDialog moves on after a saved receipt.
 */
#include "collections/Receipts.h"

#include "admin/AppSettings.h"
#include "base/Decimal.h"
#include "common/ChangeLog.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "documents/RtfReplace.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QDir>

#include <cmath>

namespace vodra::collections {

using store::quoted;

namespace {

QString dateText(const QDate& d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

// Ten-thousandths of a leu, half up: the shares of the receipt are kept to four decimals.
qint64 toTenThousandths(double v)
{
    // llround has no defined result for NaN or infinity, so both become 0. 0.63636 gives 6364.
    return std::isfinite(v) ? std::llround(v * 10000.0) : 0;
}

// An amount in ten-thousandths of a leu shown as "0.00", half up.
QString shareText(qint64 tenThousandths)
{
    // Integer division cuts toward zero, so the sign is taken out before the 50 is added and put
    // back after: 12350 gives 124 bani and -12350 gives -124. Adding 50 straight to -12350 would
    // give -123.
    const qint64 sign = tenThousandths < 0 ? -1 : 1;
    const qint64 bani = sign * ((sign * tenThousandths + 50) / 100);
    return BaniText(bani);
}

} // namespace

QString ReceiptKindText(ReceiptKind kind)
{
    switch (kind) {
    case ReceiptKind::Chitanta:
        return QStringLiteral("CHITANTA");
    case ReceiptKind::OrdinDePlata:
        return QStringLiteral("ORDIN DE PLATA");
    case ReceiptKind::CardBancar:
        return QStringLiteral("CARD BANCAR");
    }
    // Reached only by a value outside the enum. With no default branch, the compiler can warn
    // about a new kind that has no text yet.
    return QString();
}

// The code is what InsertReceipt stores in TIP. ReceiptKindFromCode is its inverse, so a new kind
// needs its letter in both.
QString ReceiptKindCode(ReceiptKind kind)
{
    switch (kind) {
    case ReceiptKind::Chitanta:
        return QStringLiteral("C");
    case ReceiptKind::OrdinDePlata:
        return QStringLiteral("O");
    case ReceiptKind::CardBancar:
        return QStringLiteral("B");
    }
    return QString();
}

std::optional<ReceiptKind> ReceiptKindFromCode(const QString& TIP)
{
    // Blanks around the code are dropped, so "C " still reads as Chitanta. Case counts: "c" gives
    // nothing.
    const QString t = TIP.trimmed();
    if (t == QLatin1String("C"))
        return ReceiptKind::Chitanta;
    if (t == QLatin1String("O"))
        return ReceiptKind::OrdinDePlata;
    if (t == QLatin1String("B"))
        return ReceiptKind::CardBancar;
    return std::nullopt;
}

QString BaniText(qint64 bani)
{
    // The 2 is the number of decimals in the scaled value: 7150 stands for 71.50.
    return Decimal::fromScaled(bani, 2).toString();
}

QString BaniPlain(qint64 bani)
{
    QString s = BaniText(bani);
    // Zeros go first, then a point left bare: 7150 gives "71.50" and then "71.5", 300 gives "3."
    // and then "3". The point also stops the loop, so 10000 ends as "100" and keeps the zeros of
    // its whole part.
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s;
}

// Zero is the answer for unreadable text, for an amount finer than a ban and for a real zero
// alike, so a caller that must tell them apart has to look at the text itself.
qint64 BaniFromText(const QString& text)
{
    const std::optional<Decimal> d = Decimal::parse(text);
    // An amount has whole bani: "1.50" and "1.500" are one amount, "1.005" is none.
    if (!d || d->rounded(2, Decimal::Rounding::TowardZero) != *d)
        return 0;
    // The check above left only whole bani, so the rounding mode no longer changes the value:
    // "12.5" gives 1250.
    return d->scaled(2, Decimal::Rounding::HalfAwayFromZero);
}

// Both ends of the year are included, so number 15 dated 31.12.2023 does not clash with number 15
// dated 01.01.2024. The date must be valid, since its year sets the whole range.
std::optional<QString> FindReceiptDuplicate(store::Database& db, const AppContext& ctx, const QString& SERIEC,
                                            qint64 NRC, const QDate& date)
{
    const store::Query q =
        db.query("SELECT PLATITOR FROM " + quoted(ctx.chitantePath()) +
                     " WHERE SERIEC = ? AND NRC = ? AND TIP = 'C' AND DATAC >= ? AND DATAC <= ?",
                 {SERIEC, NRC, QDate(date.year(), 1, 1), QDate(date.year(), 12, 31)});
    if (q.isEmpty())
        return std::nullopt;
    // A found row with an empty payer is still a duplicate, so callers must test the optional and
    // not the text in it.
    return q.text("PLATITOR");
}

QString DuplicateReceiptText(const QString& SERIEC, qint64 NRC, const QString& PLATITOR)
{
    return "Chitanta cu seria " + SERIEC + " Nr." + QString::number(NRC) + " exista si la " + PLATITOR + "!";
}

Receipt InsertReceipt(store::Database& db, const AppContext& ctx, const ReceiptInput& input,
                      const PaymentSplitResult& split)
{
    Receipt r;
    r.IDOM = input.IDOM;
    // The identifier is drawn before the insert because it is part of the row and of the Receipt
    // handed back. DeleteReceipt later finds the row by it alone.
    r.IDCHIT = TakeCounter(ctx, QStringLiteral("IDCHIT")).toLongLong();
    r.TIP = ReceiptKindCode(input.kind);
    r.NRC = input.NRC;
    // A card payment gets this fixed series whatever the input holds.
    r.SERIEC = input.kind == ReceiptKind::CardBancar ? QStringLiteral("CARD BANCAR") : input.SERIEC;
    r.DATAC = input.DATAC;
    r.PLATITOR = input.PLATITOR;
    // The three amounts come from the split and input.paid is not read here, so total() equals the
    // paid sum only if the parts of the split add up to it.
    r.PENAL = split.PENAL;
    r.SUMA = split.SUMA;
    r.RESTANTA = split.RESTANTA;
    // Amounts go in as text: the store reads a decimal text exactly, without binary noise.
    db.exec("INSERT INTO " + quoted(ctx.chitantePath()) +
                " (IDOM, IDCHIT, TIP, NRC, SERIEC, DATAC, PLATITOR, PENAL, SUMA, RESTANTA)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {r.IDOM, r.IDCHIT, r.TIP, r.NRC, r.SERIEC, r.DATAC, r.PLATITOR, BaniText(r.PENAL),
             BaniText(r.SUMA), BaniText(r.RESTANTA)});
    return r;
}

// Matches on the identifier alone, whatever the kind of the receipt, and writes no log entry. The
// caller needs the Receipt itself for ReceiptDeletedLogText.
void DeleteReceipt(store::Database& db, const AppContext& ctx, qint64 IDCHIT)
{
    db.exec("DELETE FROM " + quoted(ctx.chitantePath()) + " WHERE IDCHIT = ?", {IDCHIT});
}

QString ReceiptAddedLogText(const Receipt& r, const QString& NUMEP)
{
    // A TIP without a known kind is shown as stored instead of being dropped. A cash receipt of
    // 7150 bani reads "Adaugare CHITANTA: 15/03.02.2024 - ... = 71.5 lei."
    const auto kind = ReceiptKindFromCode(r.TIP);
    return "Adaugare " + (kind ? ReceiptKindText(*kind) : r.TIP) + ": " + QString::number(r.NRC) + "/" +
           dateText(r.DATAC) + " - " + NUMEP + " = " + BaniPlain(r.total()) + " lei.";
}

QString ReceiptDeletedLogText(const Receipt& r, const QString& NUMEP)
{
    return "Stergere Chitanta: " + QString::number(r.NRC) + "/" + dateText(r.DATAC) + " - " + NUMEP + " = " +
           BaniPlain(r.total()) + " lei.";
}

QString ReceiptPrintedLogText(const Receipt& r, const QString& NUMEP)
{
    return "Listare Chitanta: " + QString::number(r.NRC) + "/" + dateText(r.DATAC) + " - " + NUMEP;
}

ReceiptDialogMemory ReadReceiptDialogMemory(const AppContext& ctx)
{
    ReceiptDialogMemory m;
    m.SERIEC = ReadSetting(ctx, QStringLiteral("CONST"), QStringLiteral("SERIEC"));
    // Both counters hold the number to offer next, because RememberReceiptDialog stores the used
    // number plus one.
    m.NRC = ReadCounter(ctx, QStringLiteral("NRC")).toLongLong();
    m.NRB = ReadCounter(ctx, QStringLiteral("NRB")).toLongLong();
    // Only "DA" switches printing on. Any other text, an empty one included, means off.
    m.AUTOLIST = ReadSetting(ctx, QStringLiteral("CONST"), QStringLiteral("AUTOLIST")).trimmed() == "DA";
    return m;
}

void RememberReceiptDialog(const AppContext& ctx, const ReceiptInput& input, bool autoList)
{
    // Each write rewrites the shared settings file safely; a value that stays is not written.
    const auto keep = [&ctx](const QString& key, const QString& value) {
        if (ReadSetting(ctx, QStringLiteral("CONST"), key) != value)
            WriteSetting(ctx, QStringLiteral("CONST"), key, value);
    };
    // A bank transfer enters neither branch, so its number and series leave the memory untouched.
    if (input.kind == ReceiptKind::Chitanta) {
        keep(QStringLiteral("SERIEC"), input.SERIEC);
        // The next number follows the one actually used: after a receipt typed as 120 the dialog
        // offers 121, even if the counter stood elsewhere.
        WriteCounter(ctx, QStringLiteral("NRC"), QString::number(input.NRC + 1));
    } else if (input.kind == ReceiptKind::CardBancar) {
        WriteCounter(ctx, QStringLiteral("NRB"), QString::number(input.NRC + 1));
    }
    keep(QStringLiteral("AUTOLIST"), autoList ? QStringLiteral("DA") : QStringLiteral("NU"));
}

// ---- Printing --------------------------------------------------------------------------------

ReceiptPrintSettings ReceiptPrintSettings::from(const AppSettings& s)
{
    // Copies just the values the receipt needs, so ReceiptPlaceholders can work without an
    // AppSettings object.
    ReceiptPrintSettings p;
    p.PRETUA = s.PRETUA;
    p.PRETUAJ = s.PRETUAJ;
    p.PRETUC = s.PRETUC;
    p.DENUMIRE_APA = s.DENUMIRE_APA;
    p.COD_APA = s.COD_APA;
    p.DENUMIRE_CANAL = s.DENUMIRE_CANAL;
    p.COD_CANAL = s.COD_CANAL;
    return p;
}

QString CnpPlaceholder(const QString& CNP)
{
    // Length alone decides, with no check for digits. CfPlaceholder tests the opposite, so a
    // non-empty code lands in just one of the two tags and the other shows "-". An empty code
    // gives "-" in both.
    const QString c = CNP.trimmed();
    return c.size() == 13 ? c : QStringLiteral("-");
}

QString CfPlaceholder(const QString& CNP)
{
    const QString c = CNP.trimmed();
    return !c.isEmpty() && c.size() != 13 ? c : QStringLiteral("-");
}

namespace {

// Appends without looking for the tag, so a tag put twice stays in the list twice.
void put(Placeholders& p, const QString& tag, const QString& value)
{
    p.append(qMakePair(tag, value));
}

void addConsumer(Placeholders& p, const ReceiptConsumer& c)
{
    put(p, "[ROL]", c.ROL);
    put(p, "[NUMEP]", c.NUMEP);
    put(p, "[ADRESA]", c.ADRESA);
    put(p, "[LOC]", c.LOC);
    put(p, "[CNP]", CnpPlaceholder(c.CNP));
    put(p, "[CF]", CfPlaceholder(c.CNP));
}

// Shared by both printed receipts. On false a message has already been shown, so callers only pass
// the result on.
bool writeRtf(const AppContext& ctx, const QString& templateFile, const Placeholders& tags,
              const QString& cannotWriteText)
{
    TRTFReplace rtf;
    rtf.RTFSursa = ctx.dataPath(templateFile);
    if (!rtf.PickDest(ctx.programFolder + "/Chit")) {
        Mesaj(QStringLiteral("Listare Chitanta"), cannotWriteText, MsgError, BtnOk);
        return false;
    }
    if (!rtf.BeginDocument()) {
        Mesaj(QStringLiteral("Listare Chitanta"), "\r" + rtf.errorString(), MsgError, BtnOk);
        return false;
    }
    // The pairs go in by list order, all of them before the body is written.
    for (const auto& [tag, value] : tags)
        rtf.AddTag(tag, value);
    rtf.WriteBody();
    rtf.EndDocument();
    rtf.OpenResult();
    return true;
}

} // namespace

Placeholders ReceiptPlaceholders(const Receipt& r, const ReceiptConsumer& c, const ReceiptPrintSettings& s)
{
    Placeholders p;
    put(p, "[SERIEC]", r.SERIEC);
    put(p, "[NRC]", QString::number(r.NRC));
    addConsumer(p, c);
    put(p, "[PLATITOR]", r.PLATITOR);
    put(p, "[DATA]", dateText(r.DATAC));
    put(p, "[TC]", BaniText(r.SUMA));
    put(p, "[TR]", BaniText(r.RESTANTA));
    put(p, "[TM]", BaniText(r.PENAL));
    // Figure and words come from the same text, so the two cannot disagree on the receipt.
    const QString total = BaniText(r.total());
    put(p, "[TOTAL]", total);
    put(p, "[TOTALLIT]", AmountInWords(total, QString()));

    // The water ratio, to four decimals, from the prices in force now.
    qint64 ratio = 10000;
    // Natural persons take PRETUA, everyone else PRETUAJ.
    const double water = c.TIPPF.trimmed() == QLatin1String("F") ? s.PRETUA : s.PRETUAJ;
    // Without sewage, or with a sewage price of 0.1 or less, the ratio stays 10000 and the whole
    // amount is water. The positive sum keeps the division valid. Water at 3.50 and sewage at 2.00
    // give 3.5 / 5.5, so 6364.
    if (s.PRETUC > 0.1 && c.CANAL && water + s.PRETUC > 0)
        ratio = toTenThousandths(water / (water + s.PRETUC));
    // Shares in ten-thousandths of a leu: bani x ratio / 100, half up.
    const auto share = [ratio](qint64 bani) {
        // With ratio 6364, 5501 bani give 35008364, and after rounding 350084, which is 35.0084
        // lei.
        const qint64 v = bani * ratio;
        return v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100);
    };
    const qint64 waterCurrent = share(r.SUMA);
    const qint64 waterArrears = share(r.RESTANTA);
    // Penalties are not split: they go whole into the water line, and the factor 100 only brings
    // bani to the unit of the shares.
    const qint64 penal = r.PENAL * 100;
    put(p, "[LINIA1]", s.DENUMIRE_APA);
    put(p, "[COD1]", s.COD_APA);
    put(p, "[CURENT1]", shareText(waterCurrent));
    put(p, "[REST1]", shareText(waterArrears));
    put(p, "[MAJ1]", shareText(penal));
    put(p, "[TOTAL1]", shareText(waterCurrent + waterArrears + penal));
    // Sewage is what water leaves over and not a second rounded product, so in ten-thousandths the
    // two lines add up exactly to the receipt: 550100 - 350084 = 200016, printed as 20.00.
    const qint64 sewageCurrent = r.SUMA * 100 - waterCurrent;
    const qint64 sewageArrears = r.RESTANTA * 100 - waterArrears;
    if (sewageCurrent + sewageArrears > 0) {
        put(p, "[LINIA2]", s.DENUMIRE_CANAL);
        put(p, "[COD2]", s.COD_CANAL);
        put(p, "[CURENT2]", shareText(sewageCurrent));
        put(p, "[REST2]", shareText(sewageArrears));
        put(p, "[MAJ2]", " - ");
        put(p, "[TOTAL2]", shareText(sewageCurrent + sewageArrears));
    } else {
        // With nothing left for sewage the tags still get blanks or dashes, so both branches
        // supply the same set of tags to the template.
        put(p, "[LINIA2]", " - ");
        put(p, "[COD2]", " - ");
        put(p, "[CURENT2]", " ");
        put(p, "[REST2]", " ");
        put(p, "[MAJ2]", " - ");
        put(p, "[TOTAL2]", " ");
    }
    return p;
}

bool PrintReceipt(store::Database& db, const AppContext& ctx, const Receipt& r, const ReceiptConsumer& c,
                  const ReceiptPrintSettings& s)
{
    // A transfer is refused before a file is made or anything is logged.
    if (r.TIP.trimmed() == QLatin1String("O")) {
        Mesaj(QStringLiteral("Listare incasare"), QStringLiteral("\rNu puteti lista Ordine de Plata!"),
              MsgError, BtnOk);
        return false;
    }
    // Only a warning: printing goes on after it.
    if (ReadSetting(ctx, QStringLiteral("CONST"), QStringLiteral("MODCHIT2")).trimmed().isEmpty())
        Mesaj(QStringLiteral("Listare Chitanta"),
              QStringLiteral(
                  "\rCompletati mai intai datele in Modelul de Chitanta, de la butonul Administrare!"),
              MsgWarning, BtnOk);
    if (!writeRtf(ctx, QStringLiteral("ModelChitanta2.rtf"), ReceiptPlaceholders(r, c, s),
                  "\rNu pot scrie in " + QDir::toNativeSeparators(ctx.programFolder) + "!"))
        return false;
    // Logged only once writeRtf has succeeded, so a failed attempt leaves no entry.
    LogAction(db, ctx, ReceiptPrintedLogText(r, c.NUMEP));
    return true;
}

Placeholders MiscReceiptPlaceholders(const MiscCollection& m, const ReceiptConsumer& c)
{
    Placeholders p;
    put(p, "[SERIEC]", m.SERIE);
    put(p, "[NRC]", QString::number(m.NR));
    addConsumer(p, c);
    // A miscellaneous collection has no payer of its own, so the consumer's name stands in for it.
    put(p, "[PLATITOR]", c.NUMEP);
    put(p, "[DATA]", dateText(m.DATAR));
    put(p, "[LINIA1]", m.REPREZ);
    put(p, "[CURENT1]", BaniText(m.amount));
    return p;
}

// Takes no database and so leaves no entry in the change log, unlike PrintReceipt.
bool PrintMiscReceipt(const AppContext& ctx, const MiscCollection& m, const ReceiptConsumer& c)
{
    return writeRtf(ctx, QStringLiteral("ModelChitantaD.rtf"), MiscReceiptPlaceholders(m, c),
                    "Nu pot scrie in " + QDir::toNativeSeparators(ctx.programFolder) + "!");
}

} // namespace vodra::collections
