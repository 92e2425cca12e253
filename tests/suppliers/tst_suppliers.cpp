// The supplier register: base and VAT from a total, the saving checks in their order, the
// rows written and listed, and a known supplier's details.

#include "../consumers/RecordsFixture.h"
#include "TestSupport.h"
#include "suppliers/SupplierInvoices.h"

#include <QtTest>

using namespace vodra;
using namespace vodra::suppliers;

namespace {

// The base case changed one field at a time by checks(). Its sum holds (100 + 19.00 = 119.00),
// while the doubled spaces, the leading zeros and the base without decimals give the tidying
// something to change.
SupplierForm validForm()
{
    SupplierForm f;
    f.SERIEF = "  ab   12 ";
    f.NRF = "007";
    f.DATAF = QDate(2025, 9, 3);
    f.NUME = " APA   NOVA SA ";
    f.CUI = "RO18547290";
    f.ADRESA = " STR.  LUNGA 1 ";
    f.TOTAL = "119.00";
    f.TVAP = "19";
    f.BAZA = "100";
    f.TVA = "19.00";
    f.OBS = " nota ";
    return f;
}

} // namespace

// Qt Test runs the private slots as tests and feeds split() and checks() from the slot of the same
// name ending in _data.
class TestSuppliers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Amounts are whole bani. The base is total * 100 / (100 + rate), rounded, and the VAT is what
    // remains, so the two add up to the total: 10000 at 9 gives 9174.31, so 9174 and 826.
    void split_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("vat");
        QTest::newRow("119.00 at 19") << qint64(11900) << 19 << qint64(10000) << qint64(1900);
        QTest::newRow("100.00 at 9") << qint64(10000) << 9 << qint64(9174) << qint64(826);
        QTest::newRow("rate 0: all base") << qint64(12345) << 0 << qint64(12345) << qint64(0);
        QTest::newRow("121.00 at 21") << qint64(12100) << 21 << qint64(10000) << qint64(2100);
        QTest::newRow("100.00 at 11") << qint64(10000) << 11 << qint64(9009) << qint64(991);
        // -9174.31 goes to -9174; rounding downwards would give -9175 and no longer mirror the
        // invoice.
        QTest::newRow("credit invoice mirrors its invoice")
            << qint64(-10000) << 9 << qint64(-9174) << qint64(-826);
        // 10.51 / 1.05 = 10.0095...: rounded to the ban, the same on both signs.
        QTest::newRow("10.51 at 5") << qint64(1051) << 5 << qint64(1001) << qint64(50);
        // -1000.95 goes to -1001; cutting off the decimals would give -1000.
        QTest::newRow("-10.51 at 5") << qint64(-1051) << 5 << qint64(-1001) << qint64(-50);
    }
    void split()
    {
        QFETCH(qint64, total);
        QFETCH(int, rate);
        QFETCH(qint64, base);
        QFETCH(qint64, vat);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(SplitSupplierTotal(total, rate), (BaseAndVat{base, vat}));
    }

    // The rates are texts in numeric order, so "5" comes before "11"; the default has to be one of
    // them.
    void rateList()
    {
        QCOMPARE(SupplierVatRates(), QStringList({"0", "5", "9", "11", "19", "21"}));
        QVERIFY(SupplierVatRates().contains(DefaultSupplierRate));
        QCOMPARE(DefaultSupplierRate, QString("21"));
    }

    // A row names the form field to replace and its new value; an empty field name leaves the
    // valid form as it is.
    void checks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problemField"); // "" when it saves
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("RO prefix is fine") << "CUI"
                                           << "RO18547290"
                                           << ""
                                           << "";
        QTest::newRow("no prefix is fine") << "CUI"
                                           << "18547290"
                                           << ""
                                           << "";
        // The control digit of 1854729 is 0: the weighted sum is 111, and 1110 mod 11 is 10, which
        // counts as 0. A final 1 is therefore refused.
        QTest::newRow("bad control digit") << "CUI"
                                           << "18547291"
                                           << "CUI"
                                           << "C.U.I. incorect!";
        QTest::newRow("no fiscal code") << "CUI"
                                        << ""
                                        << "CUI"
                                        << "C.U.I. incorect!";
        // Base and VAT still add up to 119.00 here, so the sum is wrong too; the missing value is
        // reported first.
        QTest::newRow("total 0") << "TOTAL"
                                 << "0"
                                 << "TOTAL"
                                 << "Lipseste valoarea!";
        // 100.01 + 19.00 is 119.01. The problem is reported on TOTAL, not on the field that was
        // changed.
        QTest::newRow("base changed by hand") << "BAZA"
                                              << "100.01"
                                              << "TOTAL"
                                              << "Total incorect!";
        QTest::newRow("VAT changed by hand") << "TVA"
                                             << "18"
                                             << "TOTAL"
                                             << "Total incorect!";
        // The fiscal code is checked before the total.
        QTest::newRow("both wrong: the fiscal code first") << "CUI+TOTAL"
                                                           << ""
                                                           << "CUI"
                                                           << "C.U.I. incorect!";
    }
    // CheckSupplierForm tidies the form in place, then returns the first problem or nothing. The
    // tidied fields are compared for refused forms too, the invoice only for accepted ones.
    void checks()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, problemField);
        QFETCH(QString, message);
        SupplierForm f = validForm();
        if (field == "CUI")
            f.CUI = value;
        else if (field == "TOTAL")
            f.TOTAL = value;
        else if (field == "BAZA")
            f.BAZA = value;
        else if (field == "TVA")
            f.TVA = value;
        else if (field == "CUI+TOTAL")
            f.CUI = "1", f.TOTAL = "0";
        SupplierInvoice out;
        const std::optional<SupplierProblem> p = CheckSupplierForm(f, &out);
        QCOMPARE(p ? p->field : QString(), problemField);
        QCOMPARE(p ? p->message : QString(), message);
        // Tidied before the fiscal code check, whatever follows.
        QCOMPARE(f.SERIEF, QString("ab 12"));
        QCOMPARE(f.NUME, QString("APA NOVA SA"));
        // Leading zeros go: "007" becomes "7".
        QCOMPARE(f.NRF, QString("7"));
        if (!p) {
            // The RO prefix, or its absence, is kept in the invoice.
            QCOMPARE(out.CUI, f.CUI); // stored as typed
            QCOMPARE(out.ADRESA, QString("STR. LUNGA 1"));
            QCOMPARE(out.BAZA + out.TVA, out.TOTAL);
            // An accepted form also has its amounts rewritten with two decimals; the base was
            // typed as "100".
            QCOMPARE(f.BAZA, QString("100.00"));
        }
    }

    // A credit invoice passes the same checks: -100.00 + -19 = -119, and amounts typed without
    // decimals are read as lei, not bani.
    void negativeTotalIsSaved()
    {
        SupplierForm f = validForm();
        f.TOTAL = "-119";
        const BaseAndVat s = SplitSupplierTotal(-11900, 19);
        f.BAZA = "-100.00";
        f.TVA = "-19";
        SupplierInvoice out;
        QVERIFY(!CheckSupplierForm(f, &out));
        QCOMPARE(out.TOTAL, qint64(-11900));
        QCOMPARE(out.BAZA, s.base);
        QCOMPARE(out.TVA, s.vat);
    }

    void storedListedKnown()
    {
        // Declared before the database, so it is destroyed after it and the folder outlives the
        // tables open in it.
        test::TempProgram program;
        store::Database db;
        test::createTables(db, program.ctx());
        const AppContext& ctx = program.ctx();
        // The fields are given by position: id 0 before storing, series, number, date, name,
        // fiscal code, address, base, rate, VAT, total, note.
        SupplierInvoice a{0,    "F",   12, QDate(2025, 9, 3), "BETA SRL", "RO18547290", "STR. 1", 10000, 19,
                          1900, 11900, "X"};
        SupplierInvoice b{0, "G", 5, QDate(2025, 9, 1), "ALFA SRL", "", "", 9174, 9, 826, 10000, ""};
        SupplierInvoice c{0,    "H",   6, QDate(2025, 9, 3), "ALFA SRL", "18547290", "STR. 2", 10000, 21,
                          2100, 12100, ""};
        // The new id goes back into the struct; the comparisons of whole rows and the later update
        // and delete need it.
        a.IDFF = InsertSupplierInvoice(db, ctx, a);
        b.IDFF = InsertSupplierInvoice(db, ctx, b);
        c.IDFF = InsertSupplierInvoice(db, ctx, c);
        QVERIFY(a.IDFF != b.IDFF && b.IDFF != c.IDFF);
        QCOMPARE(ListSupplierInvoices(db, ctx, QDate(2025, 9, 1), QDate(2025, 9, 30)),
                 (QList<SupplierInvoice>{b, c, a})); // by date, then name
        // Both ends of a period count: the 3rd is included here, and the 1st was in the call
        // above.
        QCOMPARE(ListSupplierInvoices(db, ctx, QDate(2025, 9, 2), QDate(2025, 9, 3)).size(), 2);
        // ALFA SRL has two invoices but is listed once.
        QCOMPARE(SupplierNames(db, ctx), QStringList({"ALFA SRL", "BETA SRL"}));

        // The latest invoice of the name gives the details; a name not stored gives none.
        const std::optional<KnownSupplier> alfa = FindKnownSupplier(db, ctx, "ALFA SRL");
        QVERIFY(alfa);
        // c is dated the 3rd and b the 1st, so the details are c's: its code and rate 21, not b's
        // empty code and rate 9.
        QCOMPARE(alfa->CUI, QString("18547290"));
        QCOMPARE(alfa->TVAP, 21);
        // The name has to match whole and in the same case; a beginning of it or small letters
        // find nothing.
        QVERIFY(!FindKnownSupplier(db, ctx, "ALFA"));
        QVERIFY(!FindKnownSupplier(db, ctx, "alfa srl"));

        // The id stays the same, so the update meets the stored row. The list below compares whole
        // rows and so shows that the new name and the negative amounts were written.
        a.TOTAL = -11900, a.BAZA = -10000, a.TVA = -1900, a.NUME = "GAMA";
        UpdateSupplierInvoice(db, ctx, a);
        DeleteSupplierInvoice(db, ctx, b.IDFF);
        QCOMPARE(ListSupplierInvoices(db, ctx, QDate(2025, 9, 1), QDate(2025, 9, 30)),
                 (QList<SupplierInvoice>{c, a}));
        QCOMPARE(FormOf(a).TOTAL, QString("-119.00"));
    }
};

// No widget is used, so a core application is enough. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestSuppliers)
#include "tst_suppliers.moc"
