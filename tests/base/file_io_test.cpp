/*
 * Tests reading and writing whole files on a real temporary folder. The atomic writers fill a
 * temporary beside the target and rename it over the target, so the tests look at the content, at
 * what is left in the folder, and at what a failed rename leaves behind. writeFileAtomic uses the
 * fixed name target + ".tmp", while writeChosenFileAtomic must keep clear of names the user may
 * already have. Failures arrive as FileError, which carries the operation and the path.
 */
#include "base/file_io.h"

#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velnor {
namespace {

using test::readFile;
using test::writeFile;

class FileIoTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    // A fresh folder for each test, which is what lets tests count the files in it.
    QTemporaryDir dir_;
};

TEST_F(FileIoTest, AtomicWriteCreatesThenReplacesAndLeavesNoTemporary) {
    const QString target = path(QStringLiteral("a.json"));
    writeFileAtomic(target, "first");
    EXPECT_EQ(readFile(target), "first");
    writeFileAtomic(target, "second, longer than the first");
    EXPECT_EQ(readFile(target), "second, longer than the first");
    // Empty content is a valid write and must leave an empty file, not the old text.
    writeFileAtomic(target, "");
    EXPECT_EQ(readFile(target), "");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}

TEST_F(FileIoTest, AtomicWriteReplacesAStaleTemporaryFromACrash) {
    const QString target = path(QStringLiteral("b.json"));
    // The leftover is longer than the new content, so a temporary reused without being truncated
    // would show in the result.
    writeFile(target + QStringLiteral(".tmp"), "half-written garbage from before");
    writeFileAtomic(target, "new");
    EXPECT_EQ(readFile(target), "new");
}

TEST_F(FileIoTest, FailedRenameKeepsTheOldContent) {
    // A non-empty folder at the target makes the rename fail, even for root.
    const QString target = path(QStringLiteral("blocked"));
    // Writing the inner file also creates "blocked" as a folder, which a file cannot be renamed
    // over while it has content.
    writeFile(QDir(target).filePath(QStringLiteral("inside.txt")), "kept");
    EXPECT_THROW(writeFileAtomic(target, "new"), FileError);
    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("inside.txt"))), "kept");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}

TEST_F(FileIoTest, AtomicWriteIntoAMissingFolderFails) {
    // The writer does not create missing parent folders.
    EXPECT_THROW(writeFileAtomic(path(QStringLiteral("no/such/folder/x")), "x"), FileError);
}

TEST_F(FileIoTest, AChosenFileIsReplacedThroughATemporaryOfItsOwn) {
    const QString target = path(QStringLiteral("chosen.pdf"));
    // Files of the user's that a fixed temporary name would overwrite and then take away.
    writeFile(target + QStringLiteral(".tmp"), "mine");
    // This is the name a template would have if its placeholder were taken literally.
    writeFile(target + QStringLiteral(".XXXXXX.tmp"), "mine too");
    writeChosenFileAtomic(target, "first");
    writeChosenFileAtomic(target, "second, longer than the first");
    EXPECT_EQ(readFile(target), "second, longer than the first");
    EXPECT_EQ(readFile(target + QStringLiteral(".tmp")), "mine");
    EXPECT_EQ(readFile(target + QStringLiteral(".XXXXXX.tmp")), "mine too");
    // The three are chosen.pdf and the user's two files, so the second write has replaced the
    // first without adding a file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3) << "no temporary is left";

    // A failed rename and a missing folder: the target stays, no temporary is left, and the
    // error is a write's, naming the path.
    const QString blocked = path(QStringLiteral("blocked"));
    writeFile(QDir(blocked).filePath(QStringLiteral("inside.txt")), "kept");
    // The first path fails at the rename, the second already when the temporary is created, and
    // both must give the same kind of error.
    for (const QString& failing : {blocked, path(QStringLiteral("no/such/folder/x"))}) {
        SCOPED_TRACE(failing.toStdString());
        try {
            writeChosenFileAtomic(failing, "new");
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileError::Operation::write);
            // The error names the file the caller asked for and not the temporary that failed.
            EXPECT_EQ(error.path(), failing);
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(failing + u':'));
        }
    }
    EXPECT_EQ(readFile(QDir(blocked).filePath(QStringLiteral("inside.txt"))), "kept");
    // Still three, because QDir::Files does not count the folder "blocked".
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3);
}

#ifndef _WIN32
// An exported file is the user's to share: it gets the mode a new file of theirs gets, also
// when it replaces a file whose mode was another.
TEST_F(FileIoTest, AChosenFileGetsTheModeOfANewFileOfTheUsers) {
    // A new file asks for 0666 and the umask takes bits away: 022 leaves 0644 and 077 leaves 0600.
    // The old file's mode has no part in the result, whether it was narrower or wider.
    const struct {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    } cases[] = {
        {"new, umask 022", 022, std::nullopt, 0644},
        {"new, umask 077", 077, std::nullopt, 0600},
        {"over a private file, umask 022", 022, 0600, 0644},
        {"over a shared file, umask 077", 077, 0644, 0600},
    };
    // umask() can only be read by setting it, so the old value is kept here and put back after the
    // loop, since it applies to the whole process.
    const mode_t before = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        if (c.existing) {
            writeFile(target, "old");
            // chmod sets the exact mode, while the file just written got one that depends on the
            // umask left by the row before.
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), *c.existing), 0);
        }
        ::umask(c.umask);
        writeChosenFileAtomic(target, "exported");
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        // The mask drops the file type bits, which st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, c.expected) << std::oct << (info.st_mode & 0777);
        EXPECT_EQ(readFile(target), "exported");
    }
    ::umask(before);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), std::size(cases))
        << "no temporary is left";
}
#endif

TEST_F(FileIoTest, ReadsAndWritesFailAsTheirOwnOperation) {
    // EXPECT_THROW checks only the type, so the inner handler checks the operation and throws the
    // error on for the macro to see.
    EXPECT_THROW(
        {
            try {
                readFileBytes(path(QStringLiteral("missing")));
            } catch (const FileError& error) {
                EXPECT_EQ(error.operation(), FileError::Operation::read);
                throw;
            }
        },
        FileError);
    EXPECT_THROW(
        {
            try {
                writeFileBytes(path(QStringLiteral("no/such/x")), "x");
            } catch (const FileError& error) {
                EXPECT_EQ(error.operation(), FileError::Operation::write);
                throw;
            }
        },
        FileError);
}

TEST_F(FileIoTest, TextFilesRoundTripArabicAndAppend) {
    const QString log = path(QStringLiteral("error.log"));
    writeTextFile(log, QStringLiteral("سطر أول\n"));
    // Append has to be asked for. The write after it, with the default mode, replaces both lines.
    writeTextFile(log, QStringLiteral("second\n"), /*flush=*/true, WriteMode::append);
    EXPECT_EQ(readTextFile(log), QStringLiteral("سطر أول\nsecond\n"));
    writeTextFile(log, QStringLiteral("fresh"));
    EXPECT_EQ(readTextFile(log), QStringLiteral("fresh"));
}

TEST_F(FileIoTest, ReadTextFileIsStrictUtf8) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The lengths are given so that exactly these bytes are written. C0 AF would decode to 2F, the
    // slash, which has to be written as one byte, and ED A0 80 would be U+D800, a surrogate that
    // UTF-8 does not allow.
    const Case cases[] = {
        {"lone continuation byte", QByteArray("ok \x80 not", 8)},
        {"truncated two-byte sequence", QByteArray("\xD8", 1)},
        {"overlong encoding of '/'", QByteArray("\xC0\xAF", 2)},
        {"UTF-16 surrogate", QByteArray("\xED\xA0\x80", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("bad.txt"));
        writeFile(file, c.bytes);
        // Bad bytes must fail the read and not turn into replacement characters, which a later
        // save would write back over the original.
        EXPECT_THROW(readTextFile(file), FileError);
    }
    EXPECT_THROW(readTextFile(path(QStringLiteral("missing.txt"))), FileError);
}

}  // namespace
}  // namespace velnor
