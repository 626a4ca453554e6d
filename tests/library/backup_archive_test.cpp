// The backup of all boards over real encrypted stores: entry names, and every entry read back.
#include "library/backup_archive.h"

#include "device_fixture.h"
#include "python_zip.h"

#include "base/clock.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "library/board_package.h"
#include "store/board_cipher.h"
#include "store/store_errors.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velnor {
namespace {

using test::runSync;

struct BackupDevice : test::DeviceFolder {
    using DeviceFolder::DeviceFolder;

    // All boards get the same modification time, so the tests don't assume an order from it; they
    // ask the store for its listing instead.
    void save(const QString& id, const QString& title) {
        BoardDocument board;
        board.id = id;
        board.title = title;
        board.modifiedAt = 1'700'000'000'000'000;
        runSync(local.boards().saveBoard(board));
    }
};

class BackupTest : public test::DevicesTest<BackupDevice> {
protected:
    BackupTest() : DevicesTest(u"-backup") {}
};

TEST_F(BackupTest, NoBoardsGivesNothing) {
    auto here = device();
    // The optional itself is empty here. That differs from a library whose boards were all too
    // large, where a result comes back without bytes but with the boards named.
    EXPECT_FALSE(
        runSync(buildBackupZip(here->local.boards(), here->local.assets(), systemClock())));
}

TEST_F(BackupTest, EveryBoardIsOneEntryThatReadsBackAsItself) {
    struct Case {
        QList<QString> titles;
        QList<QString> names;  // as a set: equal titles are numbered in the listing order
    };
    // Titles are trimmed before they are compared, so "Notes " counts as a third "Notes". Slashes
    // and colons become underscores, a blank title falls back to "Velnor", and Arabic letters stay
    // as they are. A numbered name keeps its own capitals, as in "notes (2)".
    const QList<Case> cases = {
        {{QStringLiteral("Notes"), QStringLiteral("Notes"), QStringLiteral("Notes ")},
         {QStringLiteral("Notes.velnor"), QStringLiteral("Notes (2).velnor"),
          QStringLiteral("Notes (3).velnor")}},
        // One file on a case-insensitive file system: the second would replace the first.
        {{QStringLiteral("Notes"), QStringLiteral("notes")},
         {QStringLiteral("Notes.velnor"), QStringLiteral("notes (2).velnor")}},
        {{QStringLiteral("a/b:c"), QStringLiteral("   "), QStringLiteral("سبورة")},
         {QStringLiteral("a_b_c.velnor"), QStringLiteral("Velnor.velnor"),
          QStringLiteral("سبورة.velnor")}},
        // Names Windows cannot create: a device name, a line feed, a trailing dot (which
        // Windows drops, so "Plan." and "Plan" would be one file).
        {{QStringLiteral("CON"), QStringLiteral("two\nlines"), QStringLiteral("Plan."),
          QStringLiteral("Plan")},
         {QStringLiteral("CON_.velnor"), QStringLiteral("two_lines.velnor"),
          QStringLiteral("Plan.velnor"), QStringLiteral("Plan (2).velnor")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.join(u'|').toStdString());
        // A new device for each case, so boards from the previous one neither appear in the
        // listing nor take up names.
        auto here = device();
        for (int i = 0; i < c.titles.size(); ++i) {
            here->save(QStringLiteral("b%1").arg(i + 1), c.titles[i]);
        }
        // The reference for the order: entry i of the archive is compared with board i of this
        // list.
        const QList<BoardSummary> listed = runSync(here->local.boards().listBoardSummaries());
        ASSERT_EQ(listed.size(), c.titles.size());
        const std::optional<BackupArchive> archive =
            runSync(buildBackupZip(here->local.boards(), here->local.assets(), systemClock()));
        ASSERT_TRUE(archive && archive->bytes);
        EXPECT_TRUE(archive->complete());
        EXPECT_EQ(archive->boardCount, listed.size());
        // Reads the archive with a zip implementation other than the one that wrote it, so an
        // error shared by a writer and its own reader would not go unnoticed.
        const test::PythonReading reading = test::readWithPython(*archive->bytes);
        ASSERT_TRUE(reading.testzipClean);
        ASSERT_EQ(reading.entries.size(), listed.size());

        QList<QString> names;
        // Packages are opened on a device that has none of these boards, so what comes back must
        // be in the package itself.
        auto elsewhere = device();
        for (int i = 0; i < reading.entries.size(); ++i) {
            const QJsonObject entry = reading.entries[i].toObject();
            names.append(entry.value(u"name").toString());
            const BoardDocument board = runSync(readBoardPackage(
                elsewhere->local.assets(),
                QByteArray::fromBase64(entry.value(u"data").toString().toLatin1())));
            EXPECT_EQ(board.id, listed[i].id);
            EXPECT_EQ(board.title, listed[i].title);
        }
        // The first of equal titles in the listing gets the plain name.
        EXPECT_FALSE(names.first().contains(u'('));
        QList<QString> expected = c.names;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// A board with a PDF past what one package carries (67,500,001 bytes are 90,000,004 base64
// characters).
TEST_F(BackupTest, ABoardTooLargeToPackageIsLeftOutAndTheOthersAreWritten) {
    auto here = device();
    // Two ordinary boards with ids on either side of the large one's, so leaving b2 out must not
    // end the run early or drop what was already packed.
    here->save(QStringLiteral("b1"), QStringLiteral("Notes"));
    here->save(QStringLiteral("b3"), QStringLiteral("Physics"));
    // Base64 turns each three bytes, or a remainder, into four characters. 67,500,000 bytes would
    // give exactly 90,000,000 characters; the one extra byte adds another group of four.
    runSync(
        here->local.assets().writeAsset(QStringLiteral("pdf_1.pdf"), QByteArray(67'500'001, 'x')));
    BoardDocument big;
    big.id = QStringLiteral("b2");
    big.title = QStringLiteral("Atlas");
    big.modifiedAt = 1'700'000'000'000'000;
    // The element refers to the PDF by its asset name, which is what makes the large file part of
    // this board's package.
    big.elements = {std::make_shared<ImageElement>(
        QStringLiteral("p1"), 0, 0, 300, 400, QStringLiteral("page_1.png"), QStringLiteral("a"), 30,
        40, false, 0, QStringLiteral("pdf_1.pdf"), 0, std::nullopt)};
    runSync(here->local.boards().saveBoard(big));

    const std::optional<BackupArchive> archive =
        runSync(buildBackupZip(here->local.boards(), here->local.assets(), systemClock()));
    ASSERT_TRUE(archive && archive->bytes);
    // The count covers every board found, including those left out: two written and one not.
    EXPECT_EQ(archive->boardCount, 3);
    EXPECT_FALSE(archive->complete());
    ASSERT_EQ(archive->leftOut.size(), 1);
    EXPECT_EQ(archive->leftOut[0].id, QStringLiteral("b2"));
    EXPECT_EQ(archive->leftOut[0].title, QStringLiteral("Atlas"));
    const test::PythonReading reading = test::readWithPython(*archive->bytes);
    ASSERT_TRUE(reading.testzipClean);
    QStringList ids;
    auto elsewhere = device();
    for (const QJsonValue& value : reading.entries) {
        const QByteArray bytes =
            QByteArray::fromBase64(value.toObject().value(u"data").toString().toLatin1());
        ids << runSync(readBoardPackage(elsewhere->local.assets(), bytes)).id;
    }
    // Sorted because this test is about which boards are present, not their order.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"b1", "b3"}));

    // Only that board: no archive, and still the board named.
    auto alone = device();
    runSync(
        alone->local.assets().writeAsset(QStringLiteral("pdf_1.pdf"), QByteArray(67'500'001, 'x')));
    runSync(alone->local.boards().saveBoard(big));
    const std::optional<BackupArchive> none =
        runSync(buildBackupZip(alone->local.boards(), alone->local.assets(), systemClock()));
    // A result without bytes lets the caller say which boards did not fit, where an empty optional
    // would look like having no boards at all.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->bytes);
    EXPECT_EQ(none->boardCount, 1);
    ASSERT_EQ(none->leftOut.size(), 1);
    EXPECT_EQ(none->leftOut[0].id, QStringLiteral("b2"));
}

TEST(BackupFile, ReplacesAnExistingFileOrLeavesItWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Velnor_backup_20260101.zip"));
    test::writeFile(path, QByteArray("an older backup"));
    // A file of the user's with the name a fixed temporary would take is left alone.
    test::writeFile(path + QStringLiteral(".tmp"), QByteArray("the user's own"));
    writeBackupFile(path, QByteArray("new archive"));
    EXPECT_EQ(test::readFile(path), QByteArray("new archive"));
    EXPECT_EQ(test::readFile(path + QStringLiteral(".tmp")), QByteArray("the user's own"));
    // The backup and the user's .tmp file. A temporary left behind by the write would make it
    // three.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary left";

    // A folder that does not exist: a clear error, nothing written.
    const QString nowhere = dir.filePath(QStringLiteral("missing/backup.zip"));
    try {
        writeBackupFile(nowhere, QByteArray("x"));
        // Reached only if the write returns normally. An exception of another type is not caught
        // here and fails the test as well.
        ADD_FAILURE() << "the write was reported as done";
    } catch (const UserFacingError& error) {
        // The message is compared in full because it is the text meant for the user.
        EXPECT_EQ(error.message(), QStringLiteral("تعذر حفظ الملف"));
    }
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

}  // namespace
}  // namespace velnor
