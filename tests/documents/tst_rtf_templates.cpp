/*
 * Checks the RTF print templates and the e-invoice XML header that are built into the program as
 * Qt resources. A table drives the main test: each row names a template, its exact placeholders,
 * the tags to fill in and the texts expected afterwards. The template's bytes are checked first,
 * then copied to a temporary file, filled through TRTFReplace and turned into plain text by unrtf.
 * TRTFReplace gets its paths, BeginDocument, the tags, a body call and EndDocument in that order
 * before the result is read. Two further tests cover a run of three invoices and the XML header.
 */
#include "documents/RtfReplace.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

using namespace vodra;

namespace {

using Tags = QList<QPair<QString, QString>>;

// Gives an empty array both for a file that cannot be opened and for an empty one, so a mistyped
// resource path shows up as a failed check in the caller.
QByteArray resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects each distinct placeholder with its brackets and its case as written, so [NumeP] and
// [NUMEP] are two names. A name split by an RTF control word does not match and makes the
// comparison with the expected set fail.
QSet<QString> placeholdersIn(const QByteArray& rtf)
{
    QSet<QString> found;
    static const QRegularExpression re("\\[[A-Za-z0-9]+\\]");
    for (auto it = re.globalMatch(QString::fromLatin1(rtf)); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// Groups balance and close exactly at the end; every table row has as many cells as
// \cellx boundaries.  unrtf forgives both, word processors do not.
QString structureProblem(const QByteArray& rtf)
{
    // Counts the open groups. For "{a}}" it goes 1, 0, -1, and the second closing brace is
    // reported at index 3.
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '\\') {
            ++i; // an escaped brace or backslash is text
            continue;
        }
        // The brace that brings depth back to 0 falls through to the last test, which is why } is
        // among the bytes allowed there. The length 5 is given because the list holds a NUL, where
        // a plain string would stop.
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 0)
            return QString("brace closes nothing at %1").arg(i);
        else if (depth == 0 && !QByteArray(" \r\n\0}", 5).contains(c))
            return QString("text after the document's end at %1").arg(i);
    }
    if (depth != 0)
        return QString("%1 groups left open").arg(depth);
    static const QRegularExpression cellx("\\\\cellx\\d+");
    // The lookahead keeps \cellx from counting as \cell; without it a row with two of each would
    // give 2 boundaries and 4 cells.
    static const QRegularExpression cell("\\\\cell(?![a-z])");
    const QString text = QString::fromLatin1(rtf);
    qsizetype from = 0;
    // Walks the rows from a \trowd to the next \row. Six is the length of \trowd and four that of
    // \row, so each search starts just behind the word already found.
    while ((from = text.indexOf("\\trowd", from)) >= 0) {
        const qsizetype end = text.indexOf("\\row", from + 6);
        if (end < 0)
            return "row without \\row";
        // "\row" also starts "\rowd"-free words only; search from after "\trowd".
        const QString row = text.mid(from, end - from);
        // \cellx2000\cellx4000 followed by a\cell b\cell gives 2 and 2 and passes; with one \cell
        // dropped the row is reported as 2 boundaries and 1 cells.
        const auto bounds = row.count(cellx);
        const auto cells = row.count(cell);
        if (bounds != cells)
            return QString("row with %1 boundaries and %2 cells").arg(bounds).arg(cells);
        from = end + 4;
    }
    // A null string means that no problem was found; comparing with QString() makes a failing test
    // print the message.
    return QString();
}

QSet<QString> set(std::initializer_list<const char*> names)
{
    QSet<QString> s;
    for (const char* n : names)
        s.insert(n);
    return s;
}

// Names are spelled in the template's own mix of cases, because placeholdersIn keeps the case. Row
// 1 is listed by hand since it has no number or unit placeholder.
QSet<QString> invoicePlaceholders()
{
    QSet<QString> s = set({"[SerieF]", "[NrF]", "[DataF]", "[NUMEP]", "[CNP]", "[CI]", "[Adresa]", "[Loc]",
                           "[ROL]", "[Den1]", "[Cant1]", "[Pret1]", "[Val1]", "[Obs1]", "[Obs2]", "[Detalii]",
                           "[RESTANTA]", "[Total]", "[TotalG]"});
    // Rows 2 to 8 have six placeholders each, 42 in all; for k = 2 they are [N2], [Den2], [u2],
    // [Cant2], [Pret2] and [Val2].
    for (int k = 2; k <= 8; ++k)
        for (const char* p : {"[N%1]", "[Den%1]", "[u%1]", "[Cant%1]", "[Pret%1]", "[Val%1]"})
            s.insert(QString(p).arg(k));
    return s;
}

// The placeholders the invoice printing adds, with the texts they should print.
Tags invoiceTags(const QString& name)
{
    // The amounts agree with each other: index 130 - 100 gives 30.00, times 4.10 is 123.00, with
    // 0.45 that is 123.45, and 10.00 more makes 133.45. [SERIEA], [INDEX0], [INDEX1] and
    // [DATASCAD] have no placeholder in the template, so a tag that matches nothing has to be
    // harmless.
    Tags t = {{"[NUMEP]", name},
              {"[SERIEA]", "SN-77"},
              {"[INDEX0]", "100"},
              {"[INDEX1]", "130"},
              {"[CNP]", "1800101123456"},
              {"[CI]", "C.I.seria ab nr.123456"},
              {"[ADRESA]", "Str. Morii nr. 4"},
              {"[LOC]", "Sintana"},
              {"[ROL]", "r12"},
              {"[SERIEF]", "APA"},
              {"[NRF]", "1001"},
              {"[DATAF]", "15.01.2024"},
              {"[DATASCAD]", "30.01.2024"},
              {"[OBS1]", "prima observatie "},
              {"[OBS2]", "a doua observatie "},
              {"[TOTAL]", "123.45"},
              {"[RESTANTA]", "Restanta : 10.00 lei; "},
              {"[TOTALG]", "133.45"},
              {"[DETALII]", "Contor seria: SN-77; Index vechi: 100"},
              {"[DEN1]", "Taxa apa potabila"},
              {"[CANT1]", "30.00"},
              {"[PRET1]", "4.10"},
              {"[VAL1]", "123.00"},
              {"[N2]", "2."},
              {"[DEN2]", "Taxa canal"},
              {"[U2]", "pers"},
              {"[CANT2]", "3"},
              {"[PRET2]", "0.15"},
              {"[VAL2]", "0.45"}};
    // Unused rows get a space instead of being left out, since the filled document may not hold a
    // single placeholder.
    for (int k = 3; k <= 8; ++k)
        for (const char* p : {"[N%1]", "[DEN%1]", "[CANT%1]", "[U%1]", "[PRET%1]", "[VAL%1]"})
            t.append({QString(p).arg(k), " "});
    return t;
}

// Serves both receipt templates, so each leaves some tags unused: the first has no [LINIA1], the
// second no [TOTAL]. The total is 50.00 + 20.00 + 1.25 = 71.25.
Tags receiptTags()
{
    return {{"[SERIEC]", "CH"},
            {"[NRC]", "517"},
            {"[ROL]", "r12"},
            {"[NUMEP]", "Popescu Ion"},
            {"[ADRESA]", "Str. Morii 4"},
            {"[LOC]", "Sintana"},
            {"[CNP]", "1800101123456"},
            {"[CF]", "-"},
            {"[PLATITOR]", "Popescu Ana"},
            {"[DATA]", "16.01.2024"},
            {"[TC]", "50.00"},
            {"[TR]", "20.00"},
            {"[TM]", "1.25"},
            {"[TOTAL]", "71.25"},
            {"[TOTALLIT]", "saptezeciunu lei"},
            {"[LINIA1]", "Taxa apa"},
            {"[COD1]", "A1"},
            {"[CURENT1]", "40.00"}};
}

// Serves the notice and the summons; only the summons has [ConNr] and [ConData]. The total is
// 60.00 + 4.50 + 40.00 = 104.50.
Tags followUpTags()
{
    return {{"[DATA]", "20.02.2024"},    {"[NUMEP]", "Popescu Ion"}, {"[ADRESA]", "Str. Morii 4"},
            {"[CNP]", "1800101123456"},  {"[SERIEC]", "SN-77"},      {"[CONNR]", "C-88"},
            {"[CONDATA]", "01.03.2019"}, {"[REST]", "60.00"},        {"[PEN]", "4.50"},
            {"[CURENT]", "40.00"},       {"[TOTAL]", "104.50"},      {"[TERMEN]", "14.02.2024"}};
}

} // namespace

class TestRtfTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Many placeholders are in mixed case while the tags are in capitals, so the rows also require
    // TRTFReplace to match them without regard to case.
    void templates_data()
    {
        QTest::addColumn<QString>("resourcePath");
        QTest::addColumn<QSet<QString>>("placeholders");
        QTest::addColumn<bool>("wholeTemplate"); // filled by ReplaceAll
        QTest::addColumn<Tags>("tags");
        QTest::addColumn<QStringList>("printed"); // each must appear twice: the two copies
        QTest::addColumn<QStringList>("labels");

        // Some expected texts span several placeholders and fixed words, as in "Adresa: Str. Morii
        // nr. 4, Sintana", so the pieces must stay together. The name and r12 are expected in
        // capitals although the tags are not.
        QTest::newRow("invoice") << ":/templates/Incluse/Mod2.rtf" << invoicePlaceholders() << false
                                 << invoiceTags("Popescu Ion")
                                 << QStringList{"POPESCU ION",
                                                "CUI/CNP: 1800101123456",
                                                "C.I.seria ab nr.123456",
                                                "Adresa: Str. Morii nr. 4, Sintana",
                                                "ROL: R12",
                                                "APA",
                                                "1001",
                                                "15.01.2024",
                                                "Taxa apa potabila",
                                                "30.00",
                                                "4.10",
                                                "123.00",
                                                "2.",
                                                "Taxa canal",
                                                "pers",
                                                "0.15",
                                                "0.45",
                                                "prima observatie",
                                                "a doua observatie",
                                                "Contor seria: SN-77; Index vechi: 100",
                                                "RESTANTA : 10.00 LEI;",
                                                "123.45",
                                                "TOTAL DE PLATA: 133.45 lei."}
                                 << QStringList{"F A C T U R A",
                                                "Cumparator:",
                                                "Nr. crt.",
                                                "Denumirea produselor sau a serviciilor",
                                                "U.M.",
                                                "Cantitatea",
                                                "Pret unitar",
                                                "Valoarea",
                                                "SOLD CURENT",
                                                "Date privind expeditia:",
                                                "Data si ora livrarii:",
                                                "Semnatura de primire",
                                                "Cod fiscal:",
                                                "Judetul:",
                                                "Telefon:",
                                                "E-mail:",
                                                "Pagina web:"};
        QTest::newRow("receipt") << ":/templates/Incluse/Mod1.rtf"
                                 << set({"[SERIEC]", "[NRC]", "[Data]", "[ROL]", "[NumeP]", "[Adresa]",
                                         "[Platitor]", "[CNP]", "[CF]", "[TC]", "[TR]", "[TM]", "[TOTAL]"})
                                 << false << receiptTags()
                                 << QStringList{"Seria CH",     "Nr. 517",
                                                "16.01.2024",   "Popescu Ana",
                                                "Popescu Ion",  "ROL R12",
                                                "Str. Morii 4", "CNP: 1800101123456 CUI: -",
                                                "50.00",        "20.00",
                                                "1.25",         "71.25"}
                                 << QStringList{"CHITANTA", "Am primit de la",        "Consum curent",
                                                "Restanta", "Majorari de intarziere", "Casier,"};
        QTest::newRow("other collections")
            << ":/templates/Incluse/Mod1D.rtf"
            << set({"[SERIEC]", "[NRC]", "[Data]", "[ROL]", "[NumeP]", "[Adresa]", "[Loc]", "[Platitor]",
                    "[CNP]", "[CF]", "[Linia1]", "[Curent1]"})
            << false << receiptTags()
            << QStringList{"Seria CH",
                           "Nr. 517",
                           "16.01.2024",
                           "Popescu Ana",
                           "Popescu Ion",
                           "ROL R12",
                           "Str. Morii 4, Sintana",
                           "CNP: 1800101123456 CUI: -",
                           "Taxa apa",
                           "40.00"}
            << QStringList{"CHITANTA", "Am primit de la", "reprezentand", "Casier,"};
        // This row and the next set wholeTemplate, so they are filled by ReplaceAll and a printed
        // text needs to occur only once.
        QTest::newRow("payment notice")
            << ":/templates/MODEL/Instiintare.rtf"
            << set({"[DATA]", "[NUMEP]", "[Adresa]", "[CNP]", "[SERIEC]", "[Rest]", "[Pen]", "[Curent]",
                    "[total]", "[Termen]"})
            << true << followUpTags()
            << QStringList{"20.02.2024", "Popescu Ion", "Str. Morii 4", "1800101123456", "SN-77",
                           "60.00",      "4.50",        "40.00",        "104.50",        "14.02.2024"}
            << QStringList{"INSTIINTARE DE PLATA", "Restanta", "Debit curent", "TOTAL DE PLATA"};
        QTest::newRow("summons") << ":/templates/MODEL/Somatie.rtf"
                                 << set({"[DATA]", "[NUMEP]", "[Adresa]", "[CNP]", "[SERIEC]", "[ConNr]",
                                         "[ConData]", "[Rest]", "[Pen]", "[Curent]", "[total]", "[Termen]"})
                                 << true << followUpTags()
                                 << QStringList{"20.02.2024", "Popescu Ion", "Str. Morii 4", "1800101123456",
                                                "SN-77",      "C-88",        "01.03.2019",   "60.00",
                                                "4.50",       "40.00",       "104.50",       "14.02.2024"}
                                 << QStringList{"SOMATIE", "TITLU EXECUTORIU", "Restanta", "Debit curent",
                                                "TOTAL DE PLATA"};
    }

    void templates()
    {
        QFETCH(QString, resourcePath);
        QFETCH(QSet<QString>, placeholders);
        QFETCH(bool, wholeTemplate);
        // Tags is an alias because the comma inside QPair<QString, QString> would split the
        // macro's argument.
        QFETCH(Tags, tags);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, labels);

        const QByteArray rtf = resource(resourcePath);
        QVERIFY2(!rtf.isEmpty(), qPrintable(resourcePath));
        QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1250\\deff0"));
        QVERIFY(rtf.contains("{\\fonttbl"));
        // RTF measures in twips, 1440 to the inch: 11906 x 16838 is 210 x 297 mm.
        QVERIFY2(rtf.contains("\\paperw11906\\paperh16838"), "A4 paper");
        // The cast matters where char is signed: a byte such as 0xE3 would be negative there and
        // pass the comparison with 0x80.
        for (const char c : rtf)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, "letters without diacritics only");
        QCOMPARE(structureProblem(rtf), QString());
        // The header ends before the first paragraph, so every copy written carries its tables.
        const qsizetype pard = rtf.indexOf("\\pard");
        // indexOf gives -1 when \pard is missing, so its position is tested too; a line break must
        // come somewhere before it.
        QVERIFY(pard > 0 && rtf.lastIndexOf('\n', pard) > 0);
        QVERIFY(!rtf.left(pard).contains("\\trowd"));
        QCOMPARE(placeholdersIn(rtf), placeholders);

        test::TempProgram prog;
        const QString src = prog.ctx().dataPath("Model.rtf");
        {
            // The block closes the file, and so flushes it, before unrtf and TRTFReplace open it
            // by name.
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(rtf);
        }
        int rc = 0;
        // The unfilled template is converted first, so a label has to come from the template
        // itself and not from a tag's value.
        const QString plain = test::unrtfText(src, &rc);
        QCOMPARE(rc, 0);
        for (const QString& label : labels)
            QVERIFY2(plain.contains(label), qPrintable(label));

        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = prog.ctx().tempFolder + "/Filled1.rtf";
        QVERIFY2(r.BeginDocument(), qPrintable(r.errorString()));
        for (const auto& t : tags)
            r.AddTag(t.first, t.second);
        // ReplaceAll is given \pard, the same word that marks the end of the header in the checks
        // above.
        if (wholeTemplate)
            r.ReplaceAll("\\pard");
        else
            r.WriteBody();
        r.EndDocument();

        const QByteArray filledRtf = resource(r.RTFDest);
        QCOMPARE(placeholdersIn(filledRtf), QSet<QString>());
        if (!wholeTemplate) // the whole-template fill adds its closing brace after the template's own
            QCOMPARE(structureProblem(filledRtf), QString());
        // simplified() turns line breaks and runs of blanks into one space, so a text that unrtf
        // wraps still matches.
        const QString filled = test::unrtfText(r.RTFDest, &rc).simplified();
        QCOMPARE(rc, 0);
        for (const QString& value : printed) {
            QVERIFY2(filled.contains(value), qPrintable(value + " not in: " + filled));
            // At least 2 and not exactly 2, because a short value such as "2." can also occur
            // inside other text.
            if (!wholeTemplate) // receipts and invoices carry two copies on one page
                QVERIFY2(filled.count(value) >= 2, qPrintable(value));
        }
    }

    // Puts three invoices into one file. The header may appear once only, while the text of every
    // page must be complete with both copies.
    void invoiceListKeepsEveryPageWhole()
    {
        test::TempProgram prog;
        const QString src = prog.ctx().dataPath("ModelFact4.rtf");
        {
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(resource(":/templates/Incluse/Mod2.rtf"));
        }
        TRTFReplace r;
        r.RTFSursa = src;
        QVERIFY(r.PickDest(prog.ctx().programFolder + "/Fact"));
        QVERIFY(r.BeginDocument());
        const QStringList names = {"Popescu Ion", "Ionescu Maria", "Avram Dan"};
        for (int i = 0; i < names.size(); ++i) {
            // The break goes between invoices and not before the first, which gives 2 breaks for 3
            // names.
            if (i > 0)
                r.NewPage();
            for (const auto& t : invoiceTags(names[i]))
                r.AddTag(t.first, t.second);
            r.WriteBody();
        }
        r.EndDocument();
        const QByteArray rtf = resource(r.RTFDest);
        QCOMPARE(structureProblem(rtf), QString());
        // A second \paperw would mean that the header was copied again with a later page.
        QCOMPARE(rtf.count("\\page "), 2);
        QCOMPARE(rtf.count("\\paperw"), 1);
        int rc = 0;
        const QString text = test::unrtfText(r.RTFDest, &rc);
        QCOMPARE(rc, 0);
        for (const QString& n : names)
            QCOMPARE(text.count(n.toUpper()), 2);
        // Two copies on each of 3 pages make 6.
        QCOMPARE(text.count("F A C T U R A"), 6);
    }

    void eInvoiceHeader()
    {
        // The text is fixed byte for byte, CRLF line ends included, and leaves the Invoice element
        // open for the content that follows.
        const QByteArray header = resource(":/templates/MODEL/XMLANAF.xml");
        QCOMPARE(header,
                 QByteArray(
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                     "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\""
                     " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\""
                     " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\""
                     " xmlns:ns4=\"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2\""
                     " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                     " xsi:schemaLocation=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
                     " http://docs.oasis-open.org/ubl/os-UBL-2.1/xsd/maindoc/UBL-Invoice-2.1.xsd\">\r\n"));
        // Closed, it is a well-formed document whose root is a UBL invoice.
        QXmlStreamReader xml(header + "<cbc:ID>A1</cbc:ID>\r\n</Invoice>\r\n");
        // The encoding and the standalone flag are known only once the XML declaration has been
        // read, so this call comes first.
        QCOMPARE(xml.readNext(), QXmlStreamReader::StartDocument);
        QCOMPARE(xml.documentEncoding(), QStringView(u"UTF-8"));
        QVERIFY(xml.isStandaloneDocument());
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QStringView(u"Invoice"));
        QCOMPARE(xml.namespaceUri(), QStringView(u"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"));
        // Moves on to cbc:ID, to check that the cbc prefix resolves to the namespace declared on
        // the root.
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.namespaceUri(),
                 QStringView(u"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"));
        // The reader reports an error only when it gets there, so the rest is read before hasError
        // is asked; a wrong closing tag would show up here.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }
};

// Runs with a QCoreApplication and no GUI. The .moc is included because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestRtfTemplates)
#include "tst_rtf_templates.moc"
