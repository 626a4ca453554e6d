// Board transfers between two devices (two data folders, two services) over one fake cloud,
// through the real drive clients and HTTP for both providers.
#include "cloud/cloud_sync_service.h"

#include "base/error_sink.h"
#include "base/iso_time.h"
#include "cloud/cloud_status_chip.h"
#include "cloud/cloud_times.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_drives.h"
#include "cloud/transfer_devices.h"
#include "model/board_json.h"
#include "store/app_data_dir.h"
#include "support/captured_errors.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/odd_numbers.h"
#include "support/run_sync.h"
#include "support/strokes.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::board;
using test::Device;
using test::kHour;
using test::kMicroStamp;
using test::picture;
using test::png;
using test::runSync;

const QString kNotFound = QStringLiteral("لم يتم العثور على السبورة في السحابة");

// Runs once per provider. google() picks the fake drive that belongs to the parameter, so the
// helpers below let one test body work on either; the other fake stays unused in that run.
class BoardTransferTest : public test::TwoDevicesTest {
protected:
    void put(const QString& name, const QByteArray& bytes) {
        google() ? drive_.put(name, bytes) : graph_.put(name, bytes);
    }
    void clearCloud() {
        drive_.files.clear();
        graph_.files.clear();
    }
    // Requests that write a file (create or replace), and deletions.
    int writes() const {
        int count = 0;
        for (const auto& r : (google() ? drive_.server.log() : graph_.server.log())) {
            // The comparisons add 0 or 1 per request. The drives may use different methods to
            // create and to replace a file, so counting all three keeps the tests free of that
            // difference.
            count += r.method == u"POST" || r.method == u"PATCH" || r.method == u"PUT";
        }
        return count;
    }
    int deletions() const {
        return int((google() ? drive_.requests("DELETE") : graph_.requests("DELETE")).size());
    }
    // The next `count` uploads of the board's metadata are answered 503.
    void failMetadataUploads(const QString& boardId, int count) {
        // The fault hits the metadata alone, so the board file before it goes up and the cloud is
        // left with a new board beside old metadata.
        const QString name = boardId + ".meta.json";
        const auto upload = [this, name](const test::HttpTestServer::Request& r) {
            // Reads and deletions of the metadata get through; otherwise a check made before an
            // upload could fail in place of the upload.
            if (r.method == u"GET" || r.method == u"DELETE") {
                return false;
            }
            // Here the request path contains the file's name. Google's paths hold the file's id
            // instead, so the name is looked up in the fake first. Metadata not yet created has no
            // id and is not matched, so a test uploads the board once before it arranges the
            // failure.
            if (!google()) {
                return r.path.contains(name);
            }
            const test::FakeGoogleDrive::File* file = drive_.find(name);
            return file && r.path.split(u'/').contains(file->id);
        };
        (google() ? static_cast<test::FakeDrive&>(drive_) : graph_).fail({upload, count, 503});
    }
};

INSTANTIATE_TEST_SUITE_P(Drives, BoardTransferTest, ::testing::Values("google", "microsoft"));

TEST_P(BoardTransferTest, ABoardWithoutPicturesLeavesItsJsonAndMetadataAndItsIndexEntry) {
    // Another board's entry, in the order this device wrote it, stays as it was.
    one_.sync.cloudIndex().writeBytes(
        R"({"z9":{"provider":"microsoft","boardModifiedAt":"2025-01-01T00:00:00.000Z"}})");
    BoardDocument d = board("b1", kMicroStamp);
    d.pages.append(BoardPage{});
    save(one_, d);
    // An hour after the board's own time, so that the last sync, taken from the clock, cannot be
    // confused with the time in the metadata and the index, taken from the board.
    one_.clock.setMicros(kMicroStamp + kHour);

    runSync(one_.sync.uploadBoardToCloud("b1"));

    const QMap<QString, QByteArray> files = cloudFiles();
    EXPECT_EQ(files.keys(), (QStringList{"b1.meta.json", "b1.whiteboard.json"}));
    // The cloud receives plain JSON, equal to the stored board written out again, not the
    // encrypted file from the data folder.
    EXPECT_EQ(files.value("b1.whiteboard.json"), boardToJson(*load(one_, "b1")));
    EXPECT_EQ(files.value("b1.meta.json"),
              QString(R"({"id":"b1","title":"سبورة b1","notebook":"دفتر","section":"","pages":2,)"
                      R"("modifiedAt":"%1"})")
                  .arg(formatIsoUtc(kMicroStamp))
                  .toUtf8());
    EXPECT_EQ(writes(), 2);
    // The version is the drive's own text and may contain quotation marks, which the index escapes
    // as JSON; the expected text escapes them the same way. z9 keeps its place in front of b1, so
    // the file is not sorted by id.
    EXPECT_EQ(
        test::readFile(one_.file("cloud_index.json")),
        QString(R"({"z9":{"provider":"microsoft","boardModifiedAt":"2025-01-01T00:00:00.000Z"},)"
                R"("b1":{"provider":"%1","boardModifiedAt":"%2","cloudVersion":"%3"}})")
            .arg(provider(), formatIsoUtc(kMicroStamp),
                 (google() ? static_cast<const test::FakeDrive&>(drive_) : graph_)
                     .versionOf("b1.whiteboard.json")
                     .value_or(QString())
                     .replace(u'"', QStringLiteral("\\\"")))
            .toUtf8());
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
    EXPECT_EQ(one_.cloud.lastSync.value(), kMicroStamp + kHour);
    EXPECT_EQ(one_.cloud.lastError.value(), std::nullopt);

    // A second upload replaces the entry in place.
    runSync(one_.sync.uploadBoardToCloud("b1"));
    EXPECT_TRUE(test::readFile(one_.file("cloud_index.json")).startsWith(R"({"z9":)"));
}

// A board a newer version wrote would reach the cloud without what that version added.
TEST_P(BoardTransferTest, ABoardOfANewerVersionIsNotSent) {
    QByteArray json = boardToJson(board("b1", kMicroStamp));
    ASSERT_TRUE(json.startsWith(R"({"version":5,)"));
    // The 13 characters replaced are {"version":5, and the assertion above guards that count. The
    // file is then written directly, since saving it as a board document would lose the added
    // field.
    json.replace(0, 13, R"({"version":9,"later":{"kept":true},)");
    test::writeFile(one_.local.boards().boardFile("b1"), json);
    ASSERT_TRUE(load(one_, "b1")) << "it reads as this version reads it";
    EXPECT_THROW(runSync(one_.sync.uploadBoardToCloud("b1")), UserFacingError);
    EXPECT_TRUE(cloudFiles().isEmpty());
}

TEST_P(BoardTransferTest, EachAssetIsUploadedOnceWhicheverBoardUsesIt) {
    // Texts either side of 3,900,000 base64 characters, the most older versions sent: both go.
    runSync(one_.local.assets().writeAsset("fits.png", QByteArray(2'925'000, 'a')));
    // Base64 turns each 3 bytes, or a last part of them, into 4 characters: 2,925,000 / 3 * 4 =
    // 3,900,000, and one byte more starts a group of its own, giving 3,900,004.
    runSync(one_.local.assets().writeAsset("big.png", QByteArray(2'925'001, 'b')));
    save(one_, board("b1", kMicroStamp, {picture("e1", "fits.png"), picture("e2", "big.png")}));
    save(one_, board("b2", kMicroStamp, {picture("e3", "fits.png"), picture("e4", "big.png")}));

    runSync(one_.sync.uploadBoardToCloud("b1"));
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
    const QMap<QString, QByteArray> files = cloudFiles();
    EXPECT_EQ(files.value("asset_fits.png.b64").size(), 3'900'000);
    EXPECT_EQ(QByteArray::fromBase64(files.value("asset_fits.png.b64")),
              QByteArray(2'925'000, 'a'));
    EXPECT_EQ(files.value("asset_big.png.b64").size(), 3'900'004);
    EXPECT_EQ(QByteArray::fromBase64(files.value("asset_big.png.b64")), QByteArray(2'925'001, 'b'));
    EXPECT_EQ(test::readFile(one_.file("assets/fits.png." + provider() + ".synced")), "1");
    EXPECT_EQ(test::readFile(one_.file("assets/big.png." + provider() + ".synced")), "1");
    // Two pictures, the board and its metadata. The markers checked above are what spare the
    // second board the pictures: its upload adds two writes, 4 + 2 = 6.
    EXPECT_EQ(writes(), 4);

    runSync(one_.sync.uploadBoardToCloud("b2"));
    EXPECT_EQ(writes(), 6) << "only the board and its metadata";
}

// What changed since this device's last transfer decides: a side that did not change gives
// way, and when both changed neither is replaced.
TEST_P(BoardTransferTest, TheDecisionFollowsWhatChangedSinceTheLastTransfer) {
    // Absent means no file on the device, and blank a board without strokes, which counts as
    // nothing worth sending or protecting.
    enum Local { absent, blank, full };
    // The device's board is saved with the time kMicroStamp, so an equal indexed time means
    // unchanged here, and a cloudTime equal to indexed means unchanged there. When neither is
    // equal, or the times differ and there is no entry, a board with strokes is kept beside the
    // cloud's.
    struct Row {
        const char* name;
        Local local;
        std::optional<std::int64_t> cloudTime;  // none: no cloud copy
        // Puts metadata without a time and no board file, so the cloud holds no board and the
        // device's copy goes up.
        bool metaWithoutTime;
        // The time of this device's last transfer in its index; none: no entry.
        std::optional<std::int64_t> indexed;
        BoardSyncResult result;
    };
    const Row rows[] = {
        {"full, no cloud copy", full, std::nullopt, false, std::nullopt, BoardSyncResult::uploaded},
        {"blank, no cloud copy", blank, std::nullopt, false, std::nullopt, BoardSyncResult::none},
        {"unchanged here, cloud 1 µs later", full, kMicroStamp + 1, false, kMicroStamp,
         BoardSyncResult::downloaded},
        {"changed here, cloud as last transferred", full, kMicroStamp - 1, false, kMicroStamp - 1,
         BoardSyncResult::uploaded},
        {"the same instant, no entry", full, kMicroStamp, false, std::nullopt,
         BoardSyncResult::none},
        {"blank, cloud older", blank, kMicroStamp - kHour, false, std::nullopt,
         BoardSyncResult::downloaded},
        {"absent, no cloud copy", absent, std::nullopt, false, std::nullopt, BoardSyncResult::none},
        {"absent, cloud present", absent, kMicroStamp - kHour, false, std::nullopt,
         BoardSyncResult::downloaded},
        {"full, metadata without time", full, std::nullopt, true, std::nullopt,
         BoardSyncResult::uploaded},
        {"both changed since the last transfer", full, kMicroStamp + kHour, false,
         kMicroStamp - kHour, BoardSyncResult::keptBoth},
        {"both differ, no entry", full, kMicroStamp - 1, false, std::nullopt,
         BoardSyncResult::keptBoth},
    };
    int id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString boardId = QStringLiteral("b%1").arg(++id);
        if (row.local != absent) {
            save(one_, row.local == full ? board(boardId, kMicroStamp)
                                         : board(boardId, kMicroStamp, {}, {}));
        }
        if (row.indexed) {
            one_.sync.recordSyncMeta(boardId, provider(), *row.indexed);
        }
        // Two strokes and a title of its own, against the one stroke of the device's full board,
        // show afterwards which copy a document came from.
        BoardDocument cloudCopy = board(boardId, row.cloudTime.value_or(kMicroStamp), {},
                                        {QStringLiteral("c1"), QStringLiteral("c2")});
        cloudCopy.title = QStringLiteral("من السحابة");
        if (row.cloudTime) {
            put(boardId + ".whiteboard.json", boardToJson(cloudCopy));
        }
        if (row.cloudTime || row.metaWithoutTime) {
            put(boardId + ".meta.json",
                row.metaWithoutTime
                    ? QByteArray(R"({"id":"x","title":"t"})")
                    : QString(R"({"modifiedAt":"%1"})").arg(formatIsoUtc(*row.cloudTime)).toUtf8());
        }
        const int before = writes();
        const int boardsBefore = int(runSync(one_.local.boards().listBoards()).size());
        one_.cloud.announcement.setValue(std::nullopt);
        EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud(boardId)), row.result);
        const std::optional<BoardDocument> after = load(one_, boardId);
        const QList<BoardDocument> boards = runSync(one_.local.boards().listBoards());
        // A kept copy adds a board, and so does a download where none was; a download over a
        // present board replaces it. Each condition counts as 0 or 1.
        EXPECT_EQ(boards.size(),
                  boardsBefore + (row.result == BoardSyncResult::keptBoth) +
                      (row.result == BoardSyncResult::downloaded && row.local == absent));
        switch (row.result) {
            case BoardSyncResult::uploaded:
                EXPECT_EQ(writes() - before, 2);
                EXPECT_EQ(cloudFiles().value(boardId + ".whiteboard.json"), boardToJson(*after));
                break;
            case BoardSyncResult::downloaded:
                EXPECT_EQ(writes(), before);
                ASSERT_TRUE(after);
                EXPECT_EQ(after->title, QStringLiteral("من السحابة"));
                EXPECT_EQ(after->strokes.size(), 2);
                break;
            case BoardSyncResult::none:
                EXPECT_EQ(writes(), before);
                EXPECT_EQ(after.has_value(), row.local != absent);
                if (after) {
                    EXPECT_NE(after->title, QStringLiteral("من السحابة"));
                }
                break;
            case BoardSyncResult::keptBoth: {
                // Neither copy moved; the cloud's is a board of its own here, and the user
                // is told which.
                EXPECT_EQ(writes(), before);
                EXPECT_EQ(cloudFiles().value(boardId + ".whiteboard.json"), boardToJson(cloudCopy));
                ASSERT_TRUE(after);
                EXPECT_EQ(after->strokes.size(), 1);
                // The pair holds the id and title of the copy kept beside the board. The id is a
                // new one, so both can be opened and neither file replaces the other.
                const auto kept = one_.sync.keptConflict(boardId, provider());
                ASSERT_TRUE(kept);
                EXPECT_NE(kept->first, boardId);
                const std::optional<BoardDocument> copy = load(one_, kept->first);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->title, QStringLiteral("من السحابة (من جهاز آخر)"));
                EXPECT_EQ(kept->second, copy->title);
                EXPECT_EQ(copy->strokes.size(), 2);
                EXPECT_EQ(one_.cloud.announcement.value(),
                          QStringLiteral("تغيّرت السبورة «سبورة %1» على هذا الجهاز وعلى جهاز آخر، "
                                         "فحُفظت نسخة السحابة بجانبها باسم «من السحابة (من جهاز "
                                         "آخر)»")
                              .arg(boardId));
                // Kept once: the next sync leaves both as they are.
                EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud(boardId)), BoardSyncResult::none);
                EXPECT_EQ(runSync(one_.local.boards().listBoards()).size(), boards.size());
                break;
            }
        }
    }
    // A cloud that fails to answer goes to the error handling, naming the board, and gives
    // none.
    (google() ? static_cast<test::FakeDrive&>(drive_) : graph_)
        .fail({test::requestsWith(QStringLiteral("GET"), QString()), 1, 500});
    // The fourth row's board, whose copy exists in the cloud. An unanswered check must not be
    // taken for a missing copy.
    EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud("b4")), BoardSyncResult::none);
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::error);
    EXPECT_EQ(one_.cloud.lastErrorBoard, QStringLiteral("b4"));
}

TEST_P(BoardTransferTest, ASecondDeviceDownloadsTheBoardUnderTheAskedIdWithItsPictures) {
    const QByteArray picturePng = png();
    const QByteArray pdf = "%PDF-1.4 plain pdf bytes";
    runSync(one_.local.assets().writeAsset("p.png", picturePng));
    runSync(one_.local.assets().writeAsset("doc.pdf", pdf));
    runSync(one_.local.assets().writeAsset("page.png", png({40, 40})));
    // e3 names a picture that is not on the device. The upload and the later download both go
    // through without it.
    save(one_, board("b1", kMicroStamp,
                     {picture("e1", "p.png"), picture("e2", "page.png", "doc.pdf"),
                      picture("e3", "gone.png")}));
    runSync(one_.sync.uploadBoardToCloud("b1"));
    // The same board under another name: its JSON still says "b1".
    put("b7.whiteboard.json", cloudFiles().value("b1.whiteboard.json"));

    runSync(two_.sync.downloadBoardFromCloud("b7"));

    const std::optional<BoardDocument> stored = load(two_, "b7");
    ASSERT_TRUE(stored);
    // The id asked for wins over the one in the JSON; otherwise the download would be stored as b1
    // and b7 would stay missing.
    EXPECT_EQ(stored->id, QStringLiteral("b7"));
    EXPECT_EQ(stored->elements.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(two_.file("b1.whiteboard.json")));
    // Pictures arrive as plain base64 and are sealed before they reach the disk; VLN1 is how a
    // sealed file begins. The PDF is stored as it came.
    EXPECT_TRUE(test::readFile(two_.file("assets/p.png")).startsWith("VLN1"));
    EXPECT_TRUE(test::readFile(two_.file("assets/page.png")).startsWith("VLN1"));
    EXPECT_EQ(runSync(two_.local.assets().readAsset("p.png")), picturePng);
    EXPECT_EQ(test::readFile(two_.file("assets/doc.pdf")), pdf);
    EXPECT_FALSE(QFileInfo::exists(two_.file("assets/gone.png")));
    // The downloaded picture is marked as already in the cloud, so an upload from this device need
    // not send it back.
    EXPECT_TRUE(two_.local.assets().isAssetSynced("p.png", provider()));
    // No thumbnail travels through the cloud: the download draws one, 480 by 300, from the board.
    const std::optional<QByteArray> thumbnail = runSync(two_.local.boards().readThumbnail("b7"));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(QImage::fromData(*thumbnail, "PNG").size(), QSize(480, 300));
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::synced);
    EXPECT_TRUE(test::readFile(two_.file("cloud_index.json")).contains(R"("b7":{"provider")"));

    // A board the cloud does not have.
    try {
        runSync(two_.sync.downloadBoardFromCloud("b404"));
        ADD_FAILURE() << "no failure";
    } catch (const BoardMissingError& e) {
        EXPECT_EQ(e.message(), kNotFound);
    }
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::error);
    EXPECT_EQ(two_.cloud.lastError.value(), kNotFound);
}

TEST_P(BoardTransferTest, ACloudCopyWithNumbersTheParserOnceMisreadIsDownloaded) {
    BoardDocument d = board("b1", kMicroStamp);
    d.strokes = {test::line(QStringLiteral("s1"), {0, 0}, {40, 40}, 4)};
    save(one_, d);
    runSync(one_.sync.uploadBoardToCloud("b1"));
    // Stored under b8 with its numbers written in unusual forms, so the second device has to parse
    // those; the points must still come out the same.
    put("b8.whiteboard.json", test::withOddNumbers(cloudFiles().value("b1.whiteboard.json")));

    runSync(two_.sync.downloadBoardFromCloud("b8"));

    const std::optional<BoardDocument> stored = load(two_, "b8");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, d.title);
    ASSERT_EQ(stored->strokes.size(), 1);
    EXPECT_EQ(stored->strokes.at(0)->points, d.strokes.at(0)->points);
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::synced);
}

TEST_P(BoardTransferTest, HostileNamesFromTheCloudAreRefusedAndNothingLeavesTheDataFolder) {
    BoardDocument hostile = board("b1", kMicroStamp,
                                  {picture("e1", "..\\x"), picture("e2", "a/b"), picture("e3", "'"),
                                   picture("e4", "ok.png", "../../evil.pdf")});
    put("b1.whiteboard.json", boardToJson(hostile));
    // Texts are put under the bad names too, so that a picture is refused for its name and not
    // because its file is missing.
    const QByteArray text = png().toBase64();
    for (const char* name : {"asset_..\\x.b64", "asset_a/b.b64", "asset_'.b64",
                             "asset_../../evil.pdf.b64", "asset_ok.png.b64"}) {
        put(QString::fromLatin1(name), text);
    }

    runSync(two_.sync.downloadBoardFromCloud("b1"));
    EXPECT_TRUE(load(two_, "b1"));
    QStringList assets = QDir(two_.file("assets")).entryList(QDir::Files | QDir::Hidden);
    assets.sort();
    EXPECT_EQ(assets, (QStringList{"ok.png", "ok.png." + provider() + ".synced"}));
    for (const QString& id :
         {QStringLiteral("..\\x"), QStringLiteral("a/b"), QStringLiteral("'")}) {
        // A bad id gives the same error as a missing board, for downloads and uploads alike.
        EXPECT_THROW(runSync(two_.sync.downloadBoardFromCloud(id)), BoardMissingError);
        EXPECT_THROW(runSync(two_.sync.uploadBoardToCloud(id)), BoardMissingError);
    }
    // Beside the two data folders nothing was written.
    QStringList top = QDir(root_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    top.sort();
    EXPECT_EQ(top, (QStringList{"one", "two"}));
    // Looks through the second device's whole folder, because a name with a separator could also
    // have created a subfolder there.
    QDirIterator it(two_.dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(path.contains(u"evil") || path.contains(u"'")) << path.toStdString();
    }
}

// Of bA's three pictures, here.png is also used by bB on this device, there.png by bC, which this
// device can find just in the cloud, and own.png by nothing else. So own.png alone may leave the
// cloud.
TEST_P(BoardTransferTest, DeleteKeepsPicturesThatAnotherBoardHereOrInTheCloudUses) {
    for (const char* name : {"here.png", "there.png", "own.png"}) {
        runSync(one_.local.assets().writeAsset(QString::fromLatin1(name), png()));
    }
    runSync(two_.local.assets().writeAsset("there.png", png()));
    save(one_,
         board("bA", kMicroStamp,
               {picture("e1", "here.png"), picture("e2", "there.png"), picture("e3", "own.png")}));
    save(one_, board("bB", kMicroStamp, {picture("e4", "here.png")}));
    save(two_, board("bC", kMicroStamp, {picture("e5", "there.png")}));
    runSync(one_.sync.uploadBoardToCloud("bA"));
    runSync(one_.sync.uploadBoardToCloud("bB"));
    runSync(two_.sync.uploadBoardToCloud("bC"));
    // The cached listing names another provider, and the entry for bA is still removed from it
    // while bB stays.
    one_.sync.cloudListing().writeBytes(
        R"({"provider":"x","syncedAt":"2025-01-01T00:00:00.000Z","entries":{"bA":{},"bB":{}}})");

    runSync(one_.sync.deleteBoardFromCloud("bA"));

    EXPECT_EQ(cloudFiles().keys(),
              (QStringList{"asset_here.png.b64", "asset_there.png.b64", "bB.meta.json",
                           "bB.whiteboard.json", "bC.meta.json", "bC.whiteboard.json"}));
    // The marker must go with the cloud file; if it stayed, a later upload of bA would skip the
    // picture and leave the cloud copy without it. The pictures that stay keep their markers.
    EXPECT_FALSE(one_.local.assets().isAssetSynced("own.png", provider()));
    EXPECT_TRUE(one_.local.assets().isAssetSynced("here.png", provider()));
    EXPECT_TRUE(one_.local.assets().isAssetSynced("there.png", provider()));
    EXPECT_TRUE(QFileInfo::exists(one_.file("assets/own.png"))) << "the device's files stay";
    EXPECT_TRUE(load(one_, "bA"));
    EXPECT_FALSE(test::readFile(one_.file("cloud_index.json")).contains("bA"));
    EXPECT_TRUE(test::readFile(one_.file("cloud_index.json")).contains("bB"));
    EXPECT_EQ(test::readFile(one_.file("cloud_listing.json")),
              R"({"provider":"x","syncedAt":"2025-01-01T00:00:00.000Z","entries":{"bB":{}}})");
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
}

TEST_P(BoardTransferTest, AnAutomaticUploadNeverOverwritesACopyChangedOnAnotherDevice) {
    const QString changed =
        QStringLiteral("تغيّرت نسخة السبورة «سبورة b1» في السحابة على جهاز آخر، فلم تُرفع تغييراتك");
    save(one_, board("b1", kMicroStamp));
    // The first guarded upload finds no cloud copy and records what it sent; later guarded uploads
    // compare the cloud against that record.
    runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    // The second device takes the board, edits it and uploads it automatically.
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    save(two_, board("b1", kMicroStamp + kHour, {}, {QStringLiteral("two")}));
    runSync(two_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    const QByteArray secondDevices = cloudFiles().value("b1.whiteboard.json");

    // The first device edited its older copy meanwhile.
    save(one_, board("b1", kMicroStamp + 2 * kHour, {}, {QStringLiteral("one")}));
    // The first device's edit is the later one by an hour and still must not win: what changed
    // since the last transfer decides, not which device has the newer time.
    const int before = writes();
    try {
        runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
        ADD_FAILURE() << "no failure";
    } catch (const CloudError& e) {
        EXPECT_EQ(e.message(), changed);
    }
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(cloudFiles().value("b1.whiteboard.json"), secondDevices);
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::error);
    EXPECT_EQ(one_.cloud.lastError.value(), changed);
    EXPECT_EQ(load(one_, "b1")->strokes.first()->id, QStringLiteral("one"));
    // Nothing of either is lost: the second device's copy is a board of its own here, and
    // the user is told once which board it was.
    const auto kept = one_.sync.keptConflict("b1", provider());
    ASSERT_TRUE(kept);
    const std::optional<BoardDocument> copy = load(one_, kept->first);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->strokes.first()->id, QStringLiteral("two"));
    EXPECT_EQ(copy->title, QStringLiteral("سبورة b1 (من جهاز آخر)"));
    EXPECT_EQ(one_.cloud.announcement.value(),
              QStringLiteral("تغيّرت السبورة «سبورة b1» على هذا الجهاز وعلى جهاز آخر، فحُفظت نسخة "
                             "السحابة بجانبها باسم «سبورة b1 (من جهاز آخر)»"));
    EXPECT_TRUE(runSync(one_.sync.cloudCopyChangedElsewhere("b1")));
    // A fresh listing still shows the conflict and the copy's title, so the conflict stays visible
    // after the announcement.
    const QList<BoardLibraryEntry> library = runSync(one_.sync.loadBoardLibrary(true));
    const auto entry = std::find_if(library.begin(), library.end(),
                                    [](const BoardLibraryEntry& e) { return e.id == u"b1"; });
    ASSERT_NE(entry, library.end());
    EXPECT_TRUE(entry->cloudConflict);
    EXPECT_EQ(entry->conflictCopyTitle, copy->title);
    ASSERT_EQ(one_.cloud.boardNotices.value().size(), 1);
    EXPECT_EQ(one_.cloud.boardNotices.value().first().boardId, QStringLiteral("b1"));

    // Later automatic uploads send nothing and keep no second copy.
    const qsizetype boards = runSync(one_.local.boards().listBoards()).size();
    // The repeated attempt fails as before, and the unchanged count of boards shows that the
    // conflict recorded earlier is recognised; otherwise each automatic upload would add another
    // copy.
    EXPECT_THROW(runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy)),
                 CloudError);
    EXPECT_EQ(runSync(one_.local.boards().listBoards()).size(), boards);
    EXPECT_EQ(writes(), before);

    // The user's own upload chooses this device's copy, and the conflict ends.
    runSync(one_.sync.uploadBoardToCloud("b1"));
    // Called without a guard, the upload replaces the cloud copy. That is the way out of the
    // conflict: the record, the notice and the changed state all end with it.
    EXPECT_EQ(cloudFiles().value("b1.whiteboard.json"), boardToJson(*load(one_, "b1")));
    EXPECT_FALSE(one_.sync.keptConflict("b1", provider()));
    EXPECT_TRUE(one_.cloud.boardNotices.value().isEmpty());
    EXPECT_FALSE(runSync(one_.sync.cloudCopyChangedElsewhere("b1")));
}

// The sync a board runs when it opens guards the cloud copy as the automatic upload does: a
// device holding an older copy never replaces the newer one whose metadata did not go up.
TEST_P(BoardTransferTest, TheSyncOnOpeningNeverReplacesTheCopyOfAnUploadCutOffBeforeItsMetadata) {
    // With an edit on the second device both copies changed, so the cloud's is kept beside it;
    // without one the device simply takes the newer copy. A separate id for each pass keeps the
    // first pass's conflict out of the second.
    for (const bool editedOnTwo : {true, false}) {
        SCOPED_TRACE(editedOnTwo ? "an older edit on the second device" : "no edit there");
        const QString id = editedOnTwo ? QStringLiteral("b1") : QStringLiteral("b2");
        save(one_, board(id, kMicroStamp));
        runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
        runSync(two_.sync.downloadBoardFromCloud(id));
        if (editedOnTwo) {
            save(two_, board(id, kMicroStamp + kHour, {}, {QStringLiteral("two")}));
        }
        // Two failures, because an upload sends the metadata a second time when the first attempt
        // fails; a single failure would be hidden by that retry.
        failMetadataUploads(id, 2);
        save(one_, board(id, kMicroStamp + 2 * kHour, {}, {QStringLiteral("one")}));
        EXPECT_THROW(runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy)),
                     CloudError);
        // The new board file is in the cloud although the upload failed, and the assertion below
        // makes sure of it: without that state the rest would test an ordinary sync.
        const QByteArray ones = boardToJson(*load(one_, id));
        ASSERT_EQ(cloudFiles().value(id + ".whiteboard.json"), ones);

        // The second device opens the board.
        EXPECT_EQ(runSync(two_.sync.syncBoardWithCloud(id)),
                  editedOnTwo ? BoardSyncResult::keptBoth : BoardSyncResult::downloaded);
        EXPECT_EQ(cloudFiles().value(id + ".whiteboard.json"), ones);
        if (editedOnTwo) {
            EXPECT_EQ(load(two_, id)->strokes.first()->id, QStringLiteral("two"));
            const auto kept = two_.sync.keptConflict(id, provider());
            ASSERT_TRUE(kept);
            EXPECT_EQ(load(two_, kept->first)->strokes.first()->id, QStringLiteral("one"));
        } else {
            EXPECT_EQ(load(two_, id)->strokes.first()->id, QStringLiteral("one"));
        }

        // The first device's next automatic upload goes through.
        runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
        EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
        // The index time moves from the first upload's to the edit's once board and metadata are
        // both up.
        EXPECT_EQ(one_.sync.indexedModifiedAt(id, provider()), kMicroStamp + 2 * kHour);
    }
}

TEST_P(BoardTransferTest, AnUploadCutOffBeforeItsMetadataLeavesTheNewerCopyGuarded) {
    struct Case {
        const char* name;
        // Answers of 503 to the metadata's upload in a row.
        int metadataFailures;
        // The first device edits again before its next automatic upload.
        bool editedBeforeRetry;
    };
    const Case cases[] = {
        {"the metadata fails once and is sent again at once", 1, false},
        {"the metadata fails twice, the same copy is sent later", 2, false},
        {"the metadata fails twice, a newer copy is sent later", 2, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("b%1").arg(++n);
        const QString metaName = id + ".meta.json";
        const QString changed =
            QStringLiteral(
                "تغيّرت نسخة السبورة «سبورة %1» في السحابة على جهاز آخر، فلم تُرفع تغييراتك")
                .arg(id);
        save(one_, board(id, kMicroStamp));
        runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
        runSync(two_.sync.downloadBoardFromCloud(id));

        // The first device's edit: the board file goes up, its metadata does not.
        failMetadataUploads(id, c.metadataFailures);
        save(one_, board(id, kMicroStamp + kHour, {}, {QStringLiteral("one")}));
        try {
            // Returning normally is right for one failure alone, and two are expected to throw, so
            // both branches check the number of failures instead of failing outright.
            runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
            EXPECT_EQ(c.metadataFailures, 1) << "no failure";
        } catch (const CloudError& e) {
            EXPECT_EQ(c.metadataFailures, 2) << e.message().toStdString();
            EXPECT_EQ(one_.sync.indexedModifiedAt(id, provider()), kMicroStamp)
                << "not uploaded until its metadata is";
        }
        // Holds in all three cases: the board file goes up before the metadata, so the cloud
        // already has the edit even when the call failed.
        EXPECT_EQ(cloudFiles().value(id + ".whiteboard.json"), boardToJson(*load(one_, id)));

        // The second device edits its older copy; its automatic upload leaves the cloud's.
        save(two_, board(id, kMicroStamp + 2 * kHour, {}, {QStringLiteral("two")}));
        try {
            // The second device's edit is an hour later than the first's, and the metadata may
            // still show the old time. Judging by either would let the older copy overwrite the
            // newer.
            runSync(two_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
            ADD_FAILURE() << "the older copy was uploaded over the newer one";
        } catch (const CloudError& e) {
            EXPECT_EQ(e.message(), changed);
        }
        EXPECT_EQ(two_.cloud.lastError.value(), changed);
        EXPECT_EQ(load(two_, id)->strokes.first()->id, QStringLiteral("two"));

        // The first device's next automatic upload goes through.
        if (c.editedBeforeRetry) {
            // The edit makes the device's copy differ from the one it sent, so the retry must
            // recognise the cloud's board as its own earlier upload.
            save(one_, board(id, kMicroStamp + 3 * kHour, {}, {QStringLiteral("one+")}));
        }
        // With a single failure the upload already completed inside the first call, so nothing is
        // left to send.
        if (c.metadataFailures > 1) {
            runSync(one_.sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy));
        }
        const BoardDocument newest = *load(one_, id);
        EXPECT_EQ(cloudFiles().value(id + ".whiteboard.json"), boardToJson(newest));
        EXPECT_TRUE(
            cloudFiles().value(metaName).contains(formatIsoUtc(newest.modifiedAt).toUtf8()));
        EXPECT_EQ(one_.sync.indexedModifiedAt(id, provider()), newest.modifiedAt);
        // Times of board files sent without their metadata are remembered until an upload
        // completes. A leftover could make a later cloud copy pass as this device's own.
        EXPECT_TRUE(one_.sync.sentModifiedTimes(id, provider()).isEmpty());
        EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
    }
}

TEST_P(BoardTransferTest, ACopyTakenWhileTheMetadataLagsIsTheCloudsOwn) {
    save(one_, board("b1", kMicroStamp));
    runSync(one_.sync.uploadBoardToCloud("b1"));
    failMetadataUploads("b1", 2);
    save(one_, board("b1", kMicroStamp + kHour, {}, {QStringLiteral("one")}));
    // Leaves the cloud with the edit's board file beside the metadata of the first upload.
    EXPECT_THROW(runSync(one_.sync.uploadBoardToCloud("b1")), CloudError);

    // The board file, not its lagging metadata, tells what the second device took.
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    EXPECT_EQ(load(two_, "b1")->strokes.first()->id, QStringLiteral("one"));
    save(two_, board("b1", kMicroStamp + 2 * kHour, {}, {QStringLiteral("two")}));
    // The guard compares with the board file that was taken, so it lets this through. If the
    // download had recorded the older time from the metadata, this upload would look like a
    // conflict.
    runSync(two_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    EXPECT_EQ(cloudFiles().value("b1.whiteboard.json"), boardToJson(*load(two_, "b1")));
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::synced);

    // The first device's copy it sent is not what the cloud holds any more.
    try {
        // The first device remembers that its own edit went up without metadata, but the cloud now
        // holds the second device's board, so that memory must not let the upload through.
        runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
        ADD_FAILURE() << "no failure";
    } catch (const CloudError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("تغيّرت نسخة السبورة «سبورة b1» في السحابة على "
                                              "جهاز آخر، فلم تُرفع تغييراتك"));
    }
    EXPECT_EQ(cloudFiles().value("b1.whiteboard.json"), boardToJson(*load(two_, "b1")));
}

// A sync over a cloud copy that did not change asks for the board file's version alone: a
// large board costs one metadata request, not a second download of itself.
TEST_P(BoardTransferTest, ASyncOfAnUnchangedCloudCopyReadsNoBoardBody) {
    // The count is what matters, not the size: a board of some 1.5 MB stands for any.
    BoardDocument big = board("b1", kMicroStamp);
    auto stroke = std::make_shared<Stroke>();
    stroke->id = QStringLiteral("big");
    stroke->width = 2;
    // x runs from 0.25 to 999.25 and y steps up once per 1,000 points, from 0.5 to 49.5, so the
    // 50,000 points all differ and the JSON grows past a million bytes.
    for (int i = 0; i < 50'000; ++i) {
        stroke->points.append(StrokePoint{double(i % 1000) + 0.25, double(i / 1000) + 0.5, 1});
    }
    big.strokes = {stroke};
    save(one_, big);
    runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    ASSERT_GT(cloudFiles().value("b1.whiteboard.json").size(), 1'000'000);
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    // Forgets the reads made while setting up, so the counts below belong to the syncs alone.
    fakeDrive().clearBodyReads();

    // The first device edits and syncs twice; the second opens the board twice.
    save(one_, copyBoardDocumentWith(*load(one_, "b1"), {.modifiedAt = kMicroStamp + kHour}));
    runSync(one_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud("b1")), BoardSyncResult::none);
    // Neither the first device's upload nor its sync reads the body: the version in its index
    // still equals the drive's.
    EXPECT_EQ(fakeDrive().bodyReads("b1.whiteboard.json"), 0);
    EXPECT_EQ(runSync(two_.sync.syncBoardWithCloud("b1")), BoardSyncResult::downloaded);
    EXPECT_EQ(runSync(two_.sync.syncBoardWithCloud("b1")), BoardSyncResult::none);
    EXPECT_EQ(fakeDrive().bodyReads("b1.whiteboard.json"), 1) << "only the download itself";
    EXPECT_EQ(load(two_, "b1")->modifiedAt, kMicroStamp + kHour);
}

// A failure of one board's transfer stays in the chip's menu until that board goes through:
// a good listing, or another board's transfer, does not clear it.
TEST_P(BoardTransferTest, ABoardsFailureOutlastsAGoodListingUntilThatBoardGoesThrough) {
    save(one_, board("b1", kMicroStamp));
    save(one_, board("b2", kMicroStamp));
    // A count of -1 keeps the fault on until the faults are cleared below. The name filter leaves
    // b2 and the listing working.
    fakeDrive().fail(
        {test::requestsWith(QString(), QStringLiteral("b1.whiteboard.json")), -1, 500});
    EXPECT_THROW(runSync(one_.sync.uploadBoardToCloud("b1")), CloudError);
    const std::optional<QString> failure = one_.cloud.lastError.value();
    ASSERT_TRUE(failure);

    // The listing succeeds, which clears an ordinary cloud error; this one belongs to a board and
    // must stay.
    runSync(one_.sync.loadBoardLibrary(true));
    EXPECT_TRUE(one_.sync.lastListingRemote());
    runSync(one_.sync.uploadBoardToCloud("b2"));
    EXPECT_EQ(one_.cloud.lastError.value(), failure);
    // The menu is built from the service's state, and its error row must carry the same text as
    // lastError.
    const QList<CloudChipMenuItem> items = cloudChipMenuItems(one_.cloud, provider(), one_.clock);
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const CloudChipMenuItem& item) {
        return item.errorRow && item.label == *failure;
    }));

    fakeDrive().faults.clear();
    runSync(one_.sync.uploadBoardToCloud("b1"));
    EXPECT_EQ(one_.cloud.lastError.value(), std::nullopt);
}

// The listing tells from the board files' versions alone which boards another device changed,
// so that the home screen brings them down before they are opened.
TEST_P(BoardTransferTest, AFreshListingNamesTheBoardsChangedOnAnotherDevice) {
    // Brings both devices to the same state with an index entry each, so that the steps after it
    // make the whole difference.
    for (const char* id : {"b1", "b2", "b3"}) {
        save(one_, board(QString::fromLatin1(id), kMicroStamp));
        runSync(one_.sync.uploadBoardToCloud(QString::fromLatin1(id)));
        runSync(two_.sync.downloadBoardFromCloud(QString::fromLatin1(id)));
    }
    save(two_, board("b1", kMicroStamp + kHour, {}, {QStringLiteral("two")}));
    runSync(two_.sync.uploadBoardToCloud("b1", UploadGuard::keepChangedCloudCopy));
    // An entry of an older version of the program, without the version of its transfer.
    one_.sync.recordSyncMeta("b3", provider(), kMicroStamp);
    // Loads with a refresh, as the answer depends on the drive's present versions, and sorts the
    // ids because the library's order follows the boards' times.
    const auto changedIds = [this] {
        QStringList ids;
        for (const BoardLibraryEntry& entry : runSync(one_.sync.loadBoardLibrary(true))) {
            if (entry.cloudChanged) {
                ids << entry.id;
            }
        }
        ids.sort();
        return ids;
    };
    fakeDrive().clearBodyReads();
    // b3 is named although its copy did not change: its entry has no version to compare, so it
    // counts as changed until a sync settles it.
    EXPECT_EQ(changedIds(), (QStringList{"b1", "b3"}));
    EXPECT_EQ(fakeDrive().bodyReads("b1.whiteboard.json"), 0);

    // Synced, each is what this device last transferred: b1 came down, b3 was read once.
    EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud("b1")), BoardSyncResult::downloaded);
    // Reading b3 once finds it unchanged and records its version, which is why the last listing
    // names no board.
    EXPECT_EQ(runSync(one_.sync.syncBoardWithCloud("b3")), BoardSyncResult::none);
    EXPECT_EQ(load(one_, "b1")->strokes.first()->id, QStringLiteral("two"));
    EXPECT_EQ(changedIds(), QStringList());
}

TEST_P(BoardTransferTest, AMarkerWhoseCloudFileIsGoneIsDroppedByAFreshListing) {
    runSync(one_.local.assets().writeAsset("p.png", png()));
    save(one_, board("bA", kMicroStamp, {picture("e1", "p.png")}));
    runSync(one_.sync.uploadBoardToCloud("bA"));
    // The other device deletes the cloud copy with its picture.
    runSync(two_.sync.deleteBoardFromCloud("bA"));
    // The deletion ran on the second device, so the first still has a marker for a picture the
    // cloud no longer holds.
    ASSERT_FALSE(cloudFiles().contains("asset_p.png.b64"));

    // The listing of names is what shows the marker to be stale. Without dropping it the upload
    // below would skip the picture.
    runSync(one_.sync.loadBoardLibrary(true));
    EXPECT_FALSE(one_.local.assets().isAssetSynced("p.png", provider()));
    runSync(one_.sync.uploadBoardToCloud("bA"));
    EXPECT_TRUE(cloudFiles().contains("asset_p.png.b64"));
}

TEST_P(BoardTransferTest, OversizedCloudTextsAreRefusedBeforeDecoding) {
    // The default for board JSON is 200 * 1024 * 1024 = 209,715,200 bytes; the limits are lowered
    // further down so that a small board can reach them.
    EXPECT_EQ(
        CloudSyncService(two_.cloud, two_.local, [] { return QString(); }).maxBoardJsonBytes(),
        209'715'200);
    EXPECT_EQ(
        CloudSyncService(two_.cloud, two_.local, [] { return QString(); }).maxAssetTextChars(),
        90'000'000);
    two_.cloud.onAccountChanged = [this](const QString& id) { two_.sync.forgetUploadedAssets(id); };
    const QByteArray json = boardToJson(board("b1", kMicroStamp, {picture("e1", "p.png")}));
    const QByteArray asset = png().toBase64();
    put("b1.whiteboard.json", json);
    put("asset_p.png.b64", asset);

    // One byte below the board's size. Further down the exact size is accepted, so a text as large
    // as the limit is still allowed.
    two_.sync.setMaxBoardJsonBytes(json.size() - 1);
    try {
        runSync(two_.sync.downloadBoardFromCloud("b1"));
        ADD_FAILURE() << "no failure";
    } catch (const CloudError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("الملف كبير جداً"));
    }
    EXPECT_FALSE(load(two_, "b1"));
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::error);

    two_.sync.setMaxBoardJsonBytes(json.size());
    // A picture over its limit costs the picture alone. The board is stored, unlike a board text
    // over its own limit, which ends the download.
    two_.sync.setMaxAssetTextChars(asset.size() - 1);
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    EXPECT_TRUE(load(two_, "b1"));
    EXPECT_FALSE(QFileInfo::exists(two_.file("assets/p.png")));

    two_.sync.setMaxAssetTextChars(asset.size());
    // Downloading again fetches the picture left out the first time, although the board is already
    // on the device.
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    EXPECT_EQ(runSync(two_.local.assets().readAsset("p.png")), png());
}

// What a transfer resumes into goes while its request is at the drive (or, for a sign-in
// that must be refreshed first, at the token address): the sync service, the cloud service
// with its token store, or the local library. The drive then answers. The transfer ends
// without touching what went: no error is reported, the cloud service tells nothing more,
// and nothing is written to the data folder.
TEST_P(BoardTransferTest, APartGoneWhileATransferWaitsOnTheNetworkIsNotTouched) {
    enum class Transfer { upload, download, library, uploadAfterRefresh };
    enum class Gone { sync, cloud, local };
    // The refresh case takes the cloud service alone away, since that owns the token store into
    // which the new token would be saved.
    const struct {
        Transfer transfer;
        Gone gone;
    } cases[] = {
        {Transfer::upload, Gone::sync},    {Transfer::upload, Gone::cloud},
        {Transfer::upload, Gone::local},   {Transfer::download, Gone::sync},
        {Transfer::download, Gone::cloud}, {Transfer::download, Gone::local},
        {Transfer::library, Gone::sync},   {Transfer::library, Gone::cloud},
        {Transfer::library, Gone::local},  {Transfer::uploadAfterRefresh, Gone::cloud},
    };
    test::HttpTestServer tokenServer;
    test::FakeDrive& drive = google() ? static_cast<test::FakeDrive&>(drive_) : graph_;
    const test::CapturedErrors errors;
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("bGone%1").arg(n++);
        SCOPED_TRACE(id.toStdString());
        const QString dir = QDir(root_.path()).filePath(id);
        QDir().mkpath(dir);
        const auto folder = [dir] { return dir; };
        SecureStorage secrets(test::testSecureStorageService() + QStringLiteral("-gone-") +
                              provider());
        test::ManualClock clock{kMicroStamp};
        test::ManualTimerSource timers{clock};
        BoardCipher cipher{secrets, timers, {std::chrono::hours(1), [] { return false; }}};
        // On the heap so that each part can be destroyed on its own in the middle of a transfer.
        // The library and the cloud must exist before the sync service that refers to them.
        auto cloud = std::make_unique<CloudService>(secrets);
        cloud->clock = &clock;
        OAuthClientConfig oauth;
        oauth.clientId = QStringLiteral("client-1");
        oauth.tokenUrl = QUrl(tokenServer.url() + QStringLiteral("/token"));
        if (c.transfer == Transfer::uploadAfterRefresh) {
            // The token's expiry lies one microsecond before the clock, so the transfer must
            // refresh it first, and the token server becomes the place where the part goes.
            runSync(cloud->tokenStore.saveTokenRecord(
                provider(), {QStringLiteral("old"), QStringLiteral("refresh-1"), kMicroStamp - 1}));
        } else {
            test::storeFakeDriveTokens(cloud->tokenStore);
        }
        auto auth = std::make_unique<ProviderAuth>(provider(), oauth, cloud->tokenStore, http_);
        std::shared_ptr<CloudClient> client =
            google() ? std::shared_ptr<CloudClient>(std::make_shared<GoogleDriveClient>(
                           std::move(auth), QUrl(drive_.server.url())))
                     : std::make_shared<OneDriveClient>(std::move(auth), QUrl(graph_.server.url()));
        cloud->clients.insert(provider(), client);
        // Drops the test's own reference, so that it does not keep the client alive once the cloud
        // service is gone.
        client.reset();
        cloud->activeProvider.setValue(provider());
        auto local = std::make_unique<LocalLibrary>(cipher, folder);
        auto sync = std::make_unique<CloudSyncService>(*cloud, *local, folder);
        if (c.transfer == Transfer::download) {
            put(boardFileName(id), boardToJson(board(id, kMicroStamp)));
        } else {
            runSync(local->boards().saveBoard(board(id, kMicroStamp)));
        }
        bool gone = false;
        int told = 0;
        QStringList before;  // the data folder as the part goes
        for (Notifier* notifier : std::initializer_list<Notifier*>{
                 &cloud->status, &cloud->lastError, &cloud->lastSync, &cloud->activeProvider}) {
            // Adds 0 while the parts are in place and 1 afterwards, so changes before the part
            // goes are not counted.
            QObject::connect(notifier, &Notifier::changed, [&told, &gone] { told += gone; });
        }
        const auto goAway = [&] {
            // More requests may arrive after the first; the exchange makes the part go once, and
            // the list of files stays that of the first moment.
            if (std::exchange(gone, true)) {
                return;
            }
            before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
            switch (c.gone) {
                case Gone::sync:
                    sync.reset();
                    break;
                case Gone::cloud:
                    cloud.reset();
                    break;
                case Gone::local:
                    local.reset();
                    break;
            }
        };
        test::DriveFault trigger;
        // The fault serves as a hook: it runs before the drive answers, removes the part and
        // returns false, so the request is not failed and the answer comes as usual. The count of
        // -1 keeps it in place for later requests.
        trigger.when = [&](const test::HttpTestServer::Request&) {
            goAway();
            return false;
        };
        trigger.count = -1;
        drive.fail(std::move(trigger));
        // Answers with a valid token even though the store for it is gone; the resumed transfer
        // must drop it.
        tokenServer.setRequestHandler([&](const test::HttpTestServer::Request&) {
            goAway();
            return std::optional<test::HttpTestServer::Response>(
                {200, R"({"access_token":"drive-token","expires_in":3600})", "application/json"});
        });
        // The values are parameters because a coroutine keeps copies of its parameters in its
        // frame. Captures would live in the closure, a temporary that is destroyed at the end of
        // this statement while the transfer is still suspended. The service is passed by reference
        // and may be gone by then, so it is not used again after the await.
        QCoro::Task<> transfer = [](CloudSyncService& sync, Transfer transfer,
                                    QString id) -> QCoro::Task<> {
            switch (transfer) {
                case Transfer::upload:
                case Transfer::uploadAfterRefresh:
                    co_await sync.uploadBoardToCloud(id);
                    break;
                case Transfer::download:
                    co_await sync.downloadBoardFromCloud(id);
                    break;
                case Transfer::library:
                    co_await sync.loadBoardLibrary();
                    break;
            }
        }(*sync, c.transfer, id);
        EXPECT_NO_THROW(runSync(std::move(transfer)));
        EXPECT_TRUE(gone);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);
        // The hook refers to variables of this round and must go before they do, since the fake
        // drive outlives the round.
        drive.faults.clear();
        // The sync service goes before the library and the cloud it refers to. For the part that
        // went already, the reset does nothing.
        sync.reset();
        local.reset();
        cloud.reset();
        // The secret store has the same name in each round, so key and tokens are removed to let
        // the next case start fresh. The cipher has to be idle first.
        runSync(cipher.idle());
        for (const char16_t* entry : {secure_entries::boardKey, secure_entries::tokensGoogle,
                                      secure_entries::tokensMicrosoft}) {
            runSync(secrets.remove(QString::fromUtf16(entry)));
        }
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

// With an in-memory client: failures at chosen steps and the sign-in hooks.
class BoardTransferFaultTest : public ::testing::Test {
protected:
    // Google is linked as the provider in use and Microsoft just registered, so that the sign-in
    // test can switch to it.
    BoardTransferFaultTest() {
        device_.link(QStringLiteral("google"), client_);
        device_.cloud.clients.insert(QStringLiteral("microsoft"), microsoft_);
    }
    QTemporaryDir root_;
    Device device_{QStringLiteral("one"), root_.path()};
    std::shared_ptr<test::FakeCloudClient> client_ = std::make_shared<test::FakeCloudClient>();
    std::shared_ptr<test::FakeCloudClient> microsoft_ =
        std::make_shared<test::FakeCloudClient>(QStringLiteral("microsoft"));
};

// A picture may be deleted from the cloud when no other board uses it, and that is known just when
// every other cloud copy can be read. In doubt it stays, together with its marker, while bA's own
// files go.
TEST_F(BoardTransferFaultTest, DeleteRemovesNoPictureWhenTheOtherCloudCopiesCannotBeRead) {
    runSync(device_.local.assets().writeAsset("p.png", png()));
    BoardDocument d = board("bA", kMicroStamp, {picture("e1", "p.png")});
    runSync(device_.local.boards().saveBoard(d));
    runSync(device_.sync.uploadBoardToCloud("bA"));
    client_->files.insert("bX.whiteboard.json", "{}");  // another device's board, unreadable
    client_->files.insert("bY.whiteboard.json",
                          QString::fromUtf8(boardToJson(board("bY", kMicroStamp))));

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The first case needs no arrangement, since bX is already there. The second takes bX away, so
    // the failing listing is the sole reason left for keeping the picture.
    const Case cases[] = {
        {"an unreadable cloud board", [] {}},
        {"a failing listing",
         [this] {
             client_->files.remove("bX.whiteboard.json");
             client_->failNext("listNames", std::make_exception_ptr(CloudNetworkError()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deletion in the round before took bA out of the cloud, so it is uploaded again;
        // clearing the calls below leaves just those of the deletion to check.
        runSync(device_.sync.uploadBoardToCloud("bA"));
        c.arrange();
        client_->calls.clear();
        runSync(device_.sync.deleteBoardFromCloud("bA"));
        EXPECT_TRUE(client_->files.contains("asset_p.png.b64"));
        EXPECT_FALSE(client_->files.contains("bA.whiteboard.json"));
        EXPECT_FALSE(client_->files.contains("bA.meta.json"));
        EXPECT_TRUE(device_.local.assets().isAssetSynced("p.png", "google"));
        EXPECT_FALSE(client_->calls.contains("deleteFile asset_p.png.b64"));
    }
    // Once every other cloud copy is readable, the unused picture goes.
    runSync(device_.sync.uploadBoardToCloud("bA"));
    // bX went in the second case and the listing answers again; bY is readable and uses no
    // picture, so nothing stands in the way.
    runSync(device_.sync.deleteBoardFromCloud("bA"));
    EXPECT_FALSE(client_->files.contains("asset_p.png.b64"));
    EXPECT_FALSE(device_.local.assets().isAssetSynced("p.png", "google"));
}

TEST_F(BoardTransferFaultTest, AssetTextsAreTrimmedAndDecodedStrictly) {
    const QByteArray bytes = png();
    const QString text = QString::fromLatin1(bytes.toBase64());
    struct Case {
        const char* name;
        QString text;
        bool written;
    };
    // Forty characters are ten groups and decode to 30 bytes; one more makes 41, no multiple of 4.
    // A lenient decoder would return those 30 bytes, and a cut-off picture would be stored.
    const Case cases[] = {
        {"white space around", QStringLiteral(" \n") + text + QStringLiteral("\r\n "), true},
        {"a character outside the alphabet", text.left(8) + QStringLiteral("*") + text.mid(8),
         false},
        {"a letter outside ASCII", text.left(8) + QStringLiteral("ب") + text.mid(8), false},
        // The uploads are always padded: a length off a multiple of 4 is no such text.
        // Whole groups and then one character more (the decoder gives the whole groups' bytes).
        {"a leftover 6-bit group", text.left(40) + QStringLiteral("A"), false},
        {"a leftover group inside white space",
         QStringLiteral(" ") + text.left(40) + QStringLiteral("A\n"), false},
        {"the padding left off", QString(text).remove(u'='), false},
    };
    // Padding appears just when the picture's byte count is no multiple of 3; otherwise removing
    // it would change nothing and the last case would test a good text.
    ASSERT_TRUE(text.endsWith(u'=')) << "the picture's text must be padded for the last case";
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString boardId = QStringLiteral("b%1").arg(++i);
        const QString asset = QStringLiteral("p%1.png").arg(i);
        client_->files.insert(
            boardId + ".whiteboard.json",
            QString::fromUtf8(boardToJson(board(boardId, kMicroStamp, {picture("e", asset)}))));
        client_->files.insert(cloudAssetFileName(asset), c.text);
        // The download does not throw for a bad picture text; the board comes without that
        // picture.
        runSync(device_.sync.downloadBoardFromCloud(boardId));
        EXPECT_EQ(runSync(device_.local.assets().readAsset(asset)),
                  c.written ? std::optional(bytes) : std::nullopt);
        // The marker follows the file: a refused picture stays unmarked.
        EXPECT_EQ(device_.local.assets().isAssetSynced(asset, "google"), c.written);
    }
}

TEST_F(BoardTransferFaultTest, SigningInOrOutForgetsThatProvidersUploadMarkers) {
    for (const char* name : {"a.png", "b.pdf"}) {
        device_.local.assets().markAssetSynced(QString::fromLatin1(name), "google");
        device_.local.assets().markAssetSynced(QString::fromLatin1(name), "microsoft");
    }
    // The markers tell what is in one account's cloud. After a sign-in it may be another account,
    // where the pictures are missing, so they have to be sent again. The other provider's markers
    // are unaffected.
    runSync(device_.cloud.switchCloudProvider("microsoft"));
    EXPECT_EQ(device_.local.assets().syncedAssetNames("microsoft"), QStringList());
    EXPECT_EQ(device_.local.assets().syncedAssetNames("google"), (QStringList{"a.png", "b.pdf"}));

    // A failed sign-in keeps them.
    client_->failNext("signIn", std::make_exception_ptr(CloudError("x")));
    // After the failed sign-in no new account has taken over, so the markers still hold.
    runSync(device_.cloud.switchCloudProvider("google"));
    EXPECT_EQ(device_.local.assets().syncedAssetNames("google"), (QStringList{"a.png", "b.pdf"}));

    // Set directly because the sign-in above failed; signing out acts on the active provider.
    device_.cloud.activeProvider.setValue(QStringLiteral("google"));
    runSync(device_.cloud.signOutCloud());
    EXPECT_EQ(device_.local.assets().syncedAssetNames("google"), QStringList());
}

TEST_F(BoardTransferFaultTest, FailuresBeforeTheTransferLeaveTheStatusAndLaterOnesAreReported) {
    runSync(device_.local.boards().saveBoard(board("bA", kMicroStamp)));
    device_.cloud.activeProvider.setValue(std::nullopt);
    // Wrapped as functions because a task begins to run when it is created; the three would
    // otherwise start together before the loop.
    for (const auto& run :
         {std::function<QCoro::Task<>()>([&] { return device_.sync.uploadBoardToCloud("bA"); }),
          std::function<QCoro::Task<>()>([&] { return device_.sync.downloadBoardFromCloud("bA"); }),
          std::function<QCoro::Task<>()>(
              [&] { return device_.sync.deleteBoardFromCloud("bA"); })}) {
        try {
            runSync(run());
            ADD_FAILURE() << "no failure";
        } catch (const CloudError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("سجّل الدخول إلى السحابة أولاً من زر المزامنة"));
        }
    }
    // Syncing a board without a provider is an ordinary case, so it gives none instead of an
    // error.
    EXPECT_EQ(runSync(device_.sync.syncBoardWithCloud("bA")), BoardSyncResult::none);
    device_.cloud.activeProvider.setValue(QStringLiteral("google"));
    try {
        runSync(device_.sync.uploadBoardToCloud("bZ"));
        ADD_FAILURE() << "no failure";
    } catch (const BoardMissingError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("السبورة غير موجودة على الجهاز"));
    }
    // Neither a missing sign-in nor a missing board counts as a failed transfer: the status stays
    // idle and no request was made.
    EXPECT_EQ(device_.cloud.status.value(), SyncStatus::idle);
    EXPECT_TRUE(client_->calls.isEmpty());

    client_->failNext("uploadText", std::make_exception_ptr(CloudNetworkError()));
    EXPECT_THROW(runSync(device_.sync.uploadBoardToCloud("bA")), CloudNetworkError);
    EXPECT_EQ(device_.cloud.status.value(), SyncStatus::offline);
    // No index file after the failed upload: an entry would claim that this copy is in the cloud.
    EXPECT_FALSE(QFileInfo::exists(device_.file("cloud_index.json")));
}

}  // namespace
}  // namespace velnor
