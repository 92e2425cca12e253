/*
 * Checks the RTF template filler both on single lines and on whole documents compared byte for
 * byte. A document run sets the source and result paths, then BeginDocument writes the header up
 * to the first \pard, each WriteBody appends one filled body and empties the tag pairs, and
 * EndDocument adds the closing brace. Tags therefore have to be added again before every body.
 * PickDest can choose the result path beforehand, and OpenResult hands the finished file to the
 * user interface, which is replaced here by a recorder.
 */
#include "common/RecordingUi.h"
#include "documents/RtfReplace.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::test;

namespace {

using Pairs = QList<QPair<QByteArray, QByteArray>>;

// A small template laid out the way word processors write RTF: header tables on their own
// lines, the body from the first \pard, the closing brace on the last line.
const QByteArray kTemplate = "{\\rtf1\\ansi\\ansicpg1250\r\n"
                             "{\\fonttbl{\\f0 Arial;}}\r\n"
                             "\\paperw11906 \\pard\\plain Nume: [NUMEP]\\par\r\n"
                             "\r\n"
                             "{\\b Adresa: [Adresa]}\\par\r\n"
                             "\\par }\r\n";

} // namespace

// Data and result files live in a temporary program folder that is made anew for every data row.
class TestRtfReplace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The recorder outlives the single test, so calls noted by an earlier one have to be cleared
    // here.
    void init()
    {
        m_prog.reset(new test::TempProgram);
        Ui::setInstance(&m_ui);
        m_ui.clear();
    }
    // Takes the global pointer away from m_ui, so it does not dangle once this object is
    // destroyed.
    void cleanup() { Ui::setInstance(nullptr); }

    // Tags match without regard to case, but the spelling in the template decides how the value
    // prints. A placeholder of five or more characters, brackets included, with no small letter in
    // it turns the value into capitals.
    void fillLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("mixed case prints as stored")
            << QByteArray("A: [Adresa].") << Pairs{{"[ADRESA]", "Str. Mare 1"}}
            << QByteArray("A: Str. Mare 1.");
        QTest::newRow("capitals print in capitals")
            << QByteArray("A: [ADRESA].") << Pairs{{"[Adresa]", "Str. Mare 1"}}
            << QByteArray("A: STR. MARE 1.");
        // [CI] has only four characters with its brackets, so it falls below the limit and the
        // small letters of the value survive.
        QTest::newRow("four characters keep their case")
            << QByteArray("[CI]") << Pairs{{"[CI]", "C.I.seria ab nr.1"}} << QByteArray("C.I.seria ab nr.1");
        QTest::newRow("five characters in capitals upper-case")
            << QByteArray("[ROL]") << Pairs{{"[rol]", "ab12"}} << QByteArray("AB12");
        // [N2] is short and keeps its value. [DEN2] has six characters, and its digit does not
        // count as a small letter, so apa prints as APA.
        QTest::newRow("a digit is no lower-case letter")
            << QByteArray("[N2]|[DEN2]") << Pairs{{"[n2]", "2."}, {"[Den2]", "apa"}} << QByteArray("2.|APA");
        // The bytes \xba and \xfe are small s and t with cedilla in code page 1250. They must pass
        // through unchanged, since the upper-casing works on plain ASCII letters.
        QTest::newRow("upper case covers a-z only")
            << QByteArray("[NUMEP]") << Pairs{{"[NUMEP]", "Ion \xba\xfe"}} << QByteArray("ION \xba\xfe");
        // The dots leave a line to be filled in by hand. Only a value of length zero gets them,
        // and a single blank is printed as given.
        QTest::newRow("empty value prints ten dots")
            << QByteArray("x[Obs1]y") << Pairs{{"[OBS1]", ""}} << QByteArray("x..........y");
        QTest::newRow("a blank is not empty")
            << QByteArray("[N5]") << Pairs{{"[N5]", " "}} << QByteArray(" ");
        QTest::newRow("twice on one line")
            << QByteArray("[Loc] si [LOC]") << Pairs{{"[LOC]", "Arad"}} << QByteArray("Arad si ARAD");
        QTest::newRow("never added stays")
            << QByteArray("[NUMEP] [CNP]") << Pairs{{"[NUMEP]", "ion"}} << QByteArray("ION [CNP]");
        // The value is the placeholder itself, so a search that started over after each
        // replacement would not end.
        QTest::newRow("value equal to its placeholder is written once")
            << QByteArray("[NumeP]") << Pairs{{"[NUMEP]", "[NumeP]"}} << QByteArray("[NumeP]");
        QTest::newRow("value holding its placeholder is not searched again")
            << QByteArray("<[Total]>") << Pairs{{"[TOTAL]", "a[Total]b"}} << QByteArray("<a[Total]b>");
        // Pairs are applied one after another, each over the whole line as it stands by then.
        // [Loc] arrives with the first value and is replaced by the second pair, so the order of
        // the AddTag calls matters.
        QTest::newRow("later pairs search inserted values")
            << QByteArray("[Obs1]") << Pairs{{"[OBS1]", "x[Loc]y"}, {"[LOC]", "Arad"}}
            << QByteArray("xArady");
        QTest::newRow("placeholder broken by a control word stays")
            << QByteArray("[NU\\b MEP]") << Pairs{{"[NUMEP]", "x"}} << QByteArray("[NU\\b MEP]");
        // The closing bracket is part of the tag, which is why [TOTAL] cannot match the beginning
        // of [TotalG].
        QTest::newRow("prefix of a longer placeholder does not match")
            << QByteArray("[TotalG] [Total]") << Pairs{{"[TOTAL]", "5"}} << QByteArray("[TotalG] 5");
    }
    void fillLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(Pairs, pairs);
        QFETCH(QByteArray, expected);
        TRTFReplace r;
        // The byte array overload is used here, so values go in as raw code page bytes without the
        // escaping tested further down.
        for (const auto& p : pairs)
            r.AddTag(p.first, p.second);
        QCOMPARE(r.FillLine(line), expected);
    }

    // ReplaceLine finds tags as FillLine does but leaves the values alone: Ion is not put in
    // capitals for [NUMEP], and the empty value gives nothing between the slashes instead of dots.
    // Inserted text is not searched again for the same tag.
    void replaceLineKeepsValuesAsGiven()
    {
        TRTFReplace r;
        r.AddTag(QByteArray("[NUMEP]"), QByteArray("Ion"));
        r.AddTag(QByteArray("[REST]"), QByteArray(""));
        r.AddTag(QByteArray("[TERMEN]"), QByteArray("x[termen]"));
        QCOMPARE(r.ReplaceLine("[NUMEP]/[Rest]/[Termen]/[termen]"), QByteArray("Ion//x[termen]/x[termen]"));
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        // A brace in a value would open or close an RTF group and upset the nesting of the whole
        // document.
        QTest::newRow("braces become parentheses") << QString("{a}b}") << QByteArray("(a)b)");
        // In code page 1250 these capitals are the bytes AA and DE, written as \'aa and \'de.
        QTest::newRow("capital S and T cedilla escaped")
            << QString::fromUtf8("\u015Etefan \u0162") << QByteArray("\\'aatefan \\'de");
        // The comma-below letters have no place in code page 1250, so they are mapped to the
        // cedilla forms and not lost as question marks.
        QTest::newRow("comma-below capitals as cedilla")
            << QString::fromUtf8("\u0218\u021A") << QByteArray("\\'aa\\'de");
        QTest::newRow("small letters stay raw bytes")
            << QString::fromUtf8("\u015F\u0163\u0103\u00EE\u00E2") << QByteArray("\xba\xfe\xe3\xee\xe2");
        // A single backslash would start a control word, so it is doubled.
        QTest::newRow("backslash prints as itself") << QString("Bl. 3\\A") << QByteArray("Bl. 3\\\\A");
        // The euro sign exists in code page 1250 as byte 80. The Chinese character does not, and
        // becomes a question mark.
        QTest::newRow("outside the code page") << QString::fromUtf8("\u20AC\u4E2D") << QByteArray("\x80?");
    }
    void escaping()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        TRTFReplace r;
        // The QString overload does the conversion to RTF bytes. The mixed-case tag keeps capitals
        // out of the comparison.
        r.AddTag(QString("[Obs1]"), value);
        QCOMPARE(r.FillLine("[Obs1]"), expected);
    }

    void oneDocument()
    {
        const QString src = m_prog->ctx().dataPath("M.rtf");
        writeBytes(src, kTemplate);
        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = m_prog->ctx().tempFolder + "/Out1.rtf";
        QVERIFY2(r.BeginDocument(), qPrintable(r.errorString()));
        r.AddTag(QString("[NUMEP]"), QString("Pop {Ion}"));
        r.AddTag(QString("[ADRESA]"), QString(""));
        r.WriteBody();
        r.EndDocument();
        // The header is cut right before \pard, so \paperw11906 ends on a line of its own without
        // its trailing blank. The empty template line is dropped from the body, and the final
        // brace moves to a separate line written by EndDocument. The braces of the value turn into
        // parentheses before it is put in capitals, giving POP (ION).
        QCOMPARE(fileBytesOrMissing(r.RTFDest), QByteArray("{\\rtf1\\ansi\\ansicpg1250\r\n"
                                                           "{\\fonttbl{\\f0 Arial;}}\r\n"
                                                           "\\paperw11906\r\n"
                                                           "\\pard\\plain Nume: POP (ION)\\par\r\n"
                                                           "{\\b Adresa: ..........}\\par\r\n"
                                                           "\\par \r\n"
                                                           "}\r\n"));
    }

    void manyDocumentsShareOneHeaderAndBrace()
    {
        const QString src = m_prog->ctx().dataPath("M.rtf");
        // Text after the closing brace does not belong to the document and must not show up in any
        // of the three bodies.
        writeBytes(src, kTemplate + "trailing text after the document\r\n");
        TRTFReplace r;
        r.RTFSursa = src;
        // PickDest takes the path without number or extension, and with nothing in the way it adds
        // 0 and .rtf.
        QVERIFY(r.PickDest(m_prog->ctx().programFolder + "/Fact"));
        QCOMPARE(r.RTFDest, m_prog->ctx().programFolder + "/Fact0.rtf");
        QVERIFY(r.BeginDocument());
        r.AddTag(QString("[NUMEP]"), QString("a"));
        r.WriteBody();
        // Writes only the page break. The next body still comes from its own WriteBody call.
        r.NewPage();
        // Giving the tag in small letters changes nothing: the template spells it [NUMEP], so b
        // prints as B.
        r.AddTag(QString("[numep]"), QString("b"));
        r.AddTag(QString("[adresa]"), QString("c"));
        r.WriteBody();
        r.WriteBody(); // the pairs were emptied: placeholders stay
        r.EndDocument();
        QCOMPARE(fileBytesOrMissing(r.RTFDest), QByteArray("{\\rtf1\\ansi\\ansicpg1250\r\n"
                                                           "{\\fonttbl{\\f0 Arial;}}\r\n"
                                                           "\\paperw11906\r\n"
                                                           "\\pard\\plain Nume: A\\par\r\n"
                                                           "{\\b Adresa: [Adresa]}\\par\r\n"
                                                           "\\par \r\n"
                                                           " \\par \\page \r\n"
                                                           "\\pard\\plain Nume: B\\par\r\n"
                                                           "{\\b Adresa: c}\\par\r\n"
                                                           "\\par \r\n"
                                                           "\\pard\\plain Nume: [NUMEP]\\par\r\n"
                                                           "{\\b Adresa: [Adresa]}\\par\r\n"
                                                           "\\par \r\n"
                                                           "}\r\n"));
    }

    // The end of the body is found by the brace that closes the outermost group, wherever it
    // stands and whichever line ends the template uses. The body written to the result always has
    // CR LF.
    void bodyEndsAtTheClosingBrace_data()
    {
        QTest::addColumn<QByteArray>("tmpl");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("whole document on one line")
            << QByteArray("{\\rtf1 {\\fonttbl{\\f0 A;}}\\pard [X]\\par}") << QByteArray("\\pard v\\par\r\n");
        QTest::newRow("brace with the last text, LF lines")
            << QByteArray("{\\rtf1\n\\pard {\\b [X]}\n\\par [X]}\n")
            << QByteArray("\\pard {\\b v}\r\n\\par v\r\n");
        QTest::newRow("trailing blanks and a NUL after the brace")
            << QByteArray("{\\rtf1\r\\pard [X]\r}  \0\r", 19) << QByteArray("\\pard v\r\n");
        // Nesting is counted across lines. The two braces after [X] close only the inner groups,
        // bringing the depth from 3 to 1. The brace after the last \par brings it to 0 and ends
        // the document, so the one on the following line is left out.
        QTest::newRow("groups closed on later lines")
            << QByteArray("{\\rtf1\n\\pard {\\i a\n{\\b [X]\n}}\n\\par }\n}\n")
            << QByteArray("\\pard {\\i a\r\n{\\b v\r\n}}\r\n\\par \r\n");
    }
    void bodyEndsAtTheClosingBrace()
    {
        QFETCH(QByteArray, tmpl);
        QFETCH(QByteArray, body);
        const QString src = m_prog->ctx().dataPath("B.rtf");
        writeBytes(src, tmpl);
        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = m_prog->ctx().tempFolder + "/B.rtf";
        QVERIFY(r.BeginDocument());
        // The size is taken from disk between the two calls, so BeginDocument must already have
        // written its header out. Cutting the result at this offset leaves just the body to
        // compare.
        const qint64 headerSize = QFileInfo(r.RTFDest).size();
        r.AddTag(QString("[x]"), QString("v"));
        r.WriteBody();
        QCOMPARE(fileBytesOrMissing(r.RTFDest).mid(headerSize), body);
    }

    void replaceAllFillsTheWholeTemplate()
    {
        const QString src = m_prog->ctx().dataPath("Instiintare.rtf");
        // The first tag sits in the document title, before the marker, to show where filling
        // starts. The empty line between the paragraphs is there because ReplaceAll keeps such
        // lines, unlike WriteBody.
        writeBytes(src,
                   "{\\rtf1 {\\info{\\title [NUMEP]}}\n\\pard [DATA] [NumeP]\\par\n\n[Rest] [Pen]\\par\n}\n");
        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = m_prog->ctx().tempFolder + "/SomTit1.rtf";
        QVERIFY(r.BeginDocument());
        r.AddTag(QString("[DATA]"), QString("01.02.2024"));
        r.AddTag(QString("[NUMEP]"), QString("Pop Ion"));
        r.AddTag(QString("[REST]"), QString(""));
        r.AddTag(QString("[PEN]"), QString("{1}"));
        // The argument is the text of the first line to be filled. The header is expected only
        // once in the result, even though BeginDocument has run before.
        r.ReplaceAll("\\pard");
        r.EndDocument();
        // Lines before the marker are copied unfilled; values are neither upper-cased nor dotted.
        QCOMPARE(fileBytesOrMissing(r.RTFDest), QByteArray("{\\rtf1 {\\info{\\title [NUMEP]}}\r\n"
                                                           "\\pard 01.02.2024 Pop Ion\\par\r\n"
                                                           "\r\n"
                                                           " (1)\\par\r\n"
                                                           "}\r\n"
                                                           "}\r\n"));
    }

    void refusedTemplates_data()
    {
        QTest::addColumn<QByteArray>("tmpl");
        QTest::addColumn<QString>("errorPart");
        // Without a \pard there is no point at which to split header from body, so the template is
        // refused and the message names the missing word.
        QTest::newRow("no paragraph")
            << QByteArray("{\\rtf1 {\\fonttbl}\r\nhello }\r\n") << QString("\\pard");
        QTest::newRow("empty file") << QByteArray() << QString("este gol");
    }
    void refusedTemplates()
    {
        QFETCH(QByteArray, tmpl);
        QFETCH(QString, errorPart);
        const QString src = m_prog->ctx().dataPath("Bad.rtf");
        writeBytes(src, tmpl);
        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = m_prog->ctx().tempFolder + "/Bad0.rtf";
        // An older result must not survive a failed start, or it could be taken for the new one.
        writeBytes(r.RTFDest, "old result");
        QVERIFY(!r.BeginDocument());
        QVERIFY2(r.errorString().contains(errorPart), qPrintable(r.errorString()));
        QVERIFY(!QFile::exists(r.RTFDest));
        // Writing after a refused BeginDocument is an error of the caller and raises, unlike
        // BeginDocument itself, which returns false with a message.
        QVERIFY_THROWS_EXCEPTION(RtfError, r.WriteBody());
    }

    void beginDocumentFailures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        QTest::newRow("no template chosen") << QString() << QString("Temp/X.rtf");
        QTest::newRow("template missing") << QString("Data/None.rtf") << QString("Temp/X.rtf");
        QTest::newRow("template is a folder") << QString("Data") << QString("Temp/X.rtf");
        QTest::newRow("result folder missing") << QString("Data/M.rtf") << QString("NoFolder/X.rtf");
        QTest::newRow("no result chosen") << QString("Data/M.rtf") << QString();
    }
    void beginDocumentFailures()
    {
        QFETCH(QString, source);
        QFETCH(QString, dest);
        const QString root = m_prog->ctx().programFolder + "/";
        // Written for every row, so that in each of them only the named path is at fault.
        writeBytes(root + "Data/M.rtf", kTemplate);
        TRTFReplace r;
        // An empty path has to stay empty. Joined to the root it would name the program folder and
        // test a different case.
        r.RTFSursa = source.isEmpty() ? QString() : root + source;
        r.RTFDest = dest.isEmpty() ? QString() : root + dest;
        QVERIFY(!r.BeginDocument());
        QVERIFY(!r.errorString().isEmpty());
        QVERIFY(!QFile::exists(root + "Temp/X.rtf"));
    }

    void writeErrorAfterBeginIsRaised()
    {
        const QString src = m_prog->ctx().dataPath("M.rtf");
        writeBytes(src, kTemplate);
        TRTFReplace r;
        r.RTFSursa = src;
        r.RTFDest = m_prog->ctx().tempFolder + "/Gone/X.rtf";
        QDir().mkpath(m_prog->ctx().tempFolder + "/Gone");
        QVERIFY(r.BeginDocument());
        // The folder goes away between the calls. Where a system lets open files be deleted, a
        // handle kept since BeginDocument would go on accepting data, so the expected error
        // requires each call to reach the file by its path again.
        QVERIFY(QDir(m_prog->ctx().tempFolder + "/Gone").removeRecursively());
        QVERIFY_THROWS_EXCEPTION(RtfError, r.WriteBody());
        QVERIFY_THROWS_EXCEPTION(RtfError, r.EndDocument());
    }

    void pickDest_data()
    {
        QTest::addColumn<QStringList>("existing"); // "n" a deletable file, "n!" held open, "n/" a folder
        QTest::addColumn<QString>("expected");     // "" when none is free
        QTest::newRow("nothing there") << QStringList{} << QString("Chit0.rtf");
        QTest::newRow("deletable file is deleted and taken") << QStringList{"0"} << QString("Chit0.rtf");
        QTest::newRow("held file is skipped") << QStringList{"0!"} << QString("Chit1.rtf");
        // Number 0 is a folder and number 1 is held, so both are passed over. Number 2 is an
        // ordinary file, which is deleted and its name taken.
        QTest::newRow("folder in the way is skipped") << QStringList{"0/", "1!", "2"} << QString("Chit2.rtf");
        // Names run from 0 to 99. With all of them held the search has to give up.
        QStringList all;
        for (int i = 0; i < 100; ++i)
            all << QString::number(i) + "!";
        QTest::newRow("all hundred held") << all << QString();
    }
    void pickDest()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        const QString base = m_prog->ctx().programFolder + "/Chit";
        for (const QString& e : existing) {
            // Strips the marks from the entry, so "1!" gives Chit1.rtf.
            const QString path = base + QString(e).remove('!').remove('/') + ".rtf";
            if (e.endsWith('/')) {
                // The subfolder keeps the folder from being empty, so it cannot be removed by a
                // simple delete.
                QDir().mkpath(path + "/inner");
                continue;
            }
            writeBytes(path, "old");
            if (e.endsWith('!'))
                holdOpen(path);
        }
        TRTFReplace r;
        // A leftover value shows that PickDest also clears the path when it fails, so a caller
        // cannot go on writing to the earlier result.
        r.RTFDest = "previous";
        QCOMPARE(r.PickDest(base), !expected.isEmpty());
        QCOMPARE(r.RTFDest, expected.isEmpty() ? QString() : m_prog->ctx().programFolder + "/" + expected);
        if (!expected.isEmpty())
            QVERIFY(!QFile::exists(r.RTFDest));
        // Passing over a held file must not truncate or change it.
        if (existing.contains("0!"))
            QCOMPARE(fileBytesOrMissing(base + "0.rtf"), QByteArray("old"));
    }

    void openResult()
    {
        TRTFReplace r;
        r.RTFDest = m_prog->ctx().programFolder + "/Fact0.rtf";
        // A missing result gives false and no request to the user interface.
        QVERIFY(!r.OpenResult()); // not written yet: nothing happens
        QVERIFY(m_ui.callsOf(UiCall::OpenResult).isEmpty());
        writeBytes(r.RTFDest, "{\\rtf1 }");
        QVERIFY(r.OpenResult());
        const auto calls = m_ui.callsOf(UiCall::OpenResult);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].path, r.RTFDest);
    }

private:
    // Assigned again in init, which builds the new folder before the old one is released.
    std::unique_ptr<test::TempProgram> m_prog;
    // One recorder serves all tests and is registered as the global instance only between init and
    // cleanup.
    RecordingUi m_ui;
};

QTEST_GUILESS_MAIN(TestRtfReplace)
#include "tst_rtf_replace.moc"
