/*
 * Writes invoices as e-invoice XML files, either those of a period into one folder or a single one
 * to a chosen path. XMLBulk checks the settings and the supplier, asks for the period, reads the
 * invoices and hands them to WriteInvoices, whose BulkResult becomes the closing message through
 * BulkSummary. RoEFactura checks and writes one record itself. Both get the invoice lines from a
 * LineBuilder, such as PrintedLines returns, and both ask Problem about them before a file is
 * written.
 */
#include "einvoice/EInvoiceRun.h"

#include "admin/AppSettings.h"
#include "common/ChangeLog.h"
#include "common/LineAmounts.h"
#include "common/Ui.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vodra::einvoice {

namespace {

const QString XmlAnaf = QStringLiteral("XML ANAF");
const QString BulkTitle = QStringLiteral("Generare XML-uri RO Factura");

// The settings checks both callers make first (the bulk run also checks the folder).
bool settingsReady(const AppSettings& s)
{
    if (s.LOCALIT.trimmed().isEmpty()) {
        Mesaj(XmlAnaf, "\rCompletati la butonul Administrare denumirea Localitatii!", MsgError, BtnOk);
        return false;
    }
    if (s.selectedAccount.trimmed().isEmpty()) {
        Mesaj(XmlAnaf, "\rAdaugati un cont bancar la butonul Administrare - Date facturare!", MsgError,
              BtnOk);
        return false;
    }
    return true;
}

} // namespace

// The returned function holds copies of the line settings and the VAT rate, so it may outlive the
// settings object but does not see later changes to it.
LineBuilder PrintedLines(const AppSettings& settings)
{
    const billing::LineSettings lineSettings = billing::LineSettings::from(settings);
    const qint64 rate = VatRateFromPercent(settings.VatRate());
    // Units of measure in the codes of UN/ECE Recommendation 20: water and the sewage priced
    // by the cubic metre in cubic metres, everything else by the piece.
    const auto unitCode = [sewage = lineSettings.sewage](billing::ChargeKind kind) {
        // Sewage priced PerMc gives MTQ just like water, while sewage in a mode other than these
        // two gives H87.
        const bool cubic = kind == billing::ChargeKind::Water ||
                           (kind == billing::ChargeKind::Sewage &&
                            (sewage == billing::SewageMode::PerMc || sewage == billing::SewageMode::Percent));
        return cubic ? QStringLiteral("MTQ") : QStringLiteral("H87");
    };
    return [lineSettings, rate, unitCode](const Record& r) {
        const billing::InvoiceLines printed =
            billing::BuildInvoiceLines(r, lineSettings, billing::LineForm::Spreadsheet, rate);
        QList<Line> out;
        out.reserve(printed.lines.size());
        for (const billing::ChargeLine& l : printed.lines)
            out.append({l.name, unitCode(l.kind), l.quantity, l.unitPriceNet, l.value, l.vat});
        return out;
    };
}

// A refused invoice is noted and the run goes on; an EInvoiceError ends the run and is put in
// result.error, with the lists gathered so far kept. After an error, written and refused together
// can therefore be fewer than invoices. Other exceptions pass to the caller.
BulkResult WriteInvoices(const QList<Record>& invoices, const Supplier& supplier, const LineBuilder& lines,
                         const QString& folder, const std::function<void(int)>& afterEach)
{
    BulkResult result;
    result.invoices = int(invoices.size());
    if (result.invoices == 0)
        return result;
    try {
        // Read once for the whole run, and not at all when there are no invoices.
        const QByteArray header = HeaderTemplate();
        int done = 0;
        for (const Record& r : invoices) {
            const QString path = QDir(folder).filePath(FileName(r));
            const QList<Line> invoiceLines = lines(r);
            const QString problem = Problem(supplier, r, invoiceLines);
            if (problem.isEmpty()) {
                // The earlier file goes first, so the new one is renamed to a free name: a
                // rename over an existing file makes the file system write each file out
                // at once, ten times slower for a folder of earlier files.
                if (QFileInfo::exists(path) && !QFile::remove(path))
                    throw EInvoiceError(QStringLiteral("Fisierul %1 nu a putut fi inlocuit.").arg(path));
                // Deferred, because SyncFolder is called once for the whole folder after the loop.
                WriteFile(path, header, supplier, r, invoiceLines, Durability::Deferred);
                result.written.append(path);
            } else {
                result.refused.append({InvoiceId(r), problem});
                // An earlier file of this invoice may no longer match its data and, left in place,
                // could be sent by mistake. If it cannot be removed, the run stops.
                if (QFileInfo::exists(path) && !QFile::remove(path))
                    throw EInvoiceError(
                        QStringLiteral("Fisierul %1 al unei facturi care nu poate fi generata "
                                       "nu a putut fi sters.")
                            .arg(path));
            }
            if (afterEach)
                afterEach(++done);
        }
        SyncFolder(folder);
    } catch (const EInvoiceError& e) {
        result.error = e.message();
    }
    return result;
}

// Builds the text for the message window, with \r before each line. A stopped run may also have
// refusals, so the error, the counts and the refusals are added one after another.
QString BulkSummary(const BulkResult& result)
{
    if (result.refused.isEmpty() && result.error.isEmpty())
        return "\rFacturile in format XML au fost generate!\rUrmeaza transmiterea la ANAF.";
    QString text;
    if (!result.error.isEmpty())
        text += "\r" + result.error + "\rGenerarea s-a oprit.";
    text += QStringLiteral("\rAu fost generate %1 din %2 facturi in format XML.")
                .arg(result.written.size())
                .arg(result.invoices);
    if (!result.refused.isEmpty()) {
        // The dialog shows the first ones; the operator fixes them and runs again.
        constexpr int Shown = 10;
        text += QStringLiteral("\rNu au fost generate %1 facturi:").arg(result.refused.size());
        // With 13 refusals, 10 reasons are listed and the line after them says 3 more.
        for (int i = 0; i < result.refused.size() && i < Shown; ++i)
            text += "\r" + result.refused.at(i).reason;
        if (result.refused.size() > Shown)
            text += QStringLiteral("\r... si inca %1.").arg(result.refused.size() - Shown);
        text += "\rCorectati datele si generati din nou XML-urile perioadei.";
    }
    return text;
}

// Returns nullopt when nothing was started: a setting is missing, the supplier's data is wrong or
// no period was chosen. A run that refused invoices or stopped on an EInvoiceError still returns
// its result, so the caller must look inside it.
std::optional<BulkResult> XMLBulk(store::Database& db, const AppContext& ctx, const AppSettings& settings,
                                  const std::function<std::optional<PeriodChoice>()>& choosePeriod,
                                  const LineBuilder& lines)
{
    const QString folder = settings.CALEXML.trimmed();
    if (folder.isEmpty() || folder == QLatin1String("-") || !QFileInfo(folder).isDir()) {
        Mesaj("Generare XML-uri RoFactura", "\rDe la  butonul Administrare, alegeti Calea XML-urilor!",
              MsgError, BtnOk);
        return std::nullopt;
    }
    if (!settingsReady(settings))
        return std::nullopt;
    // What is wrong with the utility's own data would refuse every invoice: say it once.
    const Supplier supplier = Supplier::fromSettings(settings);
    const QString problem = SupplierProblem(supplier);
    if (!problem.isEmpty()) {
        Mesaj(XmlAnaf, "\r" + problem + "!", MsgError, BtnOk);
        return std::nullopt;
    }
    // An empty choosePeriod counts as a cancelled choice.
    const std::optional<PeriodChoice> period = choosePeriod ? choosePeriod() : std::nullopt;
    if (!period)
        return std::nullopt;
    // Logged before the invoices are read, so a run that fails later is in the log as well.
    LogAction(db, ctx, "Generare XML-uri ROFacturi perioada " + period->text());
    const QList<Record> invoices =
        billing::ReadInvoices(db, ctx, period->first, period->last, period->locality);

    Ui& ui = Ui::instance();
    ui.beginProgress();
    ui.setProgressText("Creez XML-uri...");
    // One step for 50 invoices: 1234 of them give a range of 24, and the last step comes at 1200.
    ui.setProgressRange(int(invoices.size()) / 50);
    ui.setProgressPosition(0);
    BulkResult result;
    try {
        result = WriteInvoices(invoices, supplier, lines, folder, [&ui](int done) {
            if (done % 50 == 0)
                ui.stepProgress();
        });
    } catch (...) {
        // WriteInvoices catches only EInvoiceError; anything else must still close the progress
        // display on its way out.
        ui.endProgress();
        throw;
    }
    ui.endProgress();
    const bool clean = result.refused.isEmpty() && result.error.isEmpty();
    Mesaj(BulkTitle, BulkSummary(result), clean ? MsgInfo : MsgError, BtnOk);
    OpenResult(folder);
    return result;
}

// Returns true only after the file is written. A failed check or a cancelled dialog gives false,
// while an exception from WriteFile passes to the caller.
bool RoEFactura(const AppSettings& settings, const Record& record, const LineBuilder& lines)
{
    if (!settingsReady(settings))
        return false;
    if (record.CNP.trimmed().isEmpty()) {
        Mesaj(XmlAnaf, "\rConsumatorul NU are Cod fiscal/CNP!\rApasati Modifica consumator si completati-l!",
              MsgError, BtnOk);
        return false;
    }
    // A file the national system would refuse is not offered for saving at all.
    const Supplier supplier = Supplier::fromSettings(settings);
    const QList<Line> invoiceLines = lines(record);
    const QString problem = Problem(supplier, record, invoiceLines);
    if (!problem.isEmpty()) {
        Mesaj(XmlAnaf, "\rFactura nu poate fi generata in format XML:\r" + problem + "!", MsgError, BtnOk);
        return false;
    }
    QString path =
        Ui::instance().saveFileName("Unde punem XML-ul?", QString(), FileName(record), "Fisiere XML|*.xml");
    if (path.isEmpty())
        return false;
    // Done before the existence test, so the question is about the final name: factura becomes
    // factura.xml, while factura.12 already has a suffix and stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".xml";
    if (QFileInfo::exists(path) &&
        Mesaj(XmlAnaf, "\rInlocuim fisierul existent?", MsgConfirm, BtnDa | BtnNu) != ResDa)
        return false;
    WriteFile(path, HeaderTemplate(), supplier, record, invoiceLines);
    Mesaj(XmlAnaf, "\rTerminat cu succes!", MsgInfo, BtnOk);
    return true;
}

} // namespace vodra::einvoice
