#include "app/error_capture.h"
#include "base/error_sink.h"
#include "store/app_data_dir.h"

#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/work_left.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace velnor {
namespace {

using test::readFile;
using test::runSync;
using test::ScopedEnv;
using test::writeFile;

struct LogEntry {
    QString kind;
    QString message;
    QString stack;
};

// The entries of an "error.log" text; a text that is not made of whole entries fails.
std::vector<LogEntry> parseLog(const QString& text) {
    static const QRegularExpression entry(QStringLiteral(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\n([^\n:]*): ([^\n]*)\n([^\n]*)\n\n)"));
    std::vector<LogEntry> entries;
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch m =
            entry.match(text, at, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "not an entry at " << at << ": " << text.mid(at).toStdString();
            break;
        }
        entries.push_back({m.captured(2), m.captured(3), m.captured(4)});
        at = m.capturedEnd();
    }
    return entries;
}

TEST(RedactSecrets, HidesSecretsAndPersonalData) {
    const QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("profiles/Jane Doe"));
    const ScopedEnv homeEnv("HOME", home);
    struct Row {
        QString text;
        QString expected;
    };
    const Row rows[] = {
        // The rules as they were first written keep these outputs.
        {"Authorization: Bearer abc.def-123", "Authorization=<hidden> <hidden>"},
        {"Password = hunter2, next", "Password=<hidden>, next"},
        {"user a.b@example.com id 1234567 pin 12345", "user <email> id <num> pin 12345"},
        {"refresh_token=1//0gAb;client_secret=s3cr3t&code=4/0Ab",
         "refresh_token=<hidden>;client_secret=<hidden>&code=<hidden>"},
        {"Cookie:sid=1 Session: x", "Cookie=<hidden> Session=<hidden>"},
        // The forms a secret takes beside them keep their shape.
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization=<hidden> <hidden>"},
        {"Cookie: theme=dark; SID=31d4; next", "Cookie=<hidden>; next"},
        {"X-Api-Key: 9f8e, sessionid=x", "X-Api-Key=<hidden>, sessionid=<hidden>"},
        {R"(password="my SECRET words" ok)", R"(password="<hidden>" ok)"},
        {R"({\"access_token\":\"ya29\"})", R"({\"access_token\":\"<hidden>\"})"},
        {"{'refresh_token': 'x y'}", "{'refresh_token': '<hidden>'}"},
        {R"({"pin_code": 123456})", R"({"pin_code": <hidden>})"},
        {"invalid token eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.", "invalid token <hidden>"},
        {"call 050 123 4567 or ali@example.com", "call <num> or <email>"},
        // What they missed.
        {"authorization: bearer abc.def-123", "authorization=<hidden> <hidden>"},
        {"sent BEARER ab+c/d~e_f== to the proxy", "sent BEARER <hidden> to the proxy"},
        {"Bearer abc/def+ghi=", "Bearer <hidden>"},
        {R"({"access_token":"ya29.a0Af-x","refresh_token":"1//0gSecret","expires_in":3599})",
         R"({"access_token":"<hidden>","refresh_token":"<hidden>","expires_in":3599})"},
        {R"({"accessToken": "tokA", "refreshToken" : "to\"kR", "expiry": "2026"})",
         R"({"accessToken": "<hidden>", "refreshToken" : "<hidden>", "expiry": "2026"})"},
        {R"(body {"Client_Secret":"abc def"})", R"(body {"Client_Secret":"<hidden>"})"},
        {"code_verifier=Zx9-secret&state=1", "code_verifier=<hidden>&state=1"},
        {"Verifier: Zx9", "Verifier=<hidden>"},
        {"open /home/jsmith/Velnor/b.json failed", "open <home>/Velnor/b.json failed"},
        {R"(C:\Users\jsmith\AppData\Local\Velnor)", R"(<home>\AppData\Local\Velnor)"},
        {"c:/users/jsmith/x", "<home>/x"},
        {"cannot read " + home + "/Velnor/error.log", "cannot read <home>/Velnor/error.log"},
        {"at " + home, "at <home>"},
        {R"(C:\Users\Jane Doe\AppData\Local\Velnor)", R"(<home>\AppData\Local\Velnor)"},
        {"open /home/Jane Doe/Velnor/b.json failed", "open <home>/Velnor/b.json failed"},
        {"open /Users/jane/Library/Velnor failed", "open <home>/Library/Velnor failed"},
        // The words after a profile folder are not part of its name.
        {"in C:\\Users\\jane and then /tmp/x", "in <home> and then /tmp/x"},
        {"refresh_token%3D1%2F%2F0gAb-C_d%26scope%3Ddrive",
         "refresh_token=<hidden>%26scope%3Ddrive"},
        {"got ya29.a0AfH6SM-x_y.z from the cache", "got <hidden> from the cache"},
        {"password = my secret words", "password=<hidden>"},
        {"pwd: two words; user: jane", "pwd=<hidden>; user: jane"},
        {"password: abc def user: jane", "password=<hidden> user: jane"},
        // A status number stays, a code of any other name is hidden.
        {"error code: 28, code: 4711", "error code: 28, code=<hidden>"},
        // A longer name that starts like the home folder is not it.
        {"in " + home + "s/x", "in " + home + "s/x"},
        // Nothing to hide.
        {"Failed to open page 3 of board (12345) in 0.5 s",
         "Failed to open page 3 of board (12345) in 0.5 s"},
        {QString::fromUtf16(u"تعذر حفظ اللوحة: pass"),
         QString::fromUtf16(u"تعذر حفظ اللوحة: pass")},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(redactSecrets(row.text), row.expected) << row.text.toStdString();
    }
}

// Secrets and personal data in the forms they take in real error texts: each loses its
// secret and shows the marker that stands for it.
TEST(RedactSecrets, NoFormOfASecretGetsThrough) {
    struct Row {
        QString text;
        QStringList secrets;
        QString marker;
    };
    const QString hidden = QStringLiteral("<hidden>");
    const QString num = QStringLiteral("<num>");
    const Row rows[] = {
        {"Authorization: Basic dXNlcjpwYXNzd29yZA==", {"dXNlcjpwYXNzd29yZA"}, hidden},
        {R"(Proxy-Authorization: Digest username="jane", realm="api", response="6629fae4939")",
         {"jane", "6629fae4939"},
         hidden},
        {"Cookie: theme=dark; SID=31d4d96e407aad42", {"31d4d96e407aad42", "dark"}, hidden},
        {"Set-Cookie: sessionid=38afes7a8; Path=/", {"38afes7a8"}, hidden},
        {"GET /api?sessionid=xyz987abc&page=2", {"xyz987abc"}, hidden},
        {"api_key=AIzaSyA1b2C3d4 rejected", {"AIzaSyA1b2C3d4"}, hidden},
        {"X-Api-Key: 9f8e7d6c5b4a", {"9f8e7d6c5b4a"}, hidden},
        {"PHPSESSID=abcdef123; AUTH_TOKEN=zz9yy8", {"abcdef123", "zz9yy8"}, hidden},
        {R"(body {\"access_token\":\"ya29.A0ARrdaM\",\"x\":1})", {"ya29.A0ARrdaM"}, hidden},
        {"{'refresh_token': '1//0gLs7Q'}", {"1//0gLs7Q"}, hidden},
        {"client_secret: 'abc def'", {"abc def"}, hidden},
        {R"(password="my SECRET words")", {"my", "SECRET words"}, hidden},
        {R"({"passcode": 4711, "session": "a\"b c"})", {"4711", "a\\\"b c"}, hidden},
        {R"({"access_token":"ya29.cut-off)", {"ya29.cut-off"}, hidden},
        {"invalid token eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0."
         "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
         {"eyJhbGci", "SflKxwRJSMeKKF2QT4fw"},
         hidden},
        {"Authorization: Bearer%20ya29.a0Af%2Fx%3D%3D", {"ya29", "%2Fx"}, hidden},
        {"sent Bearer ya29%2Ea0Af%2Fsecret", {"ya29", "secret"}, hidden},
        {"code=4/0AX4XfWh&scope=drive", {"4/0AX4XfWh"}, hidden},
        {QString::fromUtf16(u"رقم الجوال ٠٥٠١٢٣٤٥٦٧"), {QString::fromUtf16(u"٠١٢٣٤٥٦٧")}, num},
        {QString::fromUtf16(u"رقم ۰۵۰۱۲۳۴۵۶۷"), {QString::fromUtf16(u"۰۱۲۳۴۵۶۷")}, num},
        {"call 050 123 4567 now", {"123 4567"}, num},
        {"+966 50 123 4567", {"123 4567", "966"}, num},
        {"(050) 123-4567", {"123-4567"}, num},
        {QString::fromUtf16(u"٠٥٠ ١٢٣ ٤٥٦٧"), {QString::fromUtf16(u"١٢٣ ٤٥٦٧")}, num},
        {QString::fromUtf16(u"ali@مثال.com wrote"), {"ali@"}, "<email>"},
        {QString::fromUtf16(u"علي@مثال.السعودية"), {QString::fromUtf16(u"علي@")}, "<email>"},
        {R"(\\srv\Users\jane\Documents\b.json)", {"jane", "srv"}, "<home>"},
        {R"(\\srv\profiles$\home\jane)", {"jane"}, "<home>"},
        {"//srv/Users/jane/x", {"jane"}, "<home>"},
        {R"(C:\Users\Jane Doe\Documents\b.json)", {"Jane", "Doe"}, "<home>"},
        {R"(\\srv\Users\Jane Doe\x)", {"Jane", "Doe"}, "<home>"},
        {"/Users/jane/Library/Velnor", {"jane"}, "<home>"},
        {"POST /token refresh_token%3D1%2F%2F0gLs7Q-xyz%26x%3D1", {"0gLs7Q"}, hidden},
        {"body=client_secret%3aGOCSPX-abc123", {"GOCSPX"}, hidden},
        {"q=%22access_token%22%3A%22zz9Token%22", {"zz9Token"}, hidden},
        {"sent ya29.a0AfH6SMC_long-token", {"a0AfH6SMC", "long-token"}, hidden},
        {"sent ya29%2Ea0Af%2Fsecret", {"a0Af", "secret"}, hidden},
        {"stale 1//0gLs7Q-refresh-token", {"0gLs7Q"}, hidden},
        {"password = my secret words", {"my", "secret", "words"}, hidden},
        {"Passwd: open sesame", {"open", "sesame"}, hidden},
        // Broken UTF-16 (a cut surrogate pair) must not switch the rules off.
        {QStringLiteral("sent Bearer abc9 to ") + QChar(0xD83D), {"abc9"}, hidden},
    };
    for (const Row& row : rows) {
        const QString out = redactSecrets(row.text);
        for (const QString& secret : row.secrets) {
            EXPECT_FALSE(out.contains(secret))
                << row.text.toStdString() << " -> " << out.toStdString();
        }
        EXPECT_TRUE(out.contains(row.marker))
            << row.text.toStdString() << " -> " << out.toStdString();
    }
}

// Texts that only look like secrets stay exactly as they are.
TEST(RedactSecrets, OrdinaryTextStaysReadable) {
    const QString texts[] = {
        "Failed to open page 3 of board (12345) in 0.5 s",
        "check failed: ok (src/cloud/token_store.cpp:120)",
        "cannot open session.json: No such file or directory",
        "HTTP 404: Not Found; error E1001 (errno 28, ENOSPC) at 0x7ffd12345678",
        "icon@2x.png is missing",
        "keyboard: ar, author: Ali, tests passed: 12",
        "decode: bad header, codec: h264",
        "the token expired, sign in again",
        "saved at 2024-05-01 12:30:45.123 (+03:00)",
        "1920 x 1080, 1920 1080 px, retry 2 of 5 after 250 ms (12 34 56)",
        "board b_1712345.json, version 6.5.3",
        QString::fromUtf16(u"الصفحة ٣ من ١٢، الرمز ١٢٣٤٥"),
        QString::fromUtf16(u"كلمة المرور غير صحيحة"),
        "https://graph.microsoft.com/v1.0/users/me/drive",
        "write failed, error code: 28 (No space left on device)",
        "exitCode=1, status_code: 404, \"error_code\": -2, errorCode=0x1c",
    };
    for (const QString& text : texts) {
        EXPECT_EQ(redactSecrets(text), text);
    }
}

TEST(ClipText, KeepsTheFirstCodeUnits) {
    struct Row {
        QString text;
        qsizetype n;
        QString expected;
    };
    const Row rows[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"", 0, ""},
        {QString::fromUtf16(u"a😀b"), 2, QString::fromUtf16(u"a\xD83D")},  // code units
    };
    for (const Row& row : rows) {
        EXPECT_EQ(clipText(row.text, row.n), row.expected);
    }
}

TEST(ClassifyError, TheFirstRuleThatHoldsDecides) {
    struct Row {
        const char* kind;
        const char* message;
        const char16_t* type;
    };
    const Row rows[] = {
        {"async", "SocketException: image fetch failed", u"الاتصال بالإنترنت"},
        {"async", "Handshake: bad CERTIFICATE", u"الاتصال بالإنترنت"},
        {"async", "Login expired", u"تسجيل الدخول"},
        {"async", "invalid_grant from the drive", u"تسجيل الدخول"},
        {"async", "Turnitin said no", u"بيانات Moodle"},
        {"async", "SIS down", u"النظام الأكاديمي (SIS)"},
        {"async", "analysis failed", u"خطأ غير متوقع"},
        {"async", "the (TRV) portal", u"بوابة TRV"},
        {"async", "OneDrive upload failed", u"المزامنة السحابية"},
        {"qt", "pdfium could not open", u"ملفات PDF والصور"},
        {"async", "Permission denied: <home>/x", u"الملفات والتخزين"},
        {"qt", "layout failed in the toolbar", u"عرض الشاشة"},
        {"async", "layout failed in the toolbar", u"خطأ غير متوقع"},
        {"check", "check failed: page (board.cpp:12)", u"خطأ غير متوقع"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(classifyError(QString::fromUtf8(row.kind), QString::fromUtf8(row.message)).type,
                  QString::fromUtf16(row.type))
            << row.kind << " " << row.message;
    }
    const ErrorCategory screen = classifyError(QStringLiteral("qt"), QStringLiteral("x"));
    EXPECT_EQ(screen.typeDescription, QString::fromUtf16(u"ظهر خلل أثناء رسم إحدى الشاشات."));
    const ErrorCategory network =
        classifyError(QStringLiteral("async"), QStringLiteral("connection reset"));
    EXPECT_EQ(network.typeDescription,
              QString::fromUtf16(u"تعذّر الاتصال بالخادم أو انقطع أثناء جلب البيانات."));
}

TEST(ErrorIdentity, NamesTheKindAndTheMessagesStart) {
    const QString start(300, QLatin1Char('x'));
    const QString a = errorIdentity(QStringLiteral("async"), start + QStringLiteral("one"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("async:")));
    EXPECT_EQ(a, errorIdentity(QStringLiteral("async"), start + QStringLiteral("two")));
    EXPECT_NE(a, errorIdentity(QStringLiteral("qt"), start + QStringLiteral("one")));
    EXPECT_NE(a, errorIdentity(QStringLiteral("async"), QStringLiteral("y") + start));
}

// A data folder of its own for each case.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        // The log's writes still running end in this test's folder, while it is there.
        test::finishPoolWork();
        setErrorOfferHook({});
        resetAppDataDirCache();
    }

    QString logText() { return QString::fromUtf8(readFile(errorLogPath())); }

    QTemporaryDir dir_;
    ScopedEnv localAppData_{"LOCALAPPDATA", dir_.path()};
};

TEST_F(ErrorLogTest, EntriesAreAppendedInsideTheDataFolder) {
    runSync(appendErrorLog(QStringLiteral("async: first\n")));
    runSync(appendErrorLog(QStringLiteral("qt: second\nat paint")));
    EXPECT_EQ(QFileInfo(errorLogPath()).absolutePath(), QDir(appDataDir()).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(QDir(dir_.path()).filePath(QStringLiteral("Velnor/error.log"))));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());  // nothing beside it
    const std::vector<LogEntry> entries = parseLog(logText());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, QStringLiteral("async"));
    EXPECT_EQ(entries[0].message, QStringLiteral("first"));
    EXPECT_EQ(entries[0].stack, QString());
    EXPECT_EQ(entries[1].message, QStringLiteral("second"));
    EXPECT_EQ(entries[1].stack, QStringLiteral("at paint"));
}

TEST_F(ErrorLogTest, AFileOverItsLimitStartsAgainEmpty) {
    struct Row {
        qint64 size;
        bool emptied;
    };
    for (const Row row : {Row{errorLogLimitBytes + 1, true}, Row{errorLogLimitBytes, false}}) {
        SCOPED_TRACE(row.size);
        const QByteArray old(row.size, 'o');
        writeFile(errorLogPath(), old);
        runSync(appendErrorLog(QStringLiteral("async: new\n")));
        const QByteArray bytes = readFile(errorLogPath());
        EXPECT_EQ(bytes.startsWith(old), !row.emptied);
        const std::vector<LogEntry> entries =
            parseLog(QString::fromUtf8(row.emptied ? bytes : bytes.mid(old.size())));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, QStringLiteral("new"));
    }
}

TEST_F(ErrorLogTest, AFailedAppendIsSwallowed) {
    // error.log is a folder: nothing can be written, and nothing is thrown.
    ASSERT_TRUE(QDir().mkpath(errorLogPath()));
    EXPECT_NO_THROW(runSync(appendErrorLog(QStringLiteral("async: lost\n"))));
    // No data folder at all (its place is taken by a file).
    resetAppDataDirCache();
    const QTemporaryDir other;
    writeFile(QDir(other.path()).filePath(QStringLiteral("Velnor")), "file");
    const ScopedEnv blocked("LOCALAPPDATA", other.path());
    EXPECT_NO_THROW(runSync(appendErrorLog(QStringLiteral("async: lost\n"))));
}

TEST_F(ErrorLogTest, AReportedErrorIsCleanedLoggedAndOffered) {
    std::vector<CleanedError> offered;
    setErrorOfferHook([&](const CleanedError& e) { offered.push_back(e); });
    const QString message = QStringLiteral("token=SECRET ") + QString(4990, QLatin1Char('m'));
    const QString stack = QStringLiteral("#0 Bearer abc ") + QString(4990, QLatin1Char('s'));
    handleReportedError(QStringLiteral("async"), message, stack);
    handleReportedError(QStringLiteral("async"), message, stack);  // the same again
    handleReportedError(QStringLiteral("check"), QStringLiteral("no stack"), QString());
    waitForErrorLog();

    const QString cleanMessage =
        (QStringLiteral("token=<hidden> ") + QString(4990, 'm')).left(4000);
    const QString cleanStack =
        (QStringLiteral("#0 Bearer <hidden> ") + QString(4990, 's')).left(3000);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].message, cleanMessage);
    EXPECT_EQ(offered[0].stack, cleanStack);
    EXPECT_EQ(offered[2].kind, QStringLiteral("check"));
    EXPECT_EQ(offered[2].stack, QString());

    const std::vector<LogEntry> entries = parseLog(logText());
    ASSERT_EQ(entries.size(), 3u);  // logged every time
    EXPECT_EQ(entries[1].message, cleanMessage);
    EXPECT_EQ(entries[1].stack, cleanStack);
    EXPECT_EQ(entries[2].message, QStringLiteral("no stack"));
    EXPECT_FALSE(logText().contains(QStringLiteral("SECRET")));
}

TEST_F(ErrorLogTest, AnErrorWhileHandlingIsNotHandledAgain) {
    int offers = 0;
    setErrorOfferHook([&](const CleanedError&) {
        ++offers;
        handleReportedError(QStringLiteral("check"), QStringLiteral("inside"), QString());
        throw std::runtime_error("the offer failed");
    });
    EXPECT_NO_THROW(handleReportedError(QStringLiteral("async"), QStringLiteral("outside"), {}));
    waitForErrorLog();
    EXPECT_EQ(offers, 1);
    const std::vector<LogEntry> entries = parseLog(logText());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, QStringLiteral("outside"));
}

// The program's own application object in a process of its own, one scenario each.
TEST(ErrorCapture, UncaughtErrorsAreLoggedAndTheProgramGoesOn) {
    struct Row {
        const char* scenario;
        std::vector<std::pair<QString, QString>> entries;  // kind and message
        QStringList output;
    };
    const Row rows[] = {
        {"slot", {{"qt", "slot failed"}}, {"alive", "offered qt on the ui thread"}},
        {"other", {{"qt", "unknown exception"}}, {"alive"}},
        {"twice", {{"qt", "slot failed"}, {"qt", "slot failed"}}, {"alive"}},
        {"async", {{"async", "task failed"}}, {"offered async on the ui thread"}},
        {"check", {{"check", ""}}, {"offered check on the ui thread"}},
        // A failure the user was told of: logged, never offered.
        {"logged", {{"file", "/tmp/x/out.pdf: No such file or directory"}}, {}},
        {"screen",
         {{"qt", "screen failed"}},
         {QString::fromUtf16(u"shown حدث خطأ غير متوقع. أعد فتح الشاشة.")}},
#ifdef Q_OS_UNIX
        // On a disk that runs full an entry that does not fit is not kept in part, and the
        // next one that fits starts an entry of its own.
        {"full", {{"async", "before"}, {"async", "after"}}, {"left as it was"}},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        const QTemporaryDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), data.path());
        // An exception that crosses the toolkit's frames skips their clean-up by design.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/error_capture_child"),
                    {QString::fromUtf8(row.scenario)});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
        // The framework's errors reach the debug output first, as before the hooks.
        for (const auto& [kind, message] : row.entries) {
            if (kind == QLatin1String("qt") && row.scenario != std::string_view("screen")) {
                EXPECT_TRUE(errors.contains(kind + QStringLiteral(" : ") + message))
                    << errors.toStdString();
            }
        }
        EXPECT_TRUE(output.endsWith(QStringLiteral("done\n"))) << output.toStdString();
        for (const QString& line : row.output) {
            EXPECT_TRUE(output.contains(line)) << output.toStdString();
        }
        if (row.scenario == std::string_view("logged")) {
            EXPECT_FALSE(output.contains(QStringLiteral("offered"))) << output.toStdString();
        }
        const QString log = QString::fromUtf8(
            readFile(QDir(data.path()).filePath(QStringLiteral("Velnor/error.log"))));
        const std::vector<LogEntry> entries = parseLog(log);
        ASSERT_EQ(entries.size(), row.entries.size()) << log.toStdString();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].kind, row.entries[i].first);
            if (row.entries[i].first == QLatin1String("check")) {
                EXPECT_TRUE(
                    entries[i].message.startsWith(QStringLiteral("check failed: 1 + 1 == 3 (")))
                    << entries[i].message.toStdString();
            } else {
                EXPECT_EQ(entries[i].message, row.entries[i].second);
            }
        }
    }
}

}  // namespace
}  // namespace velnor
