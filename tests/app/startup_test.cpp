/*
 * Checks what happens when the program starts: the install-marker check, and the Startup sequence
 * that runs it and then shows the root window. The check compares a marker file beside the program
 * with the marker kept in the secret store; a new one deletes the cloud tokens and is then stored,
 * so the sign-out happens once per marker. Two start-up tests need a process of their own, so they
 * run this same test program as a child with an environment flag and a filter naming one test.
 */
#include "app/startup.h"
#include "app/install_marker.h"
#include "base/translation.h"
#include "store/app_data_dir.h"

#include "support/http_test_server.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/work_left.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;
using test::writeFile;

const QString kMarkerEntry = QString::fromUtf16(secure_entries::installMarkerSeen);
const QString kGoogle = QString::fromUtf16(secure_entries::tokensGoogle);
const QString kMicrosoft = QString::fromUtf16(secure_entries::tokensMicrosoft);

// An installation folder and the real secret store, under a service of this test process.
class InstallMarkerTest : public ::testing::Test {
protected:
    // The secret store is a real one whose entries outlast a test. Starting with both tokens and
    // no seen marker means that a token missing later was deleted by the check.
    void SetUp() override {
        runSync(storage_.remove(kMarkerEntry));
        runSync(storage_.write(kGoogle, QStringLiteral("{\"accessToken\":\"g\"}")));
        runSync(storage_.write(kMicrosoft, QStringLiteral("{\"accessToken\":\"m\"}")));
    }
    void TearDown() override {
        for (const QString& key : {kMarkerEntry, kGoogle, kMicrosoft}) {
            runSync(storage_.remove(key));
        }
    }

    void putMarker(const QByteArray& bytes) {
        writeFile(QDir(exeDir_.path()).filePath(QStringLiteral("install_marker.txt")), bytes);
    }
    // The sign-out step is passed in as a function, so other tests can watch it or make it fail.
    void check() { runSync(runInstallMarkerCheck(exeDir_.path(), storage_, resetCloudTokens)); }
    // Kept and gone each ask for both tokens, so neither is the opposite of the other: with a
    // single token left, both are false.
    bool tokensKept() {
        return runSync(storage_.read(kGoogle)).has_value() &&
               runSync(storage_.read(kMicrosoft)).has_value();
    }
    bool tokensGone() {
        return !runSync(storage_.read(kGoogle)) && !runSync(storage_.read(kMicrosoft));
    }
    std::optional<QString> seenMarker() { return runSync(storage_.read(kMarkerEntry)); }

    QTemporaryDir exeDir_;
    SecureStorage storage_{test::testSecureStorageService()};
};

TEST_F(InstallMarkerTest, NoMarkerOrABlankOneChangesNothing) {
    check();
    EXPECT_TRUE(tokensKept());
    EXPECT_EQ(seenMarker(), std::nullopt);

    // Trimming leaves nothing of this text, and an empty marker is treated like a missing file: no
    // sign-out and nothing stored.
    putMarker(" \n\t\r\n ");
    check();
    EXPECT_TRUE(tokensKept());
    EXPECT_EQ(seenMarker(), std::nullopt);
}

TEST_F(InstallMarkerTest, ANewMarkerSignsOutOnceAndIsStoredTrimmed) {
    putMarker("  build-2026-12-15\r\n");
    check();
    EXPECT_TRUE(tokensGone());
    EXPECT_EQ(seenMarker(), QStringLiteral("build-2026-12-15"));

    // Signed in again; the next start with the same marker keeps the tokens.
    runSync(storage_.write(kGoogle, QStringLiteral("{\"accessToken\":\"g2\"}")));
    runSync(storage_.write(kMicrosoft, QStringLiteral("{\"accessToken\":\"m2\"}")));
    // The file still holds the spaces and line end, but its trimmed text equals the stored marker,
    // so this check leaves the new tokens alone.
    check();
    EXPECT_TRUE(tokensKept());
}

TEST_F(InstallMarkerTest, AChangedMarkerDeletesTheTokensBeforeStoringTheMarker) {
    runSync(storage_.write(kMarkerEntry, QStringLiteral("old-install")));
    putMarker("new-install");
    std::optional<QString> markerDuringReset;
    // The replaced step reads the stored marker right after deleting the tokens. It must still be
    // the old one: if the program stopped between the two steps, the next start would sign out
    // again, whereas a marker stored first would leave the tokens in place. The lambda captures by
    // reference, which holds because runSync finishes the task before this statement ends.
    runSync(
        runInstallMarkerCheck(exeDir_.path(), storage_, [&](const SecretStore& s) -> QCoro::Task<> {
            co_await resetCloudTokens(s);
            markerDuringReset = co_await s.read(kMarkerEntry);
        }));
    EXPECT_EQ(markerDuringReset, QStringLiteral("old-install"));
    EXPECT_TRUE(tokensGone());
    EXPECT_EQ(seenMarker(), QStringLiteral("new-install"));
}

TEST_F(InstallMarkerTest, AFailedSignOutLeavesTheMarkerForTheNextStart) {
    putMarker("new-install");
    EXPECT_NO_THROW(runSync(
        runInstallMarkerCheck(exeDir_.path(), storage_, [](const SecretStore&) -> QCoro::Task<> {
            throw SecureStorageError(QStringLiteral("locked"));
            // This line is not reached, but it makes the lambda a coroutine, so the error is
            // raised when the task is awaited and not when the lambda is called.
            co_return;
        })));
    // The check swallows the error but stores no marker, so the next start still sees a new one
    // and tries the sign-out again.
    EXPECT_EQ(seenMarker(), std::nullopt);
    EXPECT_TRUE(tokensKept());
}

TEST_F(InstallMarkerTest, AMarkerThatIsNotUtf8IsIgnored) {
    // The length is given because of the zero byte, at which a plain C string would end. The byte
    // 0xFF never occurs in UTF-8, so decoding has to fail.
    putMarker(QByteArray("\xFF\xFE\x00m", 4));
    check();
    EXPECT_TRUE(tokensKept());
    EXPECT_EQ(seenMarker(), std::nullopt);
}

TEST(Startup, RunsTheSequenceAndShowsTheTitledRootWindow) {
    QTemporaryDir exeDir;
    writeFile(QDir(exeDir.path()).filePath(QStringLiteral("install_marker.txt")), "m1");
    // The test opens the same service as Startup, so it can read the marker that the sequence
    // stored and remove it afterwards.
    const SecureStorage storage(test::testSecureStorageService());
    Startup startup(StartupConfig{exeDir.path(), storage.service()});
    EXPECT_EQ(startup.root(), nullptr);

    runSync(startup.run());
    ASSERT_NE(startup.root(), nullptr);
    EXPECT_TRUE(startup.root()->isVisible());
    EXPECT_EQ(startup.root()->windowTitle(), QStringLiteral("فيلنور"));
    EXPECT_EQ(startup.root()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(runSync(storage.read(kMarkerEntry)), QStringLiteral("m1"));
    runSync(storage.remove(kMarkerEntry));
}

TEST(Startup, TheFirstWindowIsInTheStoredLanguage) {
    QTemporaryDir data;
    test::ScopedEnv localAppData("LOCALAPPDATA", data.path());
    // The folder may have been cached by an earlier start, so it is dropped after LOCALAPPDATA
    // changes and before the language file is read.
    resetAppDataDirCache();
    writeFile(data.path() + QStringLiteral("/Velnor/lang.json"), "{\"lang\":\"en\"}");
    QTemporaryDir exeDir;
    Startup startup(StartupConfig{exeDir.path(), test::testSecureStorageService()});
    runSync(startup.run());
    ASSERT_NE(startup.root(), nullptr);
    EXPECT_EQ(startup.root()->windowTitle(), QStringLiteral("Velnor"));
    EXPECT_EQ(startup.root()->layoutDirection(), Qt::LeftToRight);

    // The open window has to follow a language change without a restart. This also leaves the
    // process in Arabic, which other tests expect.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(startup.root()->windowTitle(), QStringLiteral("فيلنور"));
    EXPECT_EQ(startup.root()->layoutDirection(), Qt::RightToLeft);
    resetAppDataDirCache();
}

// Runs in a child process started by the test below, with no session bus at all.
TEST(StartupChild, StartsWithoutSecureStorage) {
    if (!qEnvironmentVariableIsSet("VELNOR_TEST_CHILD_NO_DBUS")) {
        GTEST_SKIP() << "only in the child process";
    }
    QTemporaryDir exeDir;
    // The marker gives the check a reason to use the secret store, so the start really meets the
    // failing storage.
    writeFile(QDir(exeDir.path()).filePath(QStringLiteral("install_marker.txt")), "m1");
    Startup startup(StartupConfig{exeDir.path(), test::testSecureStorageService()});
    runSync(startup.run());
    ASSERT_NE(startup.root(), nullptr);
    EXPECT_TRUE(startup.root()->isVisible());
    // Secure storage's failures go to the error log, whose writes end before the test does.
    test::finishPoolWork();
}

// Runs in a child process started by the test below: a fresh process, so its notice timer has
// not been started by an earlier start-up in this one.
TEST(StartupChild, TheFirstVersionCheckReachesTheConfiguredSite) {
    if (!qEnvironmentVariableIsSet("VELNOR_TEST_CHILD_FRESH")) {
        GTEST_SKIP() << "only in the child process";
    }
    test::HttpTestServer site;
    site.route(QStringLiteral("/minversion.json"),
               {.body = "{\"velnor\":\"1.0.0\"}", .contentType = "application/json"});
    QTemporaryDir data;
    test::ScopedEnv localAppData("LOCALAPPDATA", data.path());
    resetAppDataDirCache();
    // The server's address is known only once it is up, so the file is written here, before run()
    // starts the version check.
    writeFile(data.path() + QStringLiteral("/Velnor/endpoints.json"),
              QStringLiteral("{\"site\":\"%1\"}").arg(site.url()).toUtf8());
    QTemporaryDir exeDir;
    Startup startup(StartupConfig{exeDir.path(), test::testSecureStorageService()});
    runSync(startup.run());
    // The request may arrive after run() has returned, so the test waits for it. What is done with
    // the answer is not checked.
    test::runUntil(
        [&site] { return site.requests().contains(QStringLiteral("/minversion.json")); });
    resetAppDataDirCache();
}

// Runs `filter` in a child process of this test program with `flag` set in its environment
// and `extra` on top; the one test it selects must pass there.
void expectChildPasses(const char* flag, const QString& filter,
                       const QList<std::pair<QString, QString>>& extra = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(flag), QStringLiteral("1"));
    // These go in after the flag and the inherited variables, so a name given here replaces an
    // inherited value.
    for (const auto& [name, value] : extra) {
        env.insert(name, value);
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--gtest_filter=") + filter});
    // A failed ASSERT_TRUE leaves this function only, not the calling test. A child still running
    // then is killed when the QProcess is destroyed.
    ASSERT_TRUE(child.waitForFinished(3 * test::kHangGuardMs));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, because a filter that matches nothing and a skipped test
    // also end with 0. The passed count must be one, and nothing may be reported as skipped.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

TEST(Startup, GoesOnWhenSecureStorageIsUnavailable) {
    // The inherited bus address is replaced by a socket path that does not exist, so connecting to
    // the session bus fails in the child.
    expectChildPasses("VELNOR_TEST_CHILD_NO_DBUS",
                      QStringLiteral("StartupChild.StartsWithoutSecureStorage"),
                      {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                        QStringLiteral("unix:path=/nonexistent/velnor-test-bus")}});
}

TEST(Startup, ChecksTheMinimumVersionOnTheConfiguredSiteDuringStartUp) {
    // The filter has to match the child test's name exactly; after a rename it would select no
    // test and the passed count would fail.
    expectChildPasses("VELNOR_TEST_CHILD_FRESH",
                      QStringLiteral("StartupChild.TheFirstVersionCheckReachesTheConfiguredSite"));
}

}  // namespace
}  // namespace velnor
