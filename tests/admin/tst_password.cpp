/*
 * Exercises the password functions from outside: the older scrambled form, the hashed form, the
 * log-in, the change of password and the rewriting of an older stored value. Tests that need
 * storage first make a TempProgram, put a value there with StorePassword, run the step and read
 * the result back with StoredPassword. A RecordingUi shared by the tests stands in for the screen,
 * so messages are compared as data, and a scripted function answers the password dialog. The
 * recorder is emptied before each run, which lets a test count messages from zero.
 */
#include "admin/Password.h"
#include "common/MachineStore.h"
#include "common/RecordingUi.h"
#include "store/Cp1250.h"

#include "TestSupport.h"

#include <QFile>
#include <QTest>

using namespace vodra;
using namespace vodra::admin;

class TestPassword : public QObject
{
    Q_OBJECT

    RecordingUi ui;

    // A scripted password dialog: the answers in order, nothing (cancel) when they run out.
    struct Asker
    {
        QList<std::optional<QString>> answers;
        QStringList asked;
        // The returned function keeps a pointer to this Asker and takes answers from its list, so
        // the Asker must stay in place for as long as the function can be called.
        AskPasswordFn fn()
        {
            return [this](const QString& title, const QString& prompt) -> std::optional<QString> {
                // Title and prompt are joined into one string so that a single comparison covers
                // both, as with "IDENTIFICARE ADMIN|PAROLA :" in loginOutcomes.
                asked << title + "|" + prompt;
                return answers.isEmpty() ? std::nullopt : answers.takeFirst();
            };
        }
    };

private Q_SLOTS:
    // Qt Test calls this before each test and before each row of a table, so one row's messages
    // cannot be counted in the next.
    void init()
    {
        ui.clear();
        Ui::setInstance(&ui);
    }
    // The installed pointer is global while the recorder belongs to this object, so it is
    // withdrawn after each run, also after a failed one.
    void cleanup() { Ui::setInstance(nullptr); }

    void scrambleMatchesTheOlderForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Values of the older form, as earlier versions wrote them (Windows-1250 bytes).
        QTest::newRow("empty") << QString() << QByteArray::fromHex("572c2a48574fa1");
        QTest::newRow("one letter") << "a" << QByteArray::fromHex("962e968b733bb4ae61");
        QTest::newRow("word") << "parola" << QByteArray::fromHex("6c6d2a294e612f6f296c4a707261");
        QTest::newRow("letters and digits")
            << "Admin123" << QByteArray::fromHex("2a326d69294a2f296d642a4e31416e33");
        QTest::newRow("Romanian letters")
            << QString::fromUtf8("ţară")
            << QByteArray::fromHex("a57152549d612d7f2a3e87a55b7a3183808ead6572302a3d7eaf9052907dfee3");
    }
    void scrambleMatchesTheOlderForm()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const QString scrambled = ScramblePassword(text);
        // The comparison is made on Windows-1250 bytes because that is how the expected values are
        // given; hex keeps a failure readable when the bytes are not printable.
        QCOMPARE(store::toCp1250(scrambled).toHex(), bytes.toHex());
        QCOMPARE(ScramblePassword(text), scrambled); // deterministic
        QVERIFY(!IsHashedForm(scrambled));
        // VerifyPassword takes either form, so the caller does not have to say which one is
        // stored.
        QVERIFY(VerifyPassword(text, scrambled));
        QVERIFY(!VerifyPassword(text + "x", scrambled));
    }

    void hashedFormIsSaltedAndVerifies()
    {
        const QString a = HashPassword("secret 7");
        const QString b = HashPassword("secret 7");
        QVERIFY(IsHashedForm(a));
        QVERIFY(a.startsWith("$argon2id$"));
        QVERIFY(a != b); // a fresh salt each time
        QVERIFY(!a.contains("secret"));
        QVERIFY(VerifyPassword("secret 7", a));
        // Both strings accept the password although they differ: the function receives nothing but
        // password and string, so the salt has to travel inside the string.
        QVERIFY(VerifyPassword("secret 7", b));
        QVERIFY(!VerifyPassword("secret 8", a));
        QVERIFY(!VerifyPassword("", a));
        // An empty stored value matches nothing here, not even an empty password. The case of no
        // password at all is handled by Login, see the next test.
        QVERIFY(!VerifyPassword("", QString()));
        const QString ro = HashPassword(QString::fromUtf8("parolă"));
        QVERIFY(VerifyPassword(QString::fromUtf8("parolă"), ro));
        // Letters outside ASCII count in full: if ă were folded to a on the way to the hash, this
        // check would fail.
        QVERIFY(!VerifyPassword("parola", ro));
    }

    void loginWithoutPasswordWarnsAndUnlocks()
    {
        test::TempProgram program;
        Asker ask;
        QCOMPARE(Login(ask.fn()), LoginResult::Unlocked);
        // No password is stored in the new program, so Login must unlock without opening the
        // dialog and show just the warning.
        QVERIFY(ask.asked.isEmpty());
        QCOMPARE(ui.messages().size(), 1);
        const UiCall m = ui.messages().first();
        QCOMPARE(m.title, QString("Administrare"));
        QCOMPARE(m.text, QString("        ATENTIE!\r\nNu aveti nici o parola!"));
        QCOMPARE(m.messageKind, int(MsgWarning));
        QCOMPARE(m.buttons, int(BtnOk));
    }

    // The wrong hashed answer differs from the right one in the case of its first letter. An empty
    // answer is not a cancel: QVariant("") is valid and gives a refusal with a message, while the
    // invalid QVariant() ends quietly.
    void loginOutcomes_data()
    {
        QTest::addColumn<bool>("olderForm");
        QTest::addColumn<QVariant>("answer"); // invalid: the dialog is cancelled
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("right, hashed")
            << false << QVariant("Apa2024") << int(LoginResult::Unlocked) << QStringList();
        QTest::newRow("wrong, hashed")
            << false << QVariant("apa2024") << int(LoginResult::Refused) << QStringList{"PAROLA INCORECTA !"};
        QTest::newRow("cancelled") << false << QVariant() << int(LoginResult::Cancelled) << QStringList();
        QTest::newRow("right, older form")
            << true << QVariant("Apa2024") << int(LoginResult::Unlocked) << QStringList();
        QTest::newRow("wrong, older form")
            << true << QVariant("Apa2025") << int(LoginResult::Refused) << QStringList{"PAROLA INCORECTA !"};
        QTest::newRow("empty answer")
            << false << QVariant("") << int(LoginResult::Refused) << QStringList{"PAROLA INCORECTA !"};
    }
    void loginOutcomes()
    {
        QFETCH(bool, olderForm);
        QFETCH(QVariant, answer);
        QFETCH(int, result);
        QFETCH(QStringList, messages);
        test::TempProgram program;
        // The exact string is kept for the comparison at the end, since hashing the password again
        // would give another salt and another text.
        const QString stored = olderForm ? ScramblePassword("Apa2024") : HashPassword("Apa2024");
        StorePassword(stored);

        Asker ask;
        if (answer.isValid())
            ask.answers << answer.toString();
        QCOMPARE(int(Login(ask.fn())), result);
        // The dialog opens once per call, also after a wrong answer, so Login does not ask again
        // by itself.
        QCOMPARE(ask.asked, QStringList{"IDENTIFICARE ADMIN|PAROLA :"});
        QCOMPARE(ui.messageTexts(), messages);
        if (!messages.isEmpty()) {
            QCOMPARE(ui.messages().first().title, QString("Greseala!"));
            QCOMPARE(ui.messages().first().messageKind, int(MsgError));
        }

        const QString after = StoredPassword();
        if (result == int(LoginResult::Unlocked) && olderForm) {
            // Replaced by the hashed form, which accepts the same password.
            QVERIFY(IsHashedForm(after));
            QVERIFY(VerifyPassword("Apa2024", after));
            QVERIFY(!after.contains("Apa2024"));
        } else {
            // A refusal, a cancel or a log-in against a hash leaves the stored string exactly as
            // it was.
            QCOMPARE(after, stored);
        }
    }

    // Qt Test finds a table by the name of its test plus _data, so sharing the rows takes this
    // forwarding function.
    void olderFormIsReadBack_data() { scrambleMatchesTheOlderForm_data(); }
    void olderFormIsReadBack()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(UnscramblePassword(store::fromCp1250(bytes)), std::optional<QString>(text));
        // With its last byte cut off, the value must be reported as no scramble. For the row
        // "empty" this also separates a result that holds an empty text from no result.
        QCOMPARE(UnscramblePassword(store::fromCp1250(bytes.left(bytes.size() - 1))), std::nullopt);
    }

    void olderFormIsHashedAtStartInAPrivateFile()
    {
        test::TempProgram program;
        StorePassword(ScramblePassword("Apa2024"));
        UpgradeStoredPassword();
        const QString stored = StoredPassword();
        QVERIFY(IsHashedForm(stored));
        QVERIFY(VerifyPassword("Apa2024", stored));
        QVERIFY(!VerifyPassword("Apa2025", stored));
        UpgradeStoredPassword();
        // Equality proves that the second run did not hash again, because a fresh salt would have
        // changed the string.
        QCOMPARE(StoredPassword(), stored);
        // Readable and writable by its owner only.
        QCOMPARE(QFile::permissions(MachineStore::filePath()) & 0x0077, QFileDevice::Permissions());
        // Mask 0x7000 covers the owner's read, write and execute bits, so an execute bit would
        // fail the test too. The 0x0700 bits, which describe the current user, are in neither
        // mask.
        QCOMPARE(QFile::permissions(MachineStore::filePath()) & 0x7000,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A value that is no scramble of anything is left for the log-in to judge.
        StorePassword("nu este o parola");
        UpgradeStoredPassword();
        QCOMPARE(StoredPassword(), QString("nu este o parola"));
    }

    void olderFormIsAcceptedOnlyOnce()
    {
        test::TempProgram program;
        StorePassword(ScramblePassword("Apa2024"));
        Asker ask;
        // Two answers, one for each log-in: the first is checked against the scramble, the second
        // against the hash that replaced it.
        ask.answers << QString("Apa2024") << QString("Apa2024");
        QCOMPARE(Login(ask.fn()), LoginResult::Unlocked);
        const QString hashed = StoredPassword();
        QCOMPARE(Login(ask.fn()), LoginResult::Unlocked);
        QCOMPARE(StoredPassword(), hashed); // a hash is not rewritten at every log-in
    }

    // The replies answer the question shown when both fields are empty; rows without a question
    // queue none. The last column names the password that must work afterwards, so "old" means
    // that nothing was changed.
    void changePassword_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QList<int>>("replies");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("loginWith"); // "" : no password any more
        QTest::newRow("different") << "abc"
                                   << "abd" << QList<int>() << int(PasswordChangeResult::Mismatch)
                                   << QStringList{"Nu ati scris parola noua la fel in cele doua casute !"}
                                   << "old";
        QTest::newRow("new password") << "abc"
                                      << "abc" << QList<int>() << int(PasswordChangeResult::Changed)
                                      << QStringList{"Parola a fost schimbata cu succes!"} << "abc";
        QTest::newRow("both empty, Da")
            << ""
            << "" << QList<int>{ResDa} << int(PasswordChangeResult::Removed)
            << QStringList{"ATENTIE !\r\nDoriti sa dezactivati parola de administrator?"} << "";
        QTest::newRow("both empty, Nu")
            << ""
            << "" << QList<int>{ResNu} << int(PasswordChangeResult::Kept)
            << QStringList{"ATENTIE !\r\nDoriti sa dezactivati parola de administrator?"} << "old";
    }
    void changePassword()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QList<int>, replies);
        QFETCH(int, result);
        QFETCH(QStringList, messages);
        QFETCH(QString, loginWith);
        test::TempProgram program;
        StorePassword(HashPassword("old"));
        // Replies must be waiting before the call, because the question is asked while
        // ChangePassword runs.
        ui.queueReplies(replies);

        QCOMPARE(int(ChangePassword(first, second)), result);
        QCOMPARE(ui.messageTexts(), messages);
        if (result == int(PasswordChangeResult::Mismatch)) {
            QCOMPARE(ui.messages().first().title, QString("Eroare la completare"));
            QCOMPARE(ui.callsOf(UiCall::Beep).size(), 1);
        }
        if (result == int(PasswordChangeResult::Removed) || result == int(PasswordChangeResult::Kept))
            QCOMPARE(ui.messages().first().buttons, int(BtnDa | BtnNu));

        const QString stored = StoredPassword();
        if (loginWith.isEmpty()) {
            QVERIFY(stored.isEmpty());
            // The question about removal is still recorded; without this clear, first() below
            // would return it instead of the warning from Login.
            ui.clear();
            // This asker cancels, so the result Unlocked can come only from the path that does not
            // depend on an answer.
            QCOMPARE(Login([](const QString&, const QString&) { return std::optional<QString>(); }),
                     LoginResult::Unlocked);
            QVERIFY(ui.messageTexts().first().contains("Nu aveti nici o parola!"));
        } else {
            QVERIFY(VerifyPassword(loginWith, stored));
            QVERIFY(!stored.contains(loginWith));
        }
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
