// The home screen's download of cloud copies changed on another device: two devices (two data
// folders) over one fake drive, through the real drive clients and HTTP, for both providers.
#include "library/background_upload.h"

#include "cloud/cloud_device.h"
#include "library/home_screen_state.h"
#include "model/board_json.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/preferences_store.h"
#include "support/strokes.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Times are in microseconds, as the hour below shows: 3,600 seconds times 1,000,000. The other
// device's clock and its edits are an hour past this, so a board's modifiedAt tells which copy is
// on the device.
constexpr std::int64_t kSharedAt = 1'772'712'000'000'000;
constexpr std::int64_t kAnHour = 3'600'000'000LL;

// What the listing says of each board, as the home screen gets it.
struct ListedCard {
    // The defaults describe a board that should be downloaded: on the device, changed in the
    // cloud, with no local edits and no conflict. The test fills the fields by position, so their
    // order matters.
    const char* id;
    bool cloudChanged = true;
    bool hasLocalChanges = false;
    bool cloudConflict = false;
    bool onDevice = true;
    bool inCloud = true;
};

// Runs the home screen with the real download and upload functions as its hooks and replaces only
// the library listing. Members are built in the order declared: the folder and the environment
// variable come before the devices that use them, and the services handed to home_ refer to
// members declared before it.
class BackgroundDownloadTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The environment variable already points to this test's folder, since members are built
        // before SetUp. The cached directory is dropped so that a path from an earlier test is not
        // used.
        resetAppDataDirCache();
        access_.loadAccessState(0);
        // Both devices are linked to the same fake drives over the same HTTP object, each with its
        // own token store. That is how an upload from one becomes a cloud change for the other.
        for (test::CloudDevice* device : {&here_, &other_}) {
            device->link(provider(), test::fakeDriveClient(provider(), device->cloud.tokenStore,
                                                           http_, drive_, graph_));
        }
        HomeScreenServices services{here_.sync, here_.cloud, preferences_, access_};
        services.loadBoardLibrary = [this](bool remote) -> QCoro::Task<QList<BoardLibraryEntry>> {
            ++loads_;
            // Above zero while a load is suspended in the co_await below. Waits check it, because
            // the running flags alone would not show a listing still in progress.
            ++listing_;
            QList<BoardLibraryEntry> entries = co_await here_.sync.loadBoardLibrary(remote);
            --listing_;
            // The exchange runs only for a remote load, so a local load that comes first does not
            // use up the prepared cards. The first remote load still goes through the sync
            // service, but its result is replaced.
            if (remote && !std::exchange(cardsShown_, true)) {
                co_return cards_;
            }
            // Later loads are the sync service's, without the changes this test hands over.
            for (BoardLibraryEntry& entry : entries) {
                entry.cloudChanged = false;
            }
            co_return entries;
        };
        HomeScreenHooks hooks;
        hooks.downloadChangedCloudBoards = downloadChangedCloudBoards;
        hooks.uploadPendingLocalBoards = uploadPendingLocalBoards;
        home_ = std::make_unique<HomeScreenState>(std::move(services), std::move(hooks));
    }
    void TearDown() override {
        // The loader and the hooks work on this fixture and on home_. Both must be idle before
        // home_ goes, or a suspended coroutine would resume on a destroyed object.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return listing_ == 0 && settled(); }, test::kHangGuardMs));
        home_.reset();
        resetAppDataDirCache();
    }

    QString provider() const { return QString::fromLatin1(GetParam()); }
    bool settled() const { return !home_->downloadRunning && !home_->uploadRunning; }
    // Only the log of the drive under test, so positions taken from it can be compared with one
    // another to tell what was asked first.
    const QList<test::HttpTestServer::Request>& log() const {
        return provider() == u"google" ? drive_.server.log() : graph_.server.log();
    }
    // Where the requests that name the board's files stand in the log.
    QList<qsizetype> requestsFor(const QString& id) const {
        // The dot ends the id, so a board whose id merely starts with this one does not match.
        // Positions come out in ascending order: first() is the earliest request and last() the
        // latest.
        const auto names = test::requestsWith(QString(), id + u'.');
        QList<qsizetype> at;
        for (qsizetype i = 0; i < log().size(); ++i) {
            if (names(log().at(i))) {
                at << i;
            }
        }
        return at;
    }
    // Reads the local store directly, without the sync service, so looking at a board cannot
    // itself bring it down.
    std::optional<BoardDocument> onThisDevice(const QString& id) {
        return runSync(here_.local.boards().loadBoard(id));
    }

    // Saved on the device the card says and uploaded; a changed cloud copy is then drawn on
    // by the other device, which uploads it.
    void arrange(const ListedCard& card) {
        const QString id = QString::fromLatin1(card.id);
        // A board that should exist only in the cloud is made on the other device, which leaves
        // this one without a copy.
        test::CloudDevice& first = card.onDevice ? here_ : other_;
        BoardDocument board;
        board.id = id;
        board.title = QStringLiteral("درس ") + id;
        board.modifiedAt = kSharedAt;
        board.strokes = {test::line(QStringLiteral("here"), {10, 10}, {200, 120}, 4)};
        runSync(first.local.boards().saveBoard(board));
        runSync(first.sync.uploadBoardToCloud(id));
        if (!card.onDevice || !card.cloudChanged) {
            return;
        }
        // The other device takes the cloud copy first, so its later upload builds on that version.
        // Afterwards the cloud holds two strokes and this device still one.
        ASSERT_EQ(runSync(other_.sync.syncBoardWithCloud(id)), BoardSyncResult::downloaded);
        BoardDocument theirs = *runSync(other_.local.boards().loadBoard(id));
        theirs.strokes << test::line(QStringLiteral("there"), {300, 300}, {500, 400}, 4);
        theirs.modifiedAt = kSharedAt + kAnHour;
        runSync(other_.local.boards().saveBoard(theirs));
        runSync(other_.sync.uploadBoardToCloud(id));
    }
    // The flags are passed on as given and need not match the stores. "mine" and "conflict" have
    // no real local edit behind them; arrange treats them like "changed1", so only the flags in
    // the listing can keep them from being downloaded.
    static BoardLibraryEntry entryOf(const ListedCard& card) {
        BoardLibraryEntry e;
        e.id = QString::fromLatin1(card.id);
        e.title = e.id;
        e.onDevice = card.onDevice;
        e.inCloud = card.inCloud;
        e.cloudChanged = card.cloudChanged;
        e.hasLocalChanges = card.hasLocalChanges;
        e.cloudConflict = card.cloudConflict;
        return e;
    }

    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    test::FakeGraph graph_;
    QTemporaryDir root_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", root_.path()};
    test::CloudDevice here_{QStringLiteral("here"), root_.path(), kSharedAt};
    test::CloudDevice other_{QStringLiteral("other"), root_.path(), kSharedAt + kAnHour};
    PreferencesStore preferences_;
    AccessStore access_;
    std::unique_ptr<HomeScreenState> home_;
    // The listing the first fresh load gives; the later ones are the sync service's.
    QList<BoardLibraryEntry> cards_;
    bool cardsShown_ = false;
    int loads_ = 0;
    int listing_ = 0;
};

// Each test runs once per provider; the string picks the client that is linked and the log that is
// read.
INSTANTIATE_TEST_SUITE_P(Drives, BackgroundDownloadTest, ::testing::Values("google", "microsoft"));

TEST_P(BackgroundDownloadTest, ChangedCloudCopiesComeDownBeforeTheUploadAndAFailedOneOnlyOnce) {
    const ListedCard cards[] = {
        {"changed1"},
        {"failing"},
        {"changed2"},
        {"unchanged", false},
        {"mine", true, true},
        {"conflict", true, false, true},
        {"open"},
        {"cloudonly", true, false, false, false},
    };
    // Runs before the fault is set, so the setup's own transfers for "failing" go through.
    for (const ListedCard& card : cards) {
        arrange(card);
        cards_ << entryOf(card);
    }
    // A board not in the cloud yet, which the upload after the downloads sends.
    BoardDocument pending;
    pending.id = QStringLiteral("pending");
    pending.modifiedAt = kSharedAt;
    runSync(here_.local.boards().saveBoard(pending));
    runSync(here_.local.boards().writeThumbnail(pending.id, QByteArray("png")));
    // On the device and not in the cloud, which makes it a candidate for upload but not for
    // download.
    BoardLibraryEntry pendingCard = entryOf({"pending", false, false, false, true, false});
    pendingCard.thumbnail = QByteArray("png");
    cards_ << pendingCard;
    home_->openBoardId = QStringLiteral("open");
    test::DriveFault fault;
    // Only GET requests for this board's file fail. The listing and the other boards are still
    // served, so the failure stays with one card.
    fault.when = test::requestsWith(QStringLiteral("GET"), QStringLiteral("failing.whiteboard"));
    fault.count = -1;
    fault.status = 503;
    (provider() == u"google" ? static_cast<test::FakeDrive&>(drive_) : graph_).fail(fault);
    // Requests below this position belong to the setup. Boards that must be left alone may appear
    // there but not after it.
    const qsizetype before = log().size();

    // Returns when the refresh itself is done, while downloads and upload may still be running;
    // that is why the wait below looks at the loads and both flags.
    runSync(home_->refreshBoardLibrary());
    // The downloads and their refresh, then the upload and its own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return loads_ == 6 && listing_ == 0 && settled(); },
                                test::kHangGuardMs));
    for (const char* id : {"changed1", "changed2"}) {
        SCOPED_TRACE(id);
        const std::optional<BoardDocument> board = onThisDevice(QString::fromLatin1(id));
        ASSERT_TRUE(board);
        // The local copy had only "here". The second stroke and the later time can only have come
        // from the other device's upload.
        ASSERT_EQ(board->strokes.size(), 2);
        EXPECT_EQ(board->strokes.at(1)->id, QStringLiteral("there"));
        EXPECT_EQ(board->modifiedAt, kSharedAt + kAnHour);
    }
    for (const char* id : {"unchanged", "mine", "conflict", "open"}) {
        SCOPED_TRACE(id);
        const QList<qsizetype> asked = requestsFor(QString::fromLatin1(id));
        EXPECT_TRUE(asked.isEmpty() || asked.last() < before) << "not asked after the listing";
    }
    EXPECT_FALSE(onThisDevice(QStringLiteral("cloudonly"))) << "the download offer's to bring";
    // The cloud copy has two strokes, so a count of one shows that the local board was not
    // overwritten.
    EXPECT_EQ(onThisDevice(QStringLiteral("mine"))->strokes.size(), 1);
    EXPECT_EQ(home_->failedDownloadIds, QSet<QString>{QStringLiteral("failing")});
    // A failed download leaves the local copy as it was, with its old time.
    EXPECT_EQ(onThisDevice(QStringLiteral("failing"))->modifiedAt, kSharedAt);
    const QList<qsizetype> uploaded = requestsFor(QStringLiteral("pending"));
    ASSERT_FALSE(uploaded.isEmpty());
    for (const char* id : {"changed1", "failing", "changed2"}) {
        // The last request for each download stands before the first one for the pending board.
        // "failing" is between the other two in the listing, so this also shows that one failure
        // stops neither the next download nor the upload.
        EXPECT_LT(requestsFor(QString::fromLatin1(id)).last(), uploaded.first()) << id;
    }

    // A board that failed is not tried again while the home screen lives.
    const qsizetype failingAsked = requestsFor(QStringLiteral("failing")).size();
    // Passes the original cards, where "failing" is still marked as changed. Only its id in
    // failedDownloadIds can keep it from being asked for again, so the number of requests must not
    // grow.
    runSync(downloadChangedCloudBoards(*home_, cards_));
    EXPECT_EQ(requestsFor(QStringLiteral("failing")).size(), failingAsked);
}

}  // namespace
}  // namespace velnor
