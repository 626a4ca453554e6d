// The ZIP reader over archives of the program's own writer, damaged and hostile ones made from
// them, and the restore of a backup on the real home screen offscreen into a fresh data folder
// over real encrypted stores and the real keyring; the dialog and the scanner are the test's.
#include "library/zip_reader.h"

#include "device_fixture.h"

#include "base/clock.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "library/backup_archive.h"
#include "library/board_import.h"
#include "library/board_package_limits.h"
#include "library/home_screen.h"
#include "library/zip_writer.h"
#include "model/board_json.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "support/fake_cloud_client.h"
#include "support/fake_scanner.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velnor {
namespace {

using test::runSync;

// Little-endian fields of an archive, to damage it on purpose.
void patch16(QByteArray& bytes, qsizetype at, std::uint16_t value) {
    bytes[at] = char(value & 0xFF);
    // Writing through [] detaches the array, so patching a copy leaves the archive it was copied
    // from unchanged.
    bytes[at + 1] = char(value >> 8);
}
// The low half goes first, so 0x11223344 is stored as 44 33 22 11.
void patch32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    patch16(bytes, at, std::uint16_t(value & 0xFFFF));
    patch16(bytes, at + 2, std::uint16_t(value >> 16));
}
std::uint32_t field32(const QByteArray& bytes, qsizetype at) {
    // Each byte is made unsigned first. Where char is signed, a byte from 0x80 up would otherwise
    // fill the higher bits with ones and spoil the result.
    return std::uint32_t(std::uint8_t(bytes[at])) |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}
// Where the central directory of an archive without a comment starts.
qsizetype centralStart(const QByteArray& archive) {
    // Without a comment the end record is the last 22 bytes, and the directory's offset stands 16
    // bytes into it. With a comment this would read the wrong place.
    return qsizetype(field32(archive, archive.size() - 22 + 16));
}

using Entries = QList<std::pair<QString, QByteArray>>;

// Packs the entries in the given order with the program's own writer, which takes names such as
// "../x" as they are. That lets the tests build archives the reader has to refuse.
QByteArray archiveOf(const Entries& entries) {
    ZipWriter writer(systemClock());
    for (const auto& [name, bytes] : entries) {
        writer.addEntry(name, bytes);
    }
    return writer.finish();
}

// The first entry's CRC-32, or its sizes, set to `value` in both its headers.
void patchCrc(QByteArray& archive, std::uint32_t value) {
    // The first local header starts at byte 0, with its CRC at 14; the central header keeps the
    // same field at 16. Both are changed, so that the headers agree and the value itself has to be
    // caught.
    const qsizetype central = centralStart(archive);
    patch32(archive, 14, value);
    patch32(archive, central + 16, value);
}
// The compressed size stays as it is, so the data can still be found while its recorded length
// after inflating is false.
void patchUncompressedSize(QByteArray& archive, std::uint32_t value) {
    const qsizetype central = centralStart(archive);
    patch32(archive, 22, value);
    patch32(archive, central + 24, value);
}

QByteArray textOf(int length) {
    QByteArray text;
    // Appends whole numbered lines until the length is reached; the surplus of the last line is
    // cut off afterwards.
    for (int i = 0; text.size() < length; ++i) {
        text += "line " + QByteArray::number(i) + " of a board that deflates well\n";
    }
    text.truncate(length);
    return text;
}

// Bytes that do not deflate.
QByteArray noiseOf(int length) {
    // The buffer starts uninitialized and is filled in steps of four bytes, so the length has to
    // be a multiple of 4: 4096 gives 1024 numbers. The fixed seed yields the same bytes on each
    // run.
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator random(3);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), length / 4);
    return bytes;
}

// Covers both storage methods, an empty entry and a name outside ASCII, so that the refusals
// tested further down can't come from a reader that turns down sound archives too.
TEST(ZipReader, ReadsBackEveryEntryTheWriterWrote) {
    const Entries entries = {
        {QStringLiteral("سبورة.velnor"), textOf(100'000)},  // deflated
        {QStringLiteral("noise.velnor"), noiseOf(4096)},    // stored
        {QStringLiteral("empty.velnor"), QByteArray()},
        {QStringLiteral("Notes (2).velnor"), QByteArray("x")},
    };
    const QByteArray archive = archiveOf(entries);
    ASSERT_TRUE(looksLikeZipArchive(archive));
    const std::optional<QList<ZipReadEntry>> read = checkZipArchive(archive);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), entries.size());
    // 8 is deflate and 0 is stored. The writer has to choose by content for the two paths of the
    // reader to be tested at all.
    EXPECT_EQ(read->at(0).method, 8);
    EXPECT_EQ(read->at(1).method, 0);
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read->at(i).name, entries[i].first);
        EXPECT_EQ(zipEntryBytes(archive, read->at(i)), entries[i].second);
    }
    // The empty archive, too.
    const QByteArray none = archiveOf({});
    // An archive without entries starts directly with the end record, whose signature differs from
    // that of a local header, so the first look has to accept both.
    EXPECT_TRUE(looksLikeZipArchive(none));
    EXPECT_EQ(checkZipArchive(none)->size(), 0);
}

// Archives the reader must refuse as a whole, each made from a sound one.
struct HostileArchive {
    const char* name;
    std::function<QByteArray()> make;
};

// Shared by the reader's test and the restore test, so a case added here is checked at both
// levels.
QList<HostileArchive> hostileArchives() {
    // The lambdas outlive this function and therefore capture the archive by value; each one
    // damages its own copy.
    const QByteArray sound = archiveOf({{QStringLiteral("a.velnor"), textOf(50'000)},
                                        {QStringLiteral("b.velnor"), textOf(20'000)}});
    return {
        {"an entry named ../x",
         [] {
             return archiveOf({{QStringLiteral("../x"), QByteArray("{}")}});
         }},
        {"an entry in a folder",
         [] {
             return archiveOf({{QStringLiteral("boards/a.velnor"), QByteArray("{}")}});
         }},
        {"a name with a control character",
         [] {
             return archiveOf({{QStringLiteral("a\n.velnor"), QByteArray("{}")}});
         }},
        {"two names one folder would hold as one file",
         [] {
             // The names differ only in case, so extracting both into a folder that ignores case
             // would let one replace the other.
             return archiveOf({{QStringLiteral("Notes.velnor"), QByteArray("{}")},
                               {QStringLiteral("notes.velnor"), QByteArray("{}")}});
         }},
        {"a wrong CRC-32",
         [sound] {
             QByteArray bytes = sound;
             // Flips the lowest bit of the recorded value and leaves the data alone, so nothing
             // but computing the checksum can reveal it.
             patchCrc(bytes, field32(bytes, 14) ^ 1);
             return bytes;
         }},
        {"a damaged byte of deflated data",
         [sound] {
             QByteArray bytes = sound;
             // Skips the 30-byte local header and the 8-byte name "a.velnor" and lands 40 bytes
             // into the deflated data.
             bytes[30 + 8 + 40] = char(bytes[30 + 8 + 40] ^ 0x55);
             return bytes;
         }},
        {"truncated in the data", [sound] { return sound.left(sound.size() / 2); }},
        {"truncated by one byte", [sound] { return sound.chopped(1); }},
        {"bytes after the end record", [sound] { return sound + "junk"; }},
        {"a bomb: an entry larger than a package may be, refused by its recorded size",
         [] {
             // One byte over the limit, to test the edge itself. The zeros deflate well, so the
             // archive stays small.
             return archiveOf(
                 {{QStringLiteral("bomb.velnor"), QByteArray(maxPackageBytes + 1, '\0')}});
         }},
        {"a bomb whose recorded size is small: cut off at that size",
         [] {
             QByteArray bytes =
                 archiveOf({{QStringLiteral("bomb.velnor"), QByteArray(50'000'000, '\0')}});
             // The data still inflates to 50,000,000 bytes while both headers promise 1000, so the
             // reader has to stop by what it has produced and not rely on the recorded size.
             patchUncompressedSize(bytes, 1000);
             return bytes;
         }},
        {"10,000 entries",
         [] {
             ZipWriter writer(systemClock());
             // Each entry by itself is harmless and has a distinct name; the number of them is
             // what must lead to the refusal.
             for (int i = 0; i < 10'000; ++i) {
                 writer.addEntry(QStringLiteral("b%1.velnor").arg(i), QByteArray("{}"));
             }
             return writer.finish();
         }},
        {"a data descriptor flag",
         [sound] {
             QByteArray bytes = sound;
             // The flag 0x0008 announces sizes that follow the data, and 0x0800 marks UTF-8 names.
             // The flags stand at byte 6 of the local header and at byte 8 of the central one.
             patch16(bytes, 6, 0x0808);
             patch16(bytes, centralStart(bytes) + 8, 0x0808);
             return bytes;
         }},
        {"a method other than stored or deflate",
         [sound] {
             QByteArray bytes = sound;
             // The method is set to 12 in both headers, at byte 8 locally and at byte 10
             // centrally, so the refusal can't come from a disagreement between them.
             patch16(bytes, 8, 12);
             patch16(bytes, centralStart(bytes) + 10, 12);
             return bytes;
         }},
        {"local and central headers that disagree",
         [sound] {
             QByteArray bytes = sound;
             // Only the local size is raised by one; the central header keeps the true value.
             patch32(bytes, 22, field32(bytes, 22) + 1);
             return bytes;
         }},
        {"an entry count past the directory",
         [sound] {
             QByteArray bytes = sound;
             // The end record holds the count twice, at bytes 8 and 10. Both now say 3 while the
             // directory has two entries, so reading a third would run past its end.
             patch16(bytes, bytes.size() - 22 + 8, 3);
             patch16(bytes, bytes.size() - 22 + 10, 3);
             return bytes;
         }},
        {"not an archive at all", [] { return QByteArray("PK\x03\x04 and then nothing"); }},
    };
}

TEST(ZipReader, RefusesDamagedTruncatedAndHostileArchivesAsAWhole) {
    for (const HostileArchive& c : hostileArchives()) {
        SCOPED_TRACE(c.name);
        // Refused means no list at all, not a list of the entries that were still sound.
        EXPECT_EQ(checkZipArchive(c.make()), std::nullopt);
    }
}

// A one-page PDF of the test's own.
QByteArray pdfBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer after it, so the PDF is complete
        // in `bytes` before it is returned.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::blue);
    }
    return bytes;
}

std::shared_ptr<ImageElement> pictureOf(const QString& id, const QString& asset,
                                        std::optional<QString> pdf = std::nullopt) {
    // The page number is set exactly when a PDF is given, so a plain picture carries neither of
    // the two.
    const std::optional<int> page = pdf ? std::optional<int>(0) : std::nullopt;
    return std::make_shared<ImageElement>(id, 10, 20, 300, 200, asset, QStringLiteral("label"), 30,
                                          20, false, 0, pdf, page, std::nullopt);
}

// The device that receives the backup, with an empty data folder. A test calls makeScreen and then
// restore, which sends the archive through the menu's import; results are read from the snacks,
// the files on disk and the scanner's notes.
class RestoreTest : public ::testing::Test {
public:
    void SetUp() override {
        resetAppDataDirCache();
        access_.loadAccessState(0);
    }
    void TearDown() override {
        if (screen_) {
            // Waits for running loads before the screen is destroyed, and the cipher's work is
            // finished after that, while the stores still exist.
            EXPECT_TRUE(QTest::qWaitFor([this] { return screen_->state().loadsRunning() == 0; },
                                        test::kHangGuardMs));
            screen_.reset();
        }
        runSync(cipher_.idle());
        resetAppDataDirCache();
    }
    HomeScreen& makeScreen() {
        HomeScreenHooks hooks;
        // The file dialog is replaced by a coroutine that returns `picked` as it stands at the
        // time of the import, and the scanner is the test's own.
        hooks.importBoardFile = importBoardFileAction(
            scanner,
            [this](QWidget*, QString, QStringList extensions) -> QCoro::Task<std::optional<QUrl>> {
                extensionsAsked = extensions;
                std::optional<QUrl> answer = picked;
                co_return answer;
            });
        screen_ =
            std::make_unique<HomeScreen>(HomeScreenServices{sync_, cloud_, preferences_, access_},
                                         std::move(hooks), qtTimerSource());
        screen_->state().showSnack = [this](QString text) { snacks << text; };
        screen_->resize(1000, 700);
        screen_->show();
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !screen_->state().loading; }, test::kHangGuardMs));
        return *screen_;
    }
    void signIn() {
        cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }
    // Needs a screen made beforehand. The archive is written to a folder apart from the data
    // folder, so it can't be mistaken for something the restore left behind.
    void restore(const QString& name, const QByteArray& archive) {
        const QString path = files_.filePath(name);
        test::writeFile(path, archive);
        picked = QUrl::fromLocalFile(path);
        runSync(screen_->state().onHomeMoreMenuAction(QStringLiteral("import")));
    }
    QString dataFolder() const { return QDir(data_.path()).filePath(QStringLiteral("Velnor")); }
    // Reads the ids from the file names on disk instead of asking the library. A data folder that
    // does not exist yet gives an empty list.
    QStringList boardIds() const {
        QStringList ids =
            QDir(dataFolder())
                .entryList({QStringLiteral("*.whiteboard.json")}, QDir::Files, QDir::Name);
        for (QString& id : ids) {
            id.chop(QStringLiteral(".whiteboard.json").size());
        }
        return ids;
    }
    // Empty as well when the assets folder was not created, which the refusal tests rely on.
    QStringList assetFiles() const {
        return QDir(QDir(dataFolder()).filePath(QStringLiteral("assets")))
            .entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir data_;
    QTemporaryDir files_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-restore")};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{cloud_, local_};
    PreferencesStore preferences_;
    AccessStore access_;
    std::unique_ptr<HomeScreen> screen_;

    test::FakeScanner scanner;
    std::optional<QUrl> picked;
    QStringList extensionsAsked;
    QStringList snacks;
};

TEST_F(RestoreTest, ABackupRestoresEveryBoardWithItsPicturesAndPdfByteForByte) {
    // The boards of another device, backed up there.
    test::DeviceFolder there(cloud_, cipher_);
    // The two pictures differ in size and color, so swapped files could not pass the comparisons.
    const QByteArray red = test::pngBytes(40, 30, Qt::red);
    const QByteArray green = test::pngBytes(30, 40, Qt::green);
    const QByteArray pdf = pdfBytes();
    runSync(there.local.assets().writeAsset(QStringLiteral("img_1.png"), red));
    runSync(there.local.assets().writeAsset(QStringLiteral("img_2.png"), green));
    runSync(there.local.assets().writeAsset(QStringLiteral("pdf_3.pdf"), pdf));
    QList<BoardDocument> boards;
    for (int i = 0; i < 3; ++i) {
        BoardDocument board;
        board.id = QStringLiteral("b%1").arg(i + 1);
        board.title = QStringLiteral("سبورة %1").arg(i + 1);
        board.modifiedAt = 1'700'000'000'000'000 + i;
        board.notebook = QStringLiteral("Math");
        boards.append(board);
    }
    // The first two boards share img_1.png and the third stays empty. That covers an asset used
    // twice and a package without any.
    boards[0].elements = {pictureOf(QStringLiteral("p1"), QStringLiteral("img_1.png"))};
    boards[1].elements = {
        pictureOf(QStringLiteral("p2"), QStringLiteral("img_2.png"), QStringLiteral("pdf_3.pdf")),
        pictureOf(QStringLiteral("p3"), QStringLiteral("img_1.png"))};
    for (const BoardDocument& board : boards) {
        runSync(there.local.boards().saveBoard(board));
    }
    // Built straight from the other device's stores by the same code the export uses, without a
    // screen or a dialog there.
    const std::optional<BackupArchive> archive =
        runSync(buildBackupZip(there.local.boards(), there.local.assets(), systemClock()));
    ASSERT_TRUE(archive && archive->bytes);
    const QByteArray& backup = *archive->bytes;

    signIn();
    makeScreen();
    restore(QStringLiteral("Velnor_backup_20261217.zip"), backup);

    EXPECT_TRUE(extensionsAsked.contains(QStringLiteral("zip")));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تمت استعادة 3 سبورات")});
    // The archive and then each of its packages was scanned.
    ASSERT_EQ(scanner.seen.size(), 4);
    EXPECT_EQ(scanner.seen.at(0), backup);
    const QStringList ids = boardIds();
    ASSERT_EQ(ids.size(), 3);
    // Keyed by title, because the restored boards get new ids and can't be looked up by the old
    // ones.
    QHash<QString, QByteArray> restored;
    for (const QString& id : ids) {
        const std::optional<BoardDocument> board = runSync(local_.boards().loadBoard(id));
        ASSERT_TRUE(board);
        // An empty page has no thumbnail.
        EXPECT_EQ(runSync(local_.boards().readThumbnail(id)).has_value(),
                  !board->elements.isEmpty());
        restored.insert(board->title, boardToJson(*board));
    }
    for (const BoardDocument& board : boards) {
        SCOPED_TRACE(board.title.toStdString());
        ASSERT_TRUE(restored.contains(board.title));
        // Only the identity is new.
        const std::optional<BoardDocument> back = tryBoardFromJson(restored.value(board.title));
        ASSERT_TRUE(back);
        // The original id and time are put on the restored board, so comparing the whole JSON text
        // covers all other fields, including ones added later.
        BoardDocumentChanges same;
        same.id = board.id;
        same.modifiedAt = board.modifiedAt;
        EXPECT_EQ(boardToJson(copyBoardDocumentWith(*back, same)), boardToJson(board));
    }
    EXPECT_EQ(runSync(local_.assets().readAsset(QStringLiteral("img_1.png"))), red);
    EXPECT_EQ(runSync(local_.assets().readAsset(QStringLiteral("img_2.png"))), green);
    EXPECT_EQ(test::readFile(QDir(dataFolder()).filePath(QStringLiteral("assets/pdf_3.pdf"))), pdf);
    // img_1.png arrives in two packages but is stored once, under its old name, so the elements'
    // references still hold.
    EXPECT_EQ(assetFiles(), (QStringList{"img_1.png", "img_2.png", "pdf_3.pdf"}));
}

TEST_F(RestoreTest, EntriesThatAreNotPackagesOrAreBlockedAreNamedAndTheRestRestored) {
    BoardDocument board;
    board.id = QStringLiteral("b1");
    board.title = QStringLiteral("Kept");
    // Put together by hand as a minimal package around the board's JSON.
    const QByteArray package =
        R"({"format":"velnor","version":1,"board":)" + boardToJson(board) + R"(,"assets":{}})";
    // Carries an asset, so a restore that wrote files before hearing the scanner's verdict would
    // leave x.png behind.
    const QByteArray blocked = R"({"format":"velnor","version":1,"board":)" + boardToJson(board) +
                               R"(,"assets":{"x.png":"AAAA"}})";
    const QByteArray archive = archiveOf({{QStringLiteral("Kept.velnor"), package},
                                          {QStringLiteral("Broken.velnor"), QByteArray("[1,2]")},
                                          {QStringLiteral("Blocked.velnor"), blocked}});
    signIn();
    makeScreen();
    // Runs during each scan and judges by the bytes just handed over. The archive holding the
    // blocked entry is itself allowed; otherwise the whole restore would end there.
    scanner.during = [&] {
        scanner.verdict =
            scanner.seen.last() == blocked ? ScanVerdict::Blocked : ScanVerdict::Allowed;
    };
    restore(QStringLiteral("backup.zip"), archive);
    // One message covers both causes and lists the failed entries in the order of the archive.
    EXPECT_EQ(snacks,
              QStringList{QStringLiteral(
                  "تمت استعادة سبورة واحدة. تعذرت استعادة: Broken.velnor، Blocked.velnor")});
    ASSERT_EQ(boardIds().size(), 1);
    EXPECT_EQ(runSync(local_.boards().loadBoard(boardIds().at(0)))->title, QStringLiteral("Kept"));
    EXPECT_EQ(assetFiles(), QStringList{}) << "the blocked entry wrote nothing";
}

// Runs the reader's refusals through the whole import. The two empty lists after each case show
// that no board or asset was written, not even from entries that were sound.
TEST_F(RestoreTest, AHostileArchiveIsRefusedWithTheFilesMessageAndLeavesNothing) {
    signIn();
    for (const HostileArchive& c : hostileArchives()) {
        SCOPED_TRACE(c.name);
        snacks.clear();
        // A new screen for each case, so a state left busy by one refusal can't affect the next.
        makeScreen();
        restore(QStringLiteral("backup.zip"), c.make());
        EXPECT_EQ(snacks, QStringList{QStringLiteral("الملف غير صالح")});
        EXPECT_EQ(boardIds(), QStringList{});
        EXPECT_EQ(assetFiles(), QStringList{});
        EXPECT_FALSE(screen_->state().busy);
    }
}

TEST_F(RestoreTest, RestoringNeedsASignedInUserAndABuildWithoutProvidersSaysSo) {
    makeScreen();
    // A valid empty archive, so the message can't be blamed on the file.
    restore(QStringLiteral("backup.zip"), archiveOf({}));
    EXPECT_EQ(snacks,
              QStringList{QStringLiteral(
                  "تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز.")});

    snacks.clear();
    // A provider now exists but none is active, which changes the message from "not available" to
    // a request to sign in.
    cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    restore(QStringLiteral("backup.zip"), archiveOf({}));
    EXPECT_EQ(snacks,
              QStringList{QStringLiteral("سجّل الدخول بحساب Google Drive لاستيراد الملفات")});
    // The login is checked before the file goes to the scanner, in both attempts.
    EXPECT_EQ(scanner.scanned.size(), 0);
}

}  // namespace
}  // namespace velnor
