/*
 * Checks the conversion of office documents to PDF through two converters, one driving PowerShell
 * and one driving LibreOffice, mostly against shell scripts that stand in for the real programs. A
 * test writes a source file, runs convertOfficeToPdf to its end with runSync, then looks at the
 * returned path, at what the script recorded beside itself and at the folders left in the
 * temporary directory. A successful conversion hands its folder to the caller, who removes it with
 * cleanupOfficeTemp; a conversion that gives nothing must have removed the folder itself. Time
 * limits run on a clock the test steps. The last tests run the installed LibreOffice on fixture
 * documents.
 */
#include "platform/office_converter.h"

#include "fake_programs.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::CountingRunner;
using test::readFile;
using test::writeFakeProgram;
using test::writeFile;

// Each test gets a temporary folder of its own, to see what a conversion leaves there.
class OfficeTest : public ::testing::Test {
protected:
    // Lists by name prefix, so other entries in the temporary directory do not count. An empty
    // list means that each conversion so far has had its folder removed.
    QStringList leftFolders() const {
        return QDir(temp.path()).entryList({"velnor_office_*"}, QDir::Dirs | QDir::Hidden);
    }

    // Must stay declared before tmpdir, whose initializer reads this folder's path; members are
    // built in the order they are declared.
    QTemporaryDir temp;
    test::ScopedEnv tmpdir{"TMPDIR", temp.path()};
    QTemporaryDir files;
};

// The two halves differ in the folder's name: one made by createOfficeTempDir goes with all its
// contents, while in a folder of another name only the PDF goes and its neighbour stays.
TEST(OfficeTemp, CleanupRemovesOnlyOurFolders) {
    const std::optional<QString> folder = createOfficeTempDir();
    ASSERT_TRUE(folder);
    EXPECT_EQ(QFileInfo(*folder).absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_TRUE(QFileInfo(*folder).fileName().startsWith("velnor_office_"));
    writeFile(QDir(*folder).filePath("profile/user/x.xcu"), "x");
    writeFile(QDir(*folder).filePath("converted.pdf"), "%PDF");
    // The caller passes the PDF's path, never the folder's, because that path is all a conversion
    // returns.
    cleanupOfficeTemp(QDir(*folder).filePath("converted.pdf"));
    EXPECT_FALSE(QFileInfo::exists(*folder));

    QTemporaryDir other;
    const QString pdf = other.filePath("converted.pdf");
    writeFile(pdf, "%PDF");
    writeFile(other.filePath("keep.txt"), "kept");
    cleanupOfficeTemp(pdf);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(QFileInfo::exists(other.filePath("keep.txt")));
    // Nothing exists at this path, not even its folder; the call only has to return.
    cleanupOfficeTemp(other.filePath("never there/converted.pdf"));
}

// Stands in for powershell.exe: records its arguments (NUL-separated) and the three
// variables, then does what the test put beside it.
const QByteArray kFakePowerShell =
    "printf '%s\\0' \"$@\" > \"$0.args\"\n"
    "printf '%s' \"$VELNOR_IN\" > \"$0.in\"\n"
    "printf '%s' \"$VELNOR_OUT\" > \"$0.out\"\n"
    "printf '%s' \"$VELNOR_EXT\" > \"$0.ext\"\n"
    "printf '%s' \"$VELNOR_KEEP\" > \"$0.keep\"\n"
    ". \"$0.then\"\n";

class PowerShellConverterTest : public OfficeTest {
protected:
    void SetUp() override { writeFakeProgram(program, kFakePowerShell); }

    PowerShellOfficeConverter converter(ChildRunner runner) const {
        QProcessEnvironment env;
        env.insert("SystemRoot", files.filePath("Windows"));
        env.insert("VELNOR_KEEP", "inherited");
        env.insert("PATH", qEnvironmentVariable("PATH"));
        return PowerShellOfficeConverter(env, std::move(runner));
    }

    QString program = files.filePath("Windows/System32/WindowsPowerShell/v1.0/powershell.exe");
};

TEST_F(PowerShellConverterTest, PathsTravelOnlyInTheEnvironment) {
    // Spaces, both kinds of quote, Arabic letters and an upper-case extension in one name: each
    // would show up as a difference if the path went through a command line or lost its encoding.
    // The extension must still arrive as "docx".
    const QString source = files.filePath("a folder/it's \"quoted\" ملف عربي.DOCX");
    writeFile(source, "document");
    // The doubled percent sign is for printf, which writes it as one, so the file begins with
    // "%PDF".
    writeFile(program + ".then", "printf '%%PDF-1.4 fake' > \"$VELNOR_OUT\"\nexit 0\n");
    const std::optional<QString> pdf =
        test::runSync(converter(processRunner(qtTimerSource())).convertOfficeToPdf(source));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(QFileInfo(*pdf).fileName(), "converted.pdf");
    EXPECT_EQ(readFile(*pdf), "%PDF-1.4 fake");
    EXPECT_EQ(QString::fromUtf8(readFile(program + ".in")), source);
    EXPECT_EQ(QString::fromUtf8(readFile(program + ".out")), *pdf);
    EXPECT_EQ(readFile(program + ".ext"), "docx");
    EXPECT_EQ(readFile(program + ".keep"), "inherited");
    // The script ends every argument with a NUL, the last one too, so the split yields an empty
    // extra item: "a\0b\0" becomes "a", "b" and "". That item is dropped before the comparison.
    QList<QByteArray> arguments = readFile(program + ".args").split('\0');
    arguments.removeLast();
    const QList<QByteArray> expected{
        "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
        "Bypass",     "-Command",        PowerShellOfficeConverter::script().toUtf8()};
    EXPECT_EQ(arguments, expected);
    // On success the folder stays, since the PDF is inside it, until the caller cleans up.
    EXPECT_EQ(leftFolders().size(), 1);
    cleanupOfficeTemp(*pdf);
    EXPECT_TRUE(leftFolders().isEmpty());
}

// The first and last cases do write a PDF, so a file with content is not enough: the child must
// also exit normally with code 0. The middle two exit with 0, so the code is not enough either.
TEST_F(PowerShellConverterTest, EveryOtherOutcomeGivesNothingAndLeavesNoFolder) {
    const QString source = files.filePath("sheet.xlsx");
    writeFile(source, "sheet");
    const struct {
        const char* name;
        QByteArray then;
    } cases[] = {
        {"non-zero exit", "printf '%%PDF' > \"$VELNOR_OUT\"\nexit 1\n"},
        {"empty output", ": > \"$VELNOR_OUT\"\nexit 0\n"},
        {"missing output", "exit 0\n"},
        {"killed by a signal", "printf '%%PDF' > \"$VELNOR_OUT\"\nkill -9 $$\n"},
    };
    for (const auto& c : cases) {
        writeFile(program + ".then", c.then);
        EXPECT_EQ(
            test::runSync(converter(processRunner(qtTimerSource())).convertOfficeToPdf(source)),
            std::nullopt)
            << c.name;
        EXPECT_TRUE(leftFolders().isEmpty()) << c.name;
    }

    // Without the execute permission the program is present but cannot be started, which is a
    // different path from a child that starts and fails.
    QFile::setPermissions(program, QFileDevice::ReadOwner);  // cannot start
    EXPECT_EQ(test::runSync(converter(processRunner(qtTimerSource())).convertOfficeToPdf(source)),
              std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

// Only the last suffix counts, so "archive.docx.zip" is refused although it contains a known one.
TEST_F(PowerShellConverterTest, AnUnknownExtensionOrNoSystemRootStartsNothing) {
    CountingRunner counting{processRunner(qtTimerSource())};
    for (const char* name : {"notes.txt", "archive.docx.zip", "no extension"}) {
        const QString source = files.filePath(name);
        writeFile(source, "x");
        EXPECT_EQ(test::runSync(converter(counting.runner()).convertOfficeToPdf(source)),
                  std::nullopt);
    }
    // The extension is a known one here, so the empty environment is the only ground for refusing.
    PowerShellOfficeConverter noRoot(QProcessEnvironment(), counting.runner());
    writeFile(files.filePath("a.doc"), "x");
    EXPECT_EQ(test::runSync(noRoot.convertOfficeToPdf(files.filePath("a.doc"))), std::nullopt);
    // Both converters were given runners from the same counter, so this one number covers all four
    // attempts.
    EXPECT_EQ(*counting.starts, 0);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST(OfficeConverter, ThisSystemsConverterIsLibreOffice) {
    EXPECT_NE(dynamic_cast<LibreOfficeConverter*>(systemOfficeConverter(qtTimerSource()).get()),
              nullptr);
}

// Cuts the script at each creation of an Office application and checks the order of the steps
// inside each piece.
TEST(PowerShellScript, ForbidsMacrosBeforeEachOpenAndQuitsInAFinally) {
    const QString script = PowerShellOfficeConverter::script();
    // The whole script travels as a single -Command argument, and without double quotes in it
    // there are none to escape.
    EXPECT_FALSE(script.contains(u'"'));
    const QStringList blocks = script.split("New-Object -ComObject");
    // Three applications make four pieces; the first is what precedes any of them, so the loop
    // starts at 1.
    ASSERT_EQ(blocks.size(), 4);
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        const QString& block = blocks[i];
        const qsizetype security = block.indexOf("$app.AutomationSecurity = 3");
        const qsizetype open = block.indexOf(".Open(");
        const qsizetype finally = block.indexOf("} finally {");
        const qsizetype quit = block.indexOf("$app.Quit(");
        // indexOf gives -1 for a missing text. With this first position at least 0 and each later
        // one strictly greater, the chain also proves that all four texts were found.
        EXPECT_GE(security, 0) << i;
        EXPECT_LT(security, open) << i;
        EXPECT_LT(open, finally) << i;
        EXPECT_LT(finally, quit) << i;
        // The positions above are those of the first match only, so a second open in the same
        // piece would escape them.
        EXPECT_EQ(block.count(".Open("), 1) << i;
    }
    // Has to come first: it turns the errors of all later commands into ones that end the script,
    // where PowerShell would otherwise carry on after many of them.
    EXPECT_TRUE(script.startsWith("$ErrorActionPreference = 'Stop'\n"));
}

// Stands in for soffice: records its arguments, writes the PDF named after the source into
// --outdir, as LibreOffice does, and exits with the code beside it.
const QByteArray kFakeSoffice =
    "printf '%s\\0' \"$@\" > \"$0.args\"\n"
    "prev=''; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; "
    "last=\"$a\"; done\n"
    "base=$(basename \"$last\"); base=\"${base%.*}\"\n"
    "cp \"$(dirname \"$out\")/$(basename \"$out\")/profile/user/registrymodifications.xcu\" "
    "\"$0.xcu\"\n"
    "printf '%%PDF-1.4 fake' > \"$out/$base.pdf\"\n";

class LibreOfficeFakeTest : public OfficeTest {
protected:
    QString soffice = files.filePath("bin/soffice");
};

TEST_F(LibreOfficeFakeTest, RunsHeadlessWithAPrivateProfileAndRenamesTheOutput) {
    writeFakeProgram(soffice, kFakeSoffice);
    // Two dots in the name: the output is called after the source without its last suffix only,
    // "my deck.v2.pdf", and that is the file the converter has to find and rename.
    const QString source = files.filePath("my deck.v2.pptx");
    writeFile(source, "deck");
    LibreOfficeConverter converter(soffice, processRunner(qtTimerSource()));
    const std::optional<QString> pdf = test::runSync(converter.convertOfficeToPdf(source));
    ASSERT_TRUE(pdf);
    const QDir folder = QFileInfo(*pdf).absoluteDir();
    EXPECT_EQ(QFileInfo(*pdf).fileName(), "converted.pdf");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("my deck.v2.pdf")));

    QList<QByteArray> arguments = readFile(soffice + ".args").split('\0');
    arguments.removeLast();
    ASSERT_EQ(arguments.size(), 9);
    // The profile's URL differs from run to run, so the list below takes this argument as it came,
    // and it is checked on its own by turning it back into a local path.
    const QByteArray profileUrl = arguments[3].mid(QByteArray("-env:UserInstallation=").size());
    const QList<QByteArray> expected{"--headless", "--norestore",          "--nolockcheck",
                                     arguments[3], "--convert-to",         "pdf",
                                     "--outdir",   folder.path().toUtf8(), source.toUtf8()};
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(QUrl(QString::fromUtf8(profileUrl)).toLocalFile(), folder.filePath("profile"));
    EXPECT_EQ(readFile(soffice + ".xcu"), LibreOfficeConverter::macroSettings());
    cleanupOfficeTemp(*pdf);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(LibreOfficeFakeTest, ATimeLimitEndsTheWholeProcessGroupAndRemovesTheFolder) {
    // The child starts a child of its own, as soffice starts soffice.bin.
    const QString pids = files.filePath("pids");
    // Writes its own process id and that of its background child, then waits. Left alone it would
    // hold the conversion for 300 seconds, so a quick end can only come from outside.
    writeFakeProgram(soffice, "sleep 300 &\necho $$ $! > '" + pids.toUtf8() + "'\nwait\n");
    writeFile(files.filePath("a.docx"), "x");
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    LibreOfficeConverter converter(soffice, processRunner(timers), 10s);
    QCoro::Task<std::optional<QString>> converting =
        converter.convertOfficeToPdf(files.filePath("a.docx"));
    // The clock must not move before both processes exist, or the limit could pass with no group
    // to end.
    test::waitForFile(pids);
    EXPECT_EQ(leftFolders().size(), 1);
    timers.advance(10s);
    EXPECT_EQ(test::runSync(std::move(converting)), std::nullopt);
    const QList<QByteArray> both = readFile(pids).trimmed().split(' ');
    ASSERT_EQ(both.size(), 2);
    for (const QByteArray& pid : both) {
        // Polls, because the processes may take a moment to disappear after the conversion has
        // answered.
        test::waitUntil([&] { return test::processGone(pid.toLongLong()); });
    }
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(LibreOfficeFakeTest, AStopEndsTheWholeProcessGroupAtOnceAndRemovesTheFolder) {
    const QString pids = files.filePath("pids");
    writeFakeProgram(soffice, "sleep 300 &\necho $$ $! > '" + pids.toUtf8() + "'\nwait\n");
    writeFile(files.filePath("a.docx"), "x");
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    LibreOfficeConverter converter(soffice, processRunner(timers), 10s);
    ASSERT_TRUE(converter.canStop());
    // Shared, so that the test can still make the request after handing the same object to the
    // conversion.
    auto stop = std::make_shared<ChildStop>();
    QCoro::Task<std::optional<QString>> converting =
        converter.convertOfficeToPdf(files.filePath("a.docx"), stop);
    test::waitForFile(pids);
    stop->request();
    // No time passes on the limit's clock: the stop alone ends it.
    EXPECT_EQ(test::runSync(std::move(converting)), std::nullopt);
    const QList<QByteArray> both = readFile(pids).trimmed().split(' ');
    ASSERT_EQ(both.size(), 2);
    for (const QByteArray& pid : both) {
        test::waitUntil([&] { return test::processGone(pid.toLongLong()); });
    }
    EXPECT_TRUE(leftFolders().isEmpty());

    // Asked to stop before the child starts: it is ended as soon as it does.
    QFile::remove(pids);
    // The request is already made when the conversion begins, so there is no later signal to wait
    // for: the converter has to notice the earlier one.
    auto early = std::make_shared<ChildStop>();
    early->request();
    EXPECT_EQ(test::runSync(converter.convertOfficeToPdf(files.filePath("a.docx"), early)),
              std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(PowerShellConverterTest, OfficeIsNeverStoppedHalfway) {
    // Ending PowerShell would leave Word or Excel running with the file open.
    std::shared_ptr<ChildStop> handed = std::make_shared<ChildStop>();
    // Starts as true so that the false expected at the end also proves the runner was called.
    bool sawStop = true;
    // Replaces the process runner: it notes whether a stop came with the command and answers at
    // once with a default outcome, which the converter must treat as a failure.
    ChildRunner recording = [&sawStop](ChildCommand command,
                                       std::chrono::milliseconds) -> QCoro::Task<ChildOutcome> {
        sawStop = command.stop != nullptr;
        co_return ChildOutcome{};
    };
    PowerShellOfficeConverter office = converter(recording);
    EXPECT_FALSE(office.canStop());
    EXPECT_EQ(office.suite(), OfficeSuite::microsoftOffice);
    writeFile(files.filePath("a.doc"), "x");
    EXPECT_EQ(test::runSync(office.convertOfficeToPdf(files.filePath("a.doc"), handed)),
              std::nullopt);
    EXPECT_FALSE(sawStop);
    EXPECT_EQ(LibreOfficeConverter("soffice", recording).suite(), OfficeSuite::libreOffice);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(LibreOfficeFakeTest, AConverterGoneWhileItsChildRunsGivesNothingAndLeavesNoFolder) {
    writeFakeProgram(soffice, test::kHeldUntilLetGo + kFakeSoffice);
    writeFile(files.filePath("a.docx"), "x");
    auto converter =
        std::make_unique<LibreOfficeConverter>(soffice, processRunner(qtTimerSource()));
    QCoro::Task<std::optional<QString>> converting =
        converter->convertOfficeToPdf(files.filePath("a.docx"));
    test::waitForFile(soffice + ".started");
    // The conversion is suspended at this point and resumes after its converter is destroyed, so
    // from there on it must not rely on the converter's members.
    converter.reset();
    test::letGo(soffice);
    EXPECT_EQ(test::runSync(std::move(converting)), std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(LibreOfficeFakeTest, AMissingProgramGivesNothing) {
    writeFile(files.filePath("a.docx"), "x");
    LibreOfficeConverter converter(files.filePath("no/soffice"), processRunner(qtTimerSource()));
    EXPECT_EQ(test::runSync(converter.convertOfficeToPdf(files.filePath("a.docx"))), std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

// The real LibreOffice, a few seconds a conversion: one run per document kind.
class LibreOfficeTest : public OfficeTest {
protected:
    // A fatal failure in SetUp keeps the test's body from running, so a machine without the
    // program reports this message and not a failed conversion. The test fails rather than being
    // skipped.
    void SetUp() override {
        if (!findProgram("soffice")) {
            FAIL() << "missing soffice: scripts/setup installs libreoffice-*-nogui";
        }
    }
    // The converter can be a local because runSync returns only once the conversion has its
    // result.
    std::optional<QString> convert(const QString& source) {
        LibreOfficeConverter converter("soffice", processRunner(qtTimerSource()));
        return test::runSync(converter.convertOfficeToPdf(source), 170000);
    }
    // Works on a copy, so the fixture itself is never opened by LibreOffice. The folder is made
    // first because QFile::copy creates none, and copyName may contain one, as the first
    // document's does.
    QString fixture(const QString& name, const QString& copyName) {
        const QString copy = files.filePath(copyName);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(VELNOR_FIXTURES_DIR "/office/") + name, copy));
        return copy;
    }
};

TEST_F(LibreOfficeTest, WordPowerPointAndExcelFilesBecomePdfPages) {
    const struct {
        QString fixture;
        QString copy;
    } cases[] = {
        {"page.docx", "مجلد فيه مسافات/تقرير الفصل.docx"},
        {"deck.pptx", "deck.pptx"},
        {"sheet.xlsx", "sheet.xlsx"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> pdf = convert(fixture(c.fixture, c.copy));
        ASSERT_TRUE(pdf) << c.copy.toStdString();
        EXPECT_EQ(QFileInfo(*pdf).fileName(), "converted.pdf");
        QPdfDocument document;
        EXPECT_EQ(document.load(*pdf), QPdfDocument::Error::None);
        EXPECT_GT(document.pageCount(), 0) << c.copy.toStdString();
        // Lets go of the PDF before its folder is removed below.
        document.close();
        // LibreOffice rewrites the profile's settings as it exits: the macro settings stay.
        const QByteArray settings = readFile(
            QFileInfo(*pdf).absoluteDir().filePath("profile/user/registrymodifications.xcu"));
        EXPECT_TRUE(settings.contains(
            R"(<prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value>)"));
        EXPECT_TRUE(settings.contains(
            R"(<prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value>)"));
        // Cleaned up in each round, so the check after the loop covers the folders of all three
        // documents.
        cleanupOfficeTemp(*pdf);
    }
    EXPECT_TRUE(leftFolders().isEmpty());
}

// The exit code says nothing here, so the converter has to notice that no PDF was written.
TEST_F(LibreOfficeTest, AMissingSourceGivesNothingThoughSofficeSucceeds) {
    EXPECT_EQ(convert(files.filePath("gone.docx")), std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

}  // namespace
}  // namespace velnor
