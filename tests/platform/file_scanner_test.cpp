#include "platform/file_scanner.h"

#include "fake_programs.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::CountingRunner;
using test::readFile;
using test::writeFakeProgram;
using test::writeFile;

// Prints what it is told to, records its arguments one a line, exits with the code given.
const QByteArray kFakeDefender =
    "printf '%s\\n' \"$@\" > \"$0.args\"\n"
    "cat \"$0.out\" 2>/dev/null\n"
    "cat \"$0.err\" >&2 2>/dev/null\n"
    "exit $(cat \"$0.code\")\n";

class DefenderScannerTest : public ::testing::Test {
protected:
    QString platformFolder() const {
        return root.filePath("ProgramData/Microsoft/Windows Defender/Platform");
    }
    QString programFilesScanner() const {
        return root.filePath("Program Files/Windows Defender/MpCmdRun.exe");
    }
    QString addVersion(const QString& version) {
        const QString path = QDir(platformFolder()).filePath(version + "/MpCmdRun.exe");
        writeFakeProgram(path, kFakeDefender);
        writeFile(path + ".code", "0");
        return path;
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert("ProgramData", root.filePath("ProgramData"));
        env.insert("ProgramFiles", root.filePath("Program Files"));
        return env;
    }
    DefenderScanner scanner(std::chrono::milliseconds limit = kScanTimeLimit) {
        return DefenderScanner(environment(), counting.runner(), limit);
    }

    QTemporaryDir root;
    QString file = root.filePath("private copy/picture one.png");
    CountingRunner counting{processRunner(qtTimerSource())};
};

TEST_F(DefenderScannerTest, ExitCodeAndTextDecideTheVerdict) {
    const QString program = addVersion("4.18.1.1");
    writeFile(file, "bytes");
    const struct {
        const char* code;
        QByteArray out;
        QByteArray err;
        ScanVerdict verdict;
    } cases[] = {
        {"2", "Scanning...\nFound 1 threats.\n", "", ScanVerdict::Blocked},
        {"2", "Scan failed: 0x80508023\n", "", ScanVerdict::Allowed},
        {"2", "", "Error: the scan did not finish", ScanVerdict::Allowed},
        {"2", "FOUND 2   THREATS", "error", ScanVerdict::Blocked},
        {"2", "something else", "", ScanVerdict::Blocked},
        {"2", "Found 0 threats", "", ScanVerdict::Blocked},
        {"2", "0x8050802", "", ScanVerdict::Blocked},  // seven digits are needed
        {"0", "Found 1 threats", "", ScanVerdict::Allowed},
        {"1", "Found 3 threats", "", ScanVerdict::Allowed},
    };
    for (const auto& c : cases) {
        writeFile(program + ".code", c.code);
        writeFile(program + ".out", c.out);
        writeFile(program + ".err", c.err);
        DefenderScanner s = scanner();
        EXPECT_EQ(test::runSync(s.scan(file)), c.verdict) << c.code << " " << c.out.toStdString();
        EXPECT_EQ(readFile(program + ".args"),
                  "-Scan\n-ScanType\n3\n-File\n" + file.toUtf8() + "\n-DisableRemediation\n");
    }
}

TEST_F(DefenderScannerTest, LooksUpVersionFoldersInDescendingTextOrderThenProgramFiles) {
    const QString v9 = addVersion("4.18.9.1");
    addVersion("4.18.10.1");
    QDir().mkpath(QDir(platformFolder()).filePath("5.0.0.0"));  // no program inside
    writeFile(QDir(platformFolder()).filePath("9.9.9.9"), "a file, not a folder");
    writeFakeProgram(programFilesScanner(), kFakeDefender);
    EXPECT_EQ(scanner().findDefenderScanner(), v9);

    QFile::remove(v9);
    EXPECT_EQ(scanner().findDefenderScanner(),
              QDir(platformFolder()).filePath("4.18.10.1/MpCmdRun.exe"));

    QDir(platformFolder()).removeRecursively();
    EXPECT_EQ(scanner().findDefenderScanner(), programFilesScanner());

    QProcessEnvironment unset;
    unset.insert("ProgramData", "");
    EXPECT_EQ(DefenderScanner(unset, counting.runner()).findDefenderScanner(), std::nullopt);
}

TEST_F(DefenderScannerTest, WithoutAScannerAllowsAndKeepsThatAnswerForTheRun) {
    writeFile(file, "bytes");
    DefenderScanner s = scanner();
    EXPECT_EQ(test::runSync(s.scan(file)), ScanVerdict::Allowed);

    const QString late = addVersion("4.18.1.1");
    writeFile(late + ".code", "2");
    writeFile(late + ".out", "Found 1 threats");
    EXPECT_EQ(test::runSync(s.scan(file)), ScanVerdict::Allowed);
    EXPECT_EQ(*counting.starts, 0);
    EXPECT_EQ(s.findDefenderScanner(), std::nullopt);
}

TEST_F(DefenderScannerTest, AScannerPastTheTimeLimitIsEndedAndTheFileAllowed) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    const QString program = addVersion("4.18.1.1");
    writeFakeProgram(program, "echo $$ > \"$0.pid\"\nexec sleep 300\n");
    writeFile(file, "bytes");
    DefenderScanner s(environment(), processRunner(timers), 5s);

    QCoro::Task<ScanVerdict> scanning = s.scan(file);
    test::waitForFile(program + ".pid");
    timers.advance(5s);
    EXPECT_EQ(test::runSync(std::move(scanning)), ScanVerdict::Allowed);
    EXPECT_TRUE(test::processGone(readFile(program + ".pid").trimmed().toLongLong()));
}

// ClamAV's test file, put together here so no scanner quarantines the sources.
QByteArray eicar() {
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR") +
           QByteArray("-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
}

// Debian puts the daemon in /usr/sbin, which a user's PATH may lack.
std::optional<QString> clamdProgram() {
    if (std::optional<QString> onPath = findProgram("clamd")) {
        return onPath;
    }
    return findProgram("/usr/sbin/clamd");
}

TEST(FileScanner, ThisSystemsScannerIsClamAv) {
    EXPECT_NE(dynamic_cast<ClamAvScanner*>(systemFileScanner(qtTimerSource()).get()), nullptr);
}

// The daemon answers its ping only after the scanner has gone; the scan still asks it about
// the file, and its verdict stands.
TEST(ClamAvScannerGone, AScanGoesOnFromTheDaemonsAnswerWhenTheScannerIsGone) {
    QTemporaryDir root;
    const QString clamdscan = root.filePath("bin/clamdscan");
    writeFakeProgram(clamdscan,
                     "for a in \"$@\"; do [ \"$a\" = --ping ] && ping=1; done\n"
                     "if [ -n \"$ping\" ]; then\n" +
                         test::kHeldUntilLetGo +
                         "exit 0\nfi\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
    ClamAvScanner::Settings settings;
    settings.clamdscan = clamdscan;
    settings.clamscan = root.filePath("no/clamscan");
    settings.clamdConfig = root.filePath("clamd.conf");
    auto scanner = std::make_unique<ClamAvScanner>(settings, processRunner(qtTimerSource()));
    QCoro::Task<ScanVerdict> scanning = scanner->scan(root.filePath("upload.bin"));
    test::waitForFile(clamdscan + ".started");
    scanner.reset();
    test::letGo(clamdscan);
    EXPECT_EQ(test::runSync(std::move(scanning)), ScanVerdict::Blocked);
    const QList<QByteArray> arguments = readFile(clamdscan + ".args").split('\n');
    EXPECT_TRUE(arguments.contains("--config-file=" + settings.clamdConfig.toUtf8()));
    EXPECT_TRUE(arguments.contains("--fdpass"));
}

class ClamAvScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!findProgram("clamscan") || !clamdProgram()) {
            FAIL() << "missing ClamAV: scripts/setup installs clamav, clamdscan and clamav-daemon";
        }
        writeFile(infected, eicar());
        writeFile(clean, "nothing to see here");
        // A database of one signature: the MD5 and size of the test file.
        const QByteArray md5 = QCryptographicHash::hash(eicar(), QCryptographicHash::Md5).toHex();
        writeFile(database.filePath("velnor.hdb"),
                  md5 + ":" + QByteArray::number(eicar().size()) + ":Velnor.Test.Signature\n");
        QDir().mkpath(root.filePath("empty db"));
        writeFile(clamdConfig, "LocalSocket " + root.filePath("clamd.sock").toUtf8() +
                                   "\nDatabaseDirectory " + database.path().toUtf8() +
                                   "\nForeground yes\n");
    }

    ClamAvScanner::Settings settings(const QString& databaseFolder) const {
        ClamAvScanner::Settings s;
        s.databaseFolder = databaseFolder;
        s.clamdConfig = clamdConfig;
        return s;
    }

    QTemporaryDir root;
    QDir database{root.filePath("db")};
    QString clamdConfig = root.filePath("clamd.conf");
    QString infected = root.filePath("copy of upload.bin");
    QString clean = root.filePath("clean.txt");
};

TEST_F(ClamAvScannerTest, ClamscanBlocksOnlyAFoundSignature) {
    const struct {
        QString databaseFolder;
        QString file;
        ScanVerdict verdict;
    } cases[] = {
        {database.path(), infected, ScanVerdict::Blocked},
        {database.path(), clean, ScanVerdict::Allowed},
        // No signatures at all: clamscan fails, and the scan fails open.
        {root.filePath("empty db"), infected, ScanVerdict::Allowed},
        {root.filePath("no such folder"), infected, ScanVerdict::Allowed},
    };
    for (const auto& c : cases) {
        ClamAvScanner scanner(settings(c.databaseFolder), processRunner(qtTimerSource()));
        EXPECT_EQ(test::runSync(scanner.scan(c.file)), c.verdict)
            << c.databaseFolder.toStdString() << " " << c.file.toStdString();
    }
}

TEST_F(ClamAvScannerTest, MissingProgramsAllowWithoutStartingAnything) {
    ClamAvScanner::Settings s = settings(database.path());
    s.clamscan = root.filePath("no/clamscan");
    s.clamdscan = root.filePath("no/clamdscan");
    CountingRunner counting{processRunner(qtTimerSource())};
    ClamAvScanner scanner(s, counting.runner());
    EXPECT_EQ(test::runSync(scanner.scan(infected)), ScanVerdict::Allowed);
    EXPECT_EQ(*counting.starts, 0);
}

TEST_F(ClamAvScannerTest, UsesTheDaemonWhileItAnswersAndClamscanOnceItStopped) {
    // A stand-in clamscan that only records that it ran: a block then comes from clamd.
    const QString fakeClamscan = root.filePath("fake/clamscan");
    writeFakeProgram(fakeClamscan, "echo ran >> \"$0.runs\"\nexit 1\n");
    ClamAvScanner::Settings s = settings(database.path());
    s.clamscan = fakeClamscan;

    QProcess clamd;
    const QStringList arguments{"--config-file=" + clamdConfig};
    clamd.start(clamdProgram().value_or(QString()), arguments);
    ASSERT_TRUE(clamd.waitForStarted());
    test::waitUntil([&] {
        return QFileInfo::exists(root.filePath("clamd.sock")) ||
               clamd.state() == QProcess::NotRunning;
    });
    ASSERT_EQ(clamd.state(), QProcess::Running) << clamd.readAll().toStdString();

    ClamAvScanner scanner(s, processRunner(qtTimerSource()));
    EXPECT_EQ(test::runSync(scanner.scan(infected)), ScanVerdict::Blocked);
    EXPECT_EQ(test::runSync(scanner.scan(clean)), ScanVerdict::Allowed);
    EXPECT_FALSE(QFileInfo::exists(fakeClamscan + ".runs"));

    ::kill(static_cast<pid_t>(clamd.processId()), SIGTERM);
    ASSERT_TRUE(clamd.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(test::runSync(scanner.scan(clean)), ScanVerdict::Blocked);
    EXPECT_EQ(readFile(fakeClamscan + ".runs"), "ran\n");
}

}  // namespace
}  // namespace velnor
