/*
 * Runs CheckIban over a table of account numbers and compares the validity, the bank name and the
 * cleaned text it returns. Qt Test calls check once for each row that check_data adds, so a new
 * case needs only a new row.
 */
#include "admin/Iban.h"

#include <QTest>

using namespace vodra::admin;

class TestIban : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        // The column names and types must match the QFETCH lines in check.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("clean");

        // Validity does not depend on the bank being known: an unlisted bank code gives an empty
        // name.
        QTest::newRow("valid, unknown bank") << "RO49AAAA1B31007593840000" << true << ""
                                             << "RO49AAAA1B31007593840000";
        QTest::newRow("BCR") << "RO28RNCB0082004529140001" << true << "BANCA COMERCIALA ROMANA SA (BCR)"
                             << "RO28RNCB0082004529140001";
        QTest::newRow("treasury") << "RO20TREZ0000000000000001" << true << "TREZORERIA STATULUI"
                                  << "RO20TREZ0000000000000001";
        QTest::newRow("blanks and lower case")
            << "ro28 rncb 0082 0045 2914 0001" << true << "BANCA COMERCIALA ROMANA SA (BCR)"
            << "RO28RNCB0082004529140001";
        // The bank is still named when only the check digits fail, as the length and the country
        // are right.
        QTest::newRow("wrong check digit")
            << "RO29RNCB0082004529140001" << false << "BANCA COMERCIALA ROMANA SA (BCR)"
            << "RO29RNCB0082004529140001";
        QTest::newRow("one digit changed")
            << "RO28RNCB0082004529140002" << false << "BANCA COMERCIALA ROMANA SA (BCR)"
            << "RO28RNCB0082004529140002";
        // 23 characters here and 25 in the next row, where a Romanian IBAN has 24; no bank is
        // named for either.
        QTest::newRow("too short") << "RO28RNCB008200452914000" << false << ""
                                   << "RO28RNCB008200452914000";
        QTest::newRow("too long") << "RO28RNCB00820045291400011" << false << ""
                                  << "RO28RNCB00820045291400011";
        // A correct German IBAN is refused too, since only Romanian ones are accepted.
        QTest::newRow("other country") << "DE89370400440532013000" << false << ""
                                       << "DE89370400440532013000";
        QTest::newRow("check digits not a number") << "ROAARNCB0082004529140001" << false << ""
                                                   << "ROAARNCB0082004529140001";
        // Punctuation is dropped like the blanks, and the check runs on what remains.
        QTest::newRow("signs dropped")
            << "RO28-RNCB.0082/0045 2914 0001" << true << "BANCA COMERCIALA ROMANA SA (BCR)"
            << "RO28RNCB0082004529140001";
        QTest::newRow("empty") << "" << false << ""
                               << "";
        QTest::newRow("first of two codes for one bank")
            << "RO11BRMA0999100050640010" << true << "EXIM BANCA ROMANEASCA"
            << "RO11BRMA0999100050640010";
    }
    void check()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, bank);
        QFETCH(QString, clean);
        const IbanCheck r = CheckIban(text);
        // QCOMPARE leaves the function at the first mismatch, so a wrong validity hides the two
        // later comparisons for that row.
        QCOMPARE(r.valid, valid);
        QCOMPARE(r.bank, bank);
        QCOMPARE(r.clean, clean);
    }
};

// Starts without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestIban)
#include "tst_iban.moc"
