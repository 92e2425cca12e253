/*
 * Prints customer invoices, singly or as a list for a period, by filling an RTF template or, when
 * CUTVA is set, a spreadsheet template. PrintInvoice and PrintInvoiceList check the template
 * first, then read the records, work out the debt, build the charge lines and hand them to
 * addRtfTags or to XlsInvoices. The single invoice takes its debt from one consumer's ledger up to
 * the invoice date, while the list loads a ListLedger once and asks it for the debt of each
 * record. Sums are added as integer bani and turned back to lei for output. Refusals show a
 * message and return nothing, whereas a failed spreadsheet write throws xls::XlsError to the
 * caller.
 */
#include "billing/InvoiceDocuments.h"

#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/ChangeLog.h"
#include "common/Helpers.h"
#include "common/LineAmounts.h"
#include "common/Settings.h"
#include "common/Ui.h"
#include "documents/ExportXlsModel.h"
#include "documents/RtfReplace.h"
#include "store/Database.h"
#include "store/DbfTable.h"

#include <QFileInfo>
#include <QPoint>
#include <QSet>

#include <algorithm>

namespace vodra::billing {

namespace {

using collections::fromBani;
using collections::toBani;

const QString DateFormat = QStringLiteral("dd.MM.yyyy");

QString dateText(const QDate& d)
{
    return d.toString(DateFormat);
}

// Amounts are stored as doubles in lei. Each one is converted to whole bani before it is added or
// subtracted, so balances do not collect floating-point error.
qint64 bani(double lei)
{
    return toBani(lei);
}

QString money(double lei)
{
    return FormatBani(bani(lei));
}

QString whole(double x)
{
    return QString::number(qint64(RoundHalfUp(x)));
}

QString cardText(const InvoiceRecord& r)
{
    return QStringLiteral("C.I.seria ") + r.CISERIA + QStringLiteral(" nr.") + r.CINR;
}

QDate dueDate(const InvoiceDocumentSettings& s, const InvoiceRecord& r)
{
    return collections::DueDate(s.penalties, r.DATAF);
}

// Ends the progress window however the list ends.
struct Progress
{
    // The range must match the stepping in done(): one step per 25 invoices, rounded down. 60
    // invoices give a range of 2, with steps after the 25th and the 50th; fewer than 25 give a
    // range of 0 and no step.
    Progress(int invoices)
    {
        Ui::instance().beginProgress();
        Ui::instance().setProgressText(QStringLiteral("Calculez..."));
        Ui::instance().setProgressRange(invoices / 25);
    }
    // Being a destructor, it also runs when the list returns early because a template cannot be
    // opened, and when an XlsError unwinds the stack.
    ~Progress() { Ui::instance().endProgress(); }
    void done(int count)
    {
        if (count % 25 == 0)
            Ui::instance().stepProgress();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
};

void error(const QString& text)
{
    Mesaj(InvoiceListTitle, text, MsgError, BtnOk);
}

// The template of the format in use must be there before anything is written; a template the
// administrator never opened only warns.
bool checkTemplate(const AppContext& ctx, const InvoiceDocumentSettings& s, bool list)
{
    const QString path = ctx.dataPath(s.templateFile());
    if (!QFileInfo(path).isFile()) {
        error(QStringLiteral("\rLipseste modelul de factura ") + path +
              QStringLiteral("!\rRefaceti modelul initial de la butonul Administrare."));
        return false;
    }
    // This is a warning and not a refusal: the function still returns true and the document is
    // printed. The list flag changes nothing but the leading "\r" of the message.
    if (!s.templateEdited)
        Mesaj(InvoiceListTitle,
              (list ? QStringLiteral("\r") : QString()) +
                  QStringLiteral(
                      "Completati mai intai datele in Modelul de Factura, de la butonul Administrare!"),
              MsgWarning, BtnOk);
    return true;
}

// ---- RTF ------------------------------------------------------------------------------------

void addRtfTags(TRTFReplace& rtf, const InvoiceRecord& r, const InvoiceLines& lines, const QString& arrears,
                qint64 grandTotal, const QDate& due)
{
    rtf.AddTag(QStringLiteral("[NUMEP]"), r.NUMEP);
    rtf.AddTag(QStringLiteral("[SERIEA]"), r.SERIEC);
    rtf.AddTag(QStringLiteral("[INDEX0]"), whole(r.IDX0));
    rtf.AddTag(QStringLiteral("[INDEX1]"), whole(r.IDX1));
    rtf.AddTag(QStringLiteral("[CNP]"), r.CNP);
    rtf.AddTag(QStringLiteral("[CI]"), cardText(r));
    rtf.AddTag(QStringLiteral("[ADRESA]"), r.ADRESA);
    rtf.AddTag(QStringLiteral("[LOC]"), r.LOC);
    rtf.AddTag(QStringLiteral("[ROL]"), r.ROL);
    rtf.AddTag(QStringLiteral("[SERIEF]"), r.SERIEF);
    rtf.AddTag(QStringLiteral("[NRF]"), QString::number(r.NRF));
    rtf.AddTag(QStringLiteral("[DATAF]"), dateText(r.DATAF));
    rtf.AddTag(QStringLiteral("[DATASCAD]"), dateText(due));
    // The added space means the value handed to AddTag has at least one character even when the
    // remark is empty, like the single space used for unused line slots below.
    rtf.AddTag(QStringLiteral("[OBS1]"), r.OBS1 + ' ');
    rtf.AddTag(QStringLiteral("[OBS2]"), r.OBS2 + ' ');
    rtf.AddTag(QStringLiteral("[TOTAL]"), money(r.TOTAL));
    rtf.AddTag(QStringLiteral("[RESTANTA]"), arrears);
    rtf.AddTag(QStringLiteral("[TOTALG]"), FormatBani(grandTotal));
    rtf.AddTag(QStringLiteral("[DETALII]"), RtfDetails(r));
    // The template has eight numbered line slots. With three charge lines, slots 4 to 8 get a
    // single space for all six of their tags.
    for (int k = 1; k <= 8; ++k) {
        // The closing bracket is part of n, so "[N" + n gives "[N3]" for the third line.
        const QString n = QString::number(k) + ']';
        const bool used = k <= lines.lines.size();
        // The pointer is null for an unused slot, so each use of it below has to stay behind the
        // test of used.
        const ChargeLine* l = used ? &lines.lines.at(k - 1) : nullptr;
        const QString blank = QStringLiteral(" ");
        rtf.AddTag("[N" + n, used ? QString::number(k) + '.' : blank);
        rtf.AddTag("[DEN" + n, used ? l->name : blank);
        rtf.AddTag("[CANT" + n, used ? l->quantityText : blank);
        rtf.AddTag("[U" + n, used ? l->unit : blank);
        rtf.AddTag("[PRET" + n, used ? FormatTenThousandths(l->price) : blank);
        rtf.AddTag("[VAL" + n, used ? FormatBani(l->amount) : blank);
    }
}

// RTFSursa and RTFDest must be set before this call. On failure the operator has already been
// told, so callers just return.
bool beginRtf(TRTFReplace& rtf)
{
    if (rtf.BeginDocument())
        return true;
    error(QStringLiteral("\rNu pot folosi modelul de factura ") + rtf.RTFSursa + QStringLiteral(":\r") +
          rtf.errorString());
    return false;
}

// ---- Spreadsheet ----------------------------------------------------------------------------

// Fills the invoice block of "FacturaTVA4.xls" once per invoice, part after part when one
// sheet cannot hold the whole list.
class XlsInvoices
{
public:
    XlsInvoices(const AppContext& ctx, const InvoiceDocumentSettings& s, const InvoiceOutput& output)
        : m_ctx(ctx), m_s(s), m_output(output), m_model(ctx)
    {
    }

    bool start() { return openPart(); }

    // Appends one invoice to the open part. The template block at the top of the sheet stays
    // unfilled, because each invoice starts as a copy of it; closePart() removes it at the end.
    void add(const InvoiceRecord& r, const InvoiceLines& lines, const InvoiceDebt& debt, bool list)
    {
        // Each "#DBF" row grows to one row per charge line. With 2 such rows and 4 lines, 2 x (4 -
        // 1) = 6 rows are added; an invoice without lines counts 0 and not a negative number.
        const int extra = m_dbfRows * std::max<int>(0, int(lines.lines.size()) - 1);
        xls::Sheet* sheet = &m_model.CurrentSheet();
        // The room needed is the rows in use, one separating row, the copied block and the rows
        // its lines will add. It is checked before copying, while the invoice can still go to
        // another part.
        const bool rowsFull = sheet->rowCount() + 1 + m_block + extra > xls::MaxRows;
        const bool breaksFull = (m_inPart + 1) * m_breaks > xls::MaxPageBreaks;
        // An empty part is never closed here: a fresh one would offer no more room, so the first
        // invoice goes in whatever its size.
        if (m_inPart > 0 && (rowsFull || breaksFull)) {
            closePart();
            // The full part is already saved at this point. add() has no result to return, so
            // failing to open the next part ends the list with an exception.
            if (!openPart())
                throw xls::XlsError(m_model.LastError());
            // The sheet must be fetched again, since the earlier pointer refers to the part just
            // closed.
            sheet = &m_model.CurrentSheet();
        }
        const int last = sheet->rowCount();
        // With a block of 40 rows on a fresh sheet, last is 40: the copy goes to rows 42 to 81 and
        // row 41 stays as a separator. The markers are then set from row 41 on, which leaves the
        // template block above untouched.
        sheet->insertRowCopies(1, m_block, last + 2, 1);
        const int from = last + 1;
        m_model.SetMarkerFrom(QStringLiteral("#CUMPARATOR"), r.NUMEP, from);
        m_model.SetMarkerFrom(QStringLiteral("#INDEX"), SpreadsheetIndex(r, list), from);
        m_model.SetMarkerFrom(QStringLiteral("#CUIC"), r.CNP, from);
        m_model.SetMarkerFrom(QStringLiteral("#CI"), cardText(r), from);
        m_model.SetMarkerFrom(QStringLiteral("#ADRESAC"), r.ADRESA + QStringLiteral(", ") + r.LOC, from);
        m_model.SetMarkerFrom(QStringLiteral("#ROL"), r.ROL, from);
        m_model.SetMarkerFrom(QStringLiteral("#SR"), r.SERIEF, from);
        m_model.SetMarkerFrom(QStringLiteral("#NR"), QString::number(r.NRF), from);
        m_model.SetMarkerFrom(QStringLiteral("#DATA"), dateText(r.DATAF), from);
        m_model.SetMarkerFrom(QStringLiteral("#DATASCAD"), dateText(dueDate(m_s, r)), from);
        m_model.SetMarkerFrom(QStringLiteral("#OBS1"), r.OBS1, from);
        m_model.SetMarkerFrom(QStringLiteral("#OBS2"), r.OBS2, from);
        // vatRate is in ten-thousandths of a percent, so 190000 is divided down to 19 before it is
        // formatted.
        m_model.SetMarkerFrom(QStringLiteral("[TVA]"), TrimmedFixed(double(m_s.vatRate) / 10000.0, 4), from);
        m_model.SetNumberFrom(QStringLiteral("#RESTANTA"), from, fromBani(debt.rest));
        m_model.SetNumberFrom(QStringLiteral("#MAJORARI"), from, fromBani(debt.penalties));
        m_model.SetMarkerFrom(QStringLiteral("#DETALII"), SpreadsheetDetails(r), from);
        // The model is shared by the invoices of a part, so the lines of the previous invoice must
        // be dropped before this one's are added.
        m_model.ClearLines();
        for (const ChargeLine& l : lines.lines)
            m_model.AddLineAmounts(l.name, l.unit, l.quantity, l.unitPriceNet, l.value, l.vat);
        m_model.WriteLines(from); // the first copy of the invoice
        m_model.WriteLines(from); // the second: the first copy's marker is gone
        ++m_inPart;
    }

    // Closes the last part; the files written, in order.
    QStringList finish()
    {
        closePart();
        return m_files;
    }

private:
    // Opens a fresh copy of the template and measures it. The counts taken here feed the limit
    // checks in add(), and resetting m_inPart lets the next invoice in without those checks. On
    // failure the message has already been shown.
    bool openPart()
    {
        if (!m_model.OpenTemplate(m_ctx.dataPath(XlsInvoiceTemplate))) {
            error(QStringLiteral("\rNu pot folosi modelul de factura ") + m_ctx.dataPath(XlsInvoiceTemplate) +
                  QStringLiteral(":\r") + m_model.LastError());
            return false;
        }
        xls::Sheet& sheet = m_model.CurrentSheet();
        // The whole sheet of the template counts as the invoice block, so its row count must be
        // read before the first copy is added.
        m_block = sheet.rowCount();
        m_breaks = 0;
        m_dbfRows = 0;
        QList<QPoint> dates;
        for (int r = 1; r <= m_block; ++r) {
            if (TExportXLSModel::IsMarkerText(sheet.cellText(r, 1), QStringLiteral("#PAGEBREAK")))
                ++m_breaks;
            for (int c = 1; c <= sheet.columnCount(); ++c) {
                if (sheet.cellType(r, c) != xls::CellType::Text)
                    continue;
                const QString t = sheet.cellText(r, c);
                if (TExportXLSModel::IsMarkerText(t, QStringLiteral("#DBF")))
                    ++m_dbfRows;
                else if (TExportXLSModel::IsMarkerText(t, QStringLiteral("#DATA")))
                    dates.append(QPoint(c, r));
            }
        }
        // This has to happen before the first add(), so that the copies made from the block carry
        // the marker and not the old formula.
        mendDueDates(sheet, dates);
        m_inPart = 0;
        return true;
    }

    // Templates written before the due date followed ZIPEN compute it as the invoice date +
    // 15 days; such a formula becomes the due-date marker, so the date printed is the one the
    // penalties run from.
    void mendDueDates(xls::Sheet& sheet, const QList<QPoint>& dates)
    {
        if (dates.isEmpty())
            return;
        for (int r = 1; r <= m_block; ++r) {
            for (int c = 1; c <= sheet.columnCount(); ++c) {
                if (sheet.cellType(r, c) != xls::CellType::Formula)
                    continue;
                // Spaces and "$" are dropped so that a formula such as "$C$5 + 15" reads "C5+15"
                // and can be compared with a plain cell reference.
                const QString f = sheet.cellFormula(r, c).remove(' ').remove('$');
                for (const QPoint& d : dates) {
                    // The points were stored as (column, row), so y is the row and x the column. A
                    // "#DATA" marker in row 5, column 3 gives "C5".
                    const QString ref = cellRef(d.y(), d.x());
                    if (f.contains(ref + QStringLiteral("+15"))) {
                        sheet.setText(r, c, QStringLiteral("#DATASCAD"));
                        break;
                    }
                }
            }
        }
    }

    // Column letters count from 1 with no zero digit, hence the c - 1 in both steps. Column 28
    // gives 'B' from 27 % 26 = 1, then c becomes 1 and gives 'A', so the result is "AB".
    static QString cellRef(int row, int col)
    {
        QString letters;
        for (int c = col; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar('A' + (c - 1) % 26));
        return letters + QString::number(row);
    }

    // Removes the template block, turns the page-break rows into breaks and saves the part. It
    // does nothing when no workbook is open. A list without invoices still passes through here and
    // produces a file.
    void closePart()
    {
        if (!m_model.IsOpen())
            return;
        xls::Sheet& sheet = m_model.CurrentSheet();
        // The extra row is the separator left before the first copy, so the first invoice moves up
        // to row 1.
        sheet.deleteRows(1, m_block + 1);
        // Done after the template block is gone, so its own "#PageBreak" rows are not counted. The
        // check in add() relies on this when it multiplies m_breaks by the invoices alone.
        m_model.MarkPageBreaks();
        QString path;
        if (m_output.path.isEmpty()) {
            path = m_model.Finish(false, m_files);
            if (path.isEmpty())
                throw xls::XlsError(QStringLiteral("Nu pot scrie in ") + m_ctx.programFolder +
                                    QStringLiteral("!"));
        } else {
            path = m_output.path;
            // The first part takes the given path unchanged and later ones get a number: with one
            // file written, "list.xls" becomes "list_2.xls". completeBaseName() drops the last
            // suffix only, so "a.b.xls" becomes "a.b_2.xls".
            if (!m_files.isEmpty()) {
                const QFileInfo fi(m_output.path);
                path = fi.path() + '/' + fi.completeBaseName() + '_' + QString::number(m_files.size() + 1) +
                       (fi.suffix().isEmpty() ? QString() : '.' + fi.suffix());
            }
            m_model.SaveAs(path);
        }
        m_files.append(path);
    }

    // The context and settings are held by reference and must outlive this object; the output
    // choice is copied.
    const AppContext& m_ctx;
    const InvoiceDocumentSettings& m_s;
    InvoiceOutput m_output;
    TExportXLSModel m_model;
    int m_block = 0;   // rows of the template's invoice block
    int m_breaks = 0;  // "#PageBreak" rows in it
    int m_dbfRows = 0; // line rows ("#DBF") in it: one per copy of the invoice
    int m_inPart = 0;  // invoices in the open part
    QStringList m_files;
};

void openAll(const QStringList& files, const InvoiceOutput& output)
{
    // The open flag alone decides here; output.path plays no part.
    if (!output.open)
        return;
    for (const QString& f : files)
        OpenResult(f);
}

} // namespace

// ---- Settings and values ------------------------------------------------------------------

InvoiceDocumentSettings InvoiceDocumentSettings::from(const AppContext& ctx, const AppSettings& s)
{
    InvoiceDocumentSettings d;
    d.CUTVA = s.CUTVA;
    d.vatRate = VatRateFromPercent(s.VatRate());
    d.penalties = collections::PenaltySettings::from(s);
    d.lines = LineSettings::from(s);
    // The template counts as edited when its setting holds something other than blanks. Which
    // setting is read follows CUTVA, so it matches the template that templateFile() names.
    d.templateEdited = !ReadSetting(ctx, QStringLiteral("CONST"),
                                    s.CUTVA ? QStringLiteral("MODFACTTVA4") : QStringLiteral("MODFACT4"))
                            .trimmed()
                            .isEmpty();
    return d;
}

QString LossesPercent(const InvoiceRecord& r)
{
    const qint64 consumed = RoundHalfUp(r.CONSUMA * 100);
    // The test is on the rounded value, so a consumption that rounds to 0 hundredths also gives
    // "0.00" and cannot become a divisor.
    if (consumed == 0)
        return QStringLiteral("0.00");
    const qint64 losses = RoundHalfUp(r.PIERDERE * 100);
    // Hundredths of a percent: losses x 100 x 100 / consumed.
    const qint64 p = consumed > 0 ? DivideRounded(Wide(losses) * 10000, consumed)
                                  : DivideRounded(-Wide(losses) * 10000, -consumed);
    return FormatBani(p);
}

QString RtfDetails(const InvoiceRecord& r)
{
    switch (r.TIP) {
    case ApometruIndividual:
        return QStringLiteral("Contor seria: ") + r.SERIEC + QStringLiteral("; Index vechi: ") +
               whole(r.IDX0) + QStringLiteral("; Index nou: ") + whole(r.IDX1) +
               QStringLiteral("; pierderi: ") + LossesPercent(r) + QStringLiteral(" %");
    case ApometruComun:
        return QStringLiteral("Index nou: ") + whole(r.IDX1) + QStringLiteral(";   pierderi: ") +
               LossesPercent(r) + QStringLiteral(" %;   Cota parte: ") + money(r.COTA);
    default:
        return QStringLiteral(" ");
    }
}

QString SpreadsheetDetails(const InvoiceRecord& r)
{
    switch (r.TIP) {
    case ApometruIndividual:
        return QStringLiteral("Index vechi: ") + whole(r.IDX0) + QStringLiteral(";   pierderi: ") +
               LossesPercent(r) + QStringLiteral(" %");
    case ApometruComun:
        return QStringLiteral("Index citit: ") + whole(r.IDX1) + QStringLiteral(";   pierderi: ") +
               LossesPercent(r) + QStringLiteral(" %;   Cota parte: ") + money(r.COTA);
    default:
        return QStringLiteral(" ");
    }
}

QString SpreadsheetIndex(const InvoiceRecord& r, bool list)
{
    return QStringLiteral("Contor seria: ") + r.SERIEC + QStringLiteral(", Index nou: ") +
           whole(list ? r.IDX : r.IDX1);
}

QString SingleArrearsText(const InvoiceDebt& d)
{
    QString t = QStringLiteral("RESTANTA : ") + FormatBani(d.rest) + QStringLiteral(" lei; ");
    // The rest is printed with its sign, but penalties are added only when both amounts are above
    // 0.
    if (d.rest > 0 && d.penalties > 0)
        t += QStringLiteral(" MAJORARI : ") + FormatBani(d.penalties);
    return t;
}

qint64 SingleGrandTotal(const InvoiceRecord& r, const InvoiceDebt& d)
{
    // An advance larger than the invoice prints as 0: a TOTAL of 10.00 with a rest of -15.00 would
    // otherwise give -5.00.
    return std::max<qint64>(0, bani(r.TOTAL) + d.rest + d.penalties);
}

QString ListArrearsText(const InvoiceDebt& d, bool penaltiesOn)
{
    // The label carries the sign, so an advance is negated and printed as a positive amount.
    QString t = d.rest >= 0 ? QStringLiteral("RESTANTA:") + FormatBani(d.rest) + QStringLiteral(" lei; ")
                            : QStringLiteral("AVANS: ") + FormatBani(-d.rest) + QStringLiteral(" lei; ");
    // The penalties appear whenever they are switched on, even when they are 0.00.
    if (penaltiesOn)
        t += QStringLiteral("PENALITATI:") + FormatBani(d.penalties) + QStringLiteral(" lei");
    return t;
}

qint64 ListGrandTotal(const InvoiceRecord& r, const InvoiceDebt& d)
{
    // Unlike SingleGrandTotal, the sum is not cut at 0, so a large advance prints as a negative
    // total.
    return bani(r.TOTAL) + d.rest + d.penalties;
}

InvoiceDebt SingleInvoiceDebt(store::Database& db, const AppContext& ctx, const InvoiceRecord& r,
                              std::optional<double> shownPenalty)
{
    const collections::ConsumerLedger ledger = collections::LoadConsumerLedger(db, ctx, r.IDOM, r.DATAF);
    InvoiceDebt d;
    if (r.IDOM == 0 || (ledger.invoices.isEmpty() && bani(ledger.collected) == 0))
        return d; // no invoice and no receipt: the balance table has no row for it
    qint64 invoiced = 0;
    for (const collections::LedgerInvoice& inv : ledger.invoices)
        invoiced += bani(inv.TOTAL);
    // The ledger sum is expected to include this invoice, so its TOTAL is taken out again and the
    // rest covers just the other debts. Invoices of 100.00 and 50.00, the latter being this one,
    // with 80.00 collected and REST 0 leave 15000 - 8000 - 5000 = 2000 bani.
    d.rest = invoiced - bani(ledger.collected) - bani(r.TOTAL) + bani(ledger.REST);
    if (d.rest > 0 && shownPenalty)
        d.penalties = bani(*shownPenalty);
    return d;
}

// Reads the invoice and receipt tables once each, whatever the length of the list, and keeps only
// rows of the requested consumers. A consumer with no matching row gets no account, which debtOf()
// relies on.
ListLedger ListLedger::load(const AppContext& ctx, const QSet<qint64>& consumers)
{
    ListLedger ledger;
    struct Dated
    {
        QDate date;
        qint64 id;
        double total;
    };
    QHash<qint64, QList<Dated>> dated;
    {
        const auto t = store::DbfTable::open(ctx.facturiPath(), store::OpenMode::Shared, /*readOnly=*/true);
        const int fIdom = t->fieldIndex("IDOM"), fId = t->fieldIndex("IDFACT"),
                  fDate = t->fieldIndex("DATAF"), fTotal = t->fieldIndex("TOTAL");
        const qint64 n = t->recordCount();
        for (qint64 rec = 0; rec < n; ++rec) {
            if (t->isDeleted(rec))
                continue;
            const qint64 idom = t->value(rec, fIdom).toLongLong();
            // The set is built from the invoice records and may contain 0, so that number needs
            // its own test; otherwise unrelated rows without a consumer would share one account.
            if (idom == 0 || !consumers.contains(idom))
                continue;
            const double total = t->value(rec, fTotal).toDouble();
            ledger.m_accounts[idom].invoiced += bani(total);
            dated[idom].append({t->value(rec, fDate).toDate(), t->value(rec, fId).toLongLong(), total});
        }
    }
    {
        const auto t = store::DbfTable::open(ctx.chitantePath(), store::OpenMode::Shared, /*readOnly=*/true);
        const int fIdom = t->fieldIndex("IDOM"), fSuma = t->fieldIndex("SUMA"),
                  fRest = t->fieldIndex("RESTANTA");
        const qint64 n = t->recordCount();
        for (qint64 rec = 0; rec < n; ++rec) {
            if (t->isDeleted(rec))
                continue;
            const qint64 idom = t->value(rec, fIdom).toLongLong();
            if (idom == 0 || !consumers.contains(idom))
                continue;
            // SUMA and RESTANTA of a receipt both count as collected, each rounded to bani on its
            // own before the sum.
            ledger.m_accounts[idom].collected +=
                bani(t->value(rec, fSuma).toDouble()) + bani(t->value(rec, fRest).toDouble());
        }
    }
    for (auto it = dated.begin(); it != dated.end(); ++it) {
        QList<Dated>& list = it.value();
        // The table is read in record order, so the invoices are put in date order before they go
        // to the penalty calculation. The id settles equal dates, which keeps the result the same
        // from run to run.
        std::sort(list.begin(), list.end(), [](const Dated& a, const Dated& b) {
            return a.date != b.date ? a.date < b.date : a.id < b.id;
        });
        QList<collections::LedgerInvoice>& out = ledger.m_accounts[it.key()].invoices;
        out.reserve(list.size());
        for (const Dated& d : list)
            out.append({d.date, d.total});
    }
    return ledger;
}

InvoiceDebt ListLedger::debtOf(const InvoiceRecord& r, const collections::PenaltySettings& s,
                               const QDate& today) const
{
    InvoiceDebt d;
    const auto it = m_accounts.constFind(r.IDOM);
    // Without an account the debt is zero, and even the record's REST is left out, as
    // SingleInvoiceDebt does for an empty ledger.
    if (it == m_accounts.constEnd())
        return d;
    // With 300.00 invoiced, 180.00 collected, a TOTAL of 50.00 and a REST of 10.00, the rest is
    // 30000 - 18000 - 5000 + 1000 = 8000 bani. The penalties are then worked out on 50.00 + 80.00
    // = 130.00 lei.
    d.rest = it->invoiced - it->collected - bani(r.TOTAL) + bani(r.REST);
    const double amount = fromBani(bani(r.TOTAL) + d.rest);
    d.penalties = bani(collections::OutstandingPenalty(
        s, collections::PenaltyStop::from(r.CSTOP, r.CDATASTOP), amount, it->invoices, today));
    return d;
}

// ---- The documents -----------------------------------------------------------------------

std::optional<InvoiceDocumentResult> PrintInvoice(store::Database& db, const AppContext& ctx,
                                                  const InvoiceDocumentSettings& s, qint64 IDFACT,
                                                  std::optional<double> shownPenalty,
                                                  const InvoiceOutput& output)
{
    // The record is read again by its id, since it may have been deleted after the caller obtained
    // that id.
    const std::optional<InvoiceRecord> found = ReadInvoice(db, ctx, IDFACT);
    if (!found) {
        error(QStringLiteral("\rFactura nu mai exista in tabela facturilor!"));
        return std::nullopt;
    }
    if (!checkTemplate(ctx, s, false))
        return std::nullopt;
    const InvoiceRecord& r = *found;
    const InvoiceDebt debt = SingleInvoiceDebt(db, ctx, r, shownPenalty);
    const InvoiceLines lines = BuildInvoiceLines(r, s.lines, s.form(), s.vatRate);
    InvoiceDocumentResult result;
    result.invoices = 1;
    if (s.CUTVA) {
        XlsInvoices xls(ctx, s, output);
        // start() has already shown the reason for a failure, so returning nothing is enough.
        if (!xls.start())
            return std::nullopt;
        xls.add(r, lines, debt, false);
        result.files = xls.finish();
    } else {
        TRTFReplace rtf;
        rtf.RTFSursa = ctx.dataPath(RtfInvoiceTemplate);
        rtf.RTFDest = output.path.isEmpty()
                          ? TempFileName(ctx, QStringLiteral("Fact"), QStringLiteral(".rtf"))
                          : output.path;
        if (rtf.RTFDest.isEmpty()) {
            error(QStringLiteral("Nu pot scrie in ") + ctx.tempFolder + QStringLiteral("!"));
            return std::nullopt;
        }
        if (!beginRtf(rtf))
            return std::nullopt;
        // The tags must be set before WriteBody(), which writes the page with their values.
        addRtfTags(rtf, r, lines, SingleArrearsText(debt), SingleGrandTotal(r, debt), dueDate(s, r));
        rtf.WriteBody();
        rtf.EndDocument();
        result.files = {rtf.RTFDest};
    }
    // Opening comes last, once the files are finished and closed.
    openAll(result.files, output);
    return result;
}

std::optional<InvoiceDocumentResult> PrintInvoiceList(store::Database& db, const AppContext& ctx,
                                                      const InvoiceDocumentSettings& s,
                                                      const PeriodChoice& period, const InvoiceOutput& output)
{
    if (!checkTemplate(ctx, s, true))
        return std::nullopt;
    TRTFReplace rtf;
    // The destination is settled before the tables are read, so a folder that cannot be written is
    // refused without that work.
    if (!s.CUTVA) {
        rtf.RTFSursa = ctx.dataPath(RtfInvoiceTemplate);
        if (!output.path.isEmpty()) {
            rtf.RTFDest = output.path;
        } else if (!rtf.PickDest(ctx.programFolder + QStringLiteral("/Fact"))) {
            error(QStringLiteral("Nu pot scrie in ") + ctx.programFolder + QStringLiteral("!"));
            return std::nullopt;
        }
    }

    const QList<InvoiceRecord> invoices = ReadInvoices(db, ctx, period.first, period.last, period.locality);
    // A consumer may have several invoices in the period; the set keeps each one once for the
    // ledger.
    QSet<qint64> consumers;
    for (const InvoiceRecord& r : invoices)
        consumers.insert(r.IDOM);
    const ListLedger ledger = ListLedger::load(ctx, consumers);
    // The date is taken once, so a run that passes midnight still computes the penalties of the
    // whole list for the same day.
    const QDate today = Clock::today();

    InvoiceDocumentResult result;
    {
        // The enclosing block ends the progress window before the log entry is written and the
        // files are opened.
        Progress progress(int(invoices.size()));
        if (s.CUTVA) {
            XlsInvoices xls(ctx, s, output);
            if (!xls.start())
                return std::nullopt;
            for (const InvoiceRecord& r : invoices) {
                xls.add(r, BuildInvoiceLines(r, s.lines, s.form(), s.vatRate),
                        ledger.debtOf(r, s.penalties, today), true);
                // The count is raised before it is passed on, so the first step comes after the
                // 25th invoice and not at the start.
                progress.done(++result.invoices);
            }
            result.files = xls.finish();
        } else {
            if (!beginRtf(rtf))
                return std::nullopt;
            for (const InvoiceRecord& r : invoices) {
                // The page break goes between invoices, so the document does not begin with an
                // empty page.
                if (result.invoices > 0)
                    rtf.NewPage();
                const InvoiceDebt debt = ledger.debtOf(r, s.penalties, today);
                addRtfTags(rtf, r, BuildInvoiceLines(r, s.lines, s.form(), s.vatRate),
                           ListArrearsText(debt, s.penalties.PENAL), ListGrandTotal(r, debt), dueDate(s, r));
                rtf.WriteBody();
                progress.done(++result.invoices);
            }
            rtf.EndDocument();
            result.files = {rtf.RTFDest};
        }
    }
    // Reached only when the document is complete: a refusal returns earlier and an exception skips
    // it, so neither leaves a log entry.
    LogAction(db, ctx, QStringLiteral("Listare Facturi perioada ") + period.text());
    openAll(result.files, output);
    return result;
}

} // namespace vodra::billing
