// A board opened on this device while another device of the account has changed it: the real
// board screen over the screen's own stores, another device in a data folder of its own, and
// the real drive clients against the fake drives on 127.0.0.1.
#include "board_screen/board_screen_fixture.h"

#include "cloud/cloud_device.h"
#include "editor/board_controller.h"
#include "render/board_tiles.h"
#include "support/strokes.h"

#include <QGuiApplication>

#include <functional>
#include <string>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;
using test::runUntil;

// Where the other device draws, in board units.
const QPointF kTheirsFrom{600, 500};
// The line from kTheirsFrom to here has its middle at (750, 600), which is where the first test
// looks for ink. The same column at y = 300 lies 200 units above the line and must stay paper.
const QPointF kTheirsTo{900, 700};

// One row of test parameters. A drive is tied to one language and one layout direction, so two
// runs cover both drives and both directions without trying each combination.
struct DriveAndLanguage {
    const char* provider;
    const char* language;
    Qt::LayoutDirection direction;
};

// This device is the base fixture's own stores, cloud state and clock; the other device is other_,
// with its own stores and clock. The two meet only through the fake drives, which both of their
// clients are given.
class OpenPullTest : public BoardScreenTest,
                     public ::testing::WithParamInterface<DriveAndLanguage> {
protected:
    // The base set-up runs first, so the language and direction set here are the ones the test
    // sees. The provider becomes active only after its client has been registered under the same
    // name.
    void SetUp() override {
        BoardScreenTest::SetUp();
        uiLanguage().setValue(QString::fromLatin1(GetParam().language));
        QGuiApplication::setLayoutDirection(GetParam().direction);
        test::storeFakeDriveTokens(cloud_->tokenStore);
        cloud_->clients.insert(provider(), test::fakeDriveClient(provider(), cloud_->tokenStore,
                                                                 http_, drive_, graph_));
        cloud_->activeProvider.setValue(provider());
        other_.link(provider(), test::fakeDriveClient(provider(), other_.cloud.tokenStore, http_,
                                                      drive_, graph_));
    }
    // A test that stopped at a failed assertion can leave its board open, so the board is closed
    // while the drives, stores and active provider still exist.
    void TearDown() override {
        if (screen_) {
            closeBoard();
        }
        cloud_->activeProvider.setValue(std::nullopt);
        // Both entries are removed whichever provider this run used, so no tokens stay in secrets_
        // for a later test.
        for (const char16_t* entry :
             {secure_entries::tokensGoogle, secure_entries::tokensMicrosoft}) {
            runSync(secrets_.remove(QString::fromUtf16(entry)));
        }
        BoardScreenTest::TearDown();
        // Language and layout direction belong to the whole process, so they go back to fixed
        // values instead of leaking the English or right-to-left run into the next test.
        uiLanguage().setValue(QStringLiteral("ar"));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    QString provider() const { return QString::fromLatin1(GetParam().provider); }
    // The provider is part of the id, as in "b_slow_google" and "b_slow_microsoft", so the two
    // runs never share a board.
    QString named(const char* name) const { return QString::fromLatin1(name) + u'_' + provider(); }
    // The cast gives both branches the common base type; without it the conditional would have two
    // unrelated classes to choose from.
    test::FakeDrive& drive() {
        return provider() == u"google" ? static_cast<test::FakeDrive&>(drive_) : graph_;
    }
    // Reads the fake drive's own copy without a request, so it works even while the drive is set
    // to fail. A file the drive does not hold gives empty bytes.
    QByteArray cloudBoard(const QString& id) const {
        const QString name = id + QStringLiteral(".whiteboard.json");
        if (provider() == u"google") {
            const test::FakeGoogleDrive::File* file = drive_.find(name);
            return file ? file->bytes : QByteArray();
        }
        return graph_.bytesOf(name).value_or(QByteArray());
    }

    // "درس 2" as two devices of one account hold it: uploaded from here, then downloaded by
    // the other device, drawn on there, saved and uploaded again.
    void drawOnTheOtherDevice(const QString& id) {
        // Each case starts from this state: the drive has "here" and "there", while this device
        // still has only "here", as it uploaded it.
        BoardDocument board;
        board.id = id;
        board.title = QStringLiteral("درس 2");
        board.modifiedAt = clock_.nowMicros();
        board.strokes = {test::line(QStringLiteral("here"), {100, 100}, {300, 200}, 12)};
        runSync(local_.boards().saveBoard(board));
        runSync(sync_.uploadBoardToCloud(id));
        ASSERT_EQ(runSync(other_.sync.syncBoardWithCloud(id)), BoardSyncResult::downloaded);

        // The other device edits through a real controller and session, so its file is written by
        // autosave as it would be in use. Its clock and timers are its own; only settings_ is
        // shared.
        auto controller = std::make_shared<BoardController>(
            EditorEnvironment{other_.clock, other_.timers, settings_});
        auto session =
            BoardSession::create(controller, other_.local.boards(), other_.local.assets(), id, {},
                                 other_.clock, other_.timers);
        runSync(session->loadBoardSession());
        test::commitStroke(*controller,
                           test::line(QStringLiteral("there"), kTheirsFrom, kTheirsTo, 12));
        // Until this save the stroke exists only in the controller. The upload below is given just
        // the board's id, so it has to come after the save.
        ASSERT_TRUE(runSync(session->autosaveLoop()));
        session->disposeBoardSession();
        runSync(other_.sync.uploadBoardToCloud(id));
    }

    // The ids keep the page's order, so the comparisons check the order of the strokes as well as
    // their presence.
    static QStringList strokeIds(const BoardController& c) {
        QStringList ids;
        for (const auto& s : c.currentPageStrokes().items()) {
            ids << s->id;
        }
        return ids;
    }
    // Whether the canvas, once its tiles are drawn, shows ink at that board point.
    static bool inkShownAt(BoardScreen& screen, QPointF point) {
        // The first grab paints the canvas and so asks for its tiles; the second, after the wait,
        // is the picture that is measured. A board point is scaled by the zoom and then moved by
        // the pan: at zoom 2 and pan (10, 0), (100, 50) is read at pixel (210, 100). A point
        // outside the canvas counts as no ink.
        BoardCanvas& canvas = *screen.canvas();
        canvas.grab();
        canvas.tiles().waitForTiles();
        const QImage shown = canvas.grab().toImage();
        const BoardPaintState& paint = screen.controller().paint();
        const QPoint at = (point * paint.zoom + paint.panOffset).toPoint();
        return shown.rect().contains(at) && qGray(shown.pixel(at)) < 64;
    }

    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    test::FakeGraph graph_;
    // Declared before other_, which is built from its path; in the reverse order of destruction
    // the folder also outlives the device that uses it.
    QTemporaryDir root_;
    // The other device's clock starts 3,600,000,000 microseconds, one hour, ahead of this
    // device's.
    test::CloudDevice other_{QStringLiteral("other"), root_.path(),
                             clock_.nowMicros() + 3'600'000'000LL};
};

INSTANTIATE_TEST_SUITE_P(Drives, OpenPullTest,
                         ::testing::Values(DriveAndLanguage{"google", "ar", Qt::RightToLeft},
                                           DriveAndLanguage{"microsoft", "en", Qt::LeftToRight}),
                         [](const ::testing::TestParamInfo<DriveAndLanguage>& info) {
                             return std::string(info.param.provider) + '_' + info.param.language;
                         });

TEST_P(OpenPullTest, ABoardOpensWithWhatTheOtherDeviceDrewAndKeepsBothWhenItChangedHereToo) {
    struct Case {
        const char* name;
        // What happened here after the upload, before the other device's copy.
        std::function<void(const QString& id)> here;
        // True when the open board must end up with their strokes; false when it must keep its own
        // and theirs must be kept as a second board.
        bool showsTheirs;
    };
    const Case cases[] = {
        {"unchanged here", [](const QString&) {}, true},
        {"changed here too",
         [this](const QString& id) {
             // A pull would put their stroke in place of this one.
             BoardDocument mine = *runSync(local_.boards().loadBoard(id));
             // One more stroke and a stamp one second later make this copy differ from the one
             // that was uploaded.
             mine.strokes << test::line(QStringLiteral("mine"), {100, 400}, {300, 400}, 12);
             mine.modifiedAt += 1'000'000;
             runSync(local_.boards().saveBoard(mine));
         },
         false},
        {"damaged here",
         [this](const QString& id) {
             // Unreadable bytes hold no work to keep, so this row expects the same result as the
             // unchanged board.
             test::writeFile(local_.boards().boardFile(id), "not a board");
         },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The row's index ends the id, as in "b_theirs_google_1", so a conflict kept for one row
        // cannot be found by another.
        const QString id = named("b_theirs") + u'_' + QString::number(&row - cases);
        drawOnTheOtherDevice(id);
        row.here(id);
        const QByteArray theirs = cloudBoard(id);

        BoardScreen* screen = open(id);
        BoardController& c = screen->controller();
        if (row.showsTheirs) {
            // Checked before any waiting: strokes drawn during the pull could be lost to the
            // incoming copy, so the board must be read-only until it ends.
            EXPECT_TRUE(screen->pullRunning());
            EXPECT_TRUE(c.readOnly());
            runUntil([screen] { return !screen->pullRunning(); });
            EXPECT_EQ(strokeIds(c), (QStringList{"here", "there"}));
            EXPECT_EQ(screen->session().title.value(), QStringLiteral("درس 2"));
            EXPECT_TRUE(inkShownAt(*screen, (kTheirsFrom + kTheirsTo) / 2));
            EXPECT_FALSE(inkShownAt(*screen, {750, 300})) << "paper between the strokes";
        } else {
            // Both changed: this copy stays open as it is, theirs is a board beside it.
            runUntil([screen] { return !screen->pullRunning(); });
            EXPECT_EQ(strokeIds(c), (QStringList{"here", "mine"}));
            // The first part of the result is the id of the board that holds their version. It
            // must have exactly their strokes, without "mine".
            const auto kept = sync_.keptConflict(id, QString::fromLatin1(GetParam().provider));
            ASSERT_TRUE(kept);
            const std::optional<BoardDocument> copy =
                runSync(local_.boards().loadBoard(kept->first));
            ASSERT_TRUE(copy);
            QStringList copied;
            for (const StrokePtr& stroke : copy->strokes) {
                copied << stroke->id;
            }
            EXPECT_EQ(copied, (QStringList{"here", "there"}));
        }
        EXPECT_FALSE(c.readOnly());
        EXPECT_EQ(cloudBoard(id), theirs) << "nothing from here replaced it";
        closeBoard();
    }
}

TEST_P(OpenPullTest, OfflineOrSlowTheWaitEndsAndTheBoardStaysAsItWasAndSaves) {
    struct Case {
        const char* name;
        bool stalls;
    };
    // Every request stalls, or loses its connection.
    const auto failing = [](bool stall) {
        // Exactly one of hang and drop is set: failing(true) keeps requests waiting without an
        // answer, failing(false) cuts their connections.
        test::DriveFault fault;
        fault.when = [](const test::HttpTestServer::Request&) { return true; };
        fault.count = -1;
        fault.hang = stall;
        fault.drop = !stall;
        return fault;
    };
    for (const Case& row : {Case{"offline", false}, Case{"slow", true}}) {
        SCOPED_TRACE(row.name);
        const QString id = named(row.stalls ? "b_slow" : "b_offline");
        // The other device needs a working drive, so the faults are set only after its upload.
        drawOnTheOtherDevice(id);
        const QByteArray theirs = cloudBoard(id);
        drive().faults = {failing(row.stalls)};
        // Starting from idle shows that the offline status checked below comes from this opening.
        cloud_->status.setValue(SyncStatus::idle);

        BoardScreen* screen = open(id);
        BoardController& c = screen->controller();
        if (row.stalls) {
            // Time moves on only once the request is held by the server, so the limit passes
            // during a transfer that is really under way.
            runUntil([this] { return drive().server.waiting() == 1; });
            EXPECT_TRUE(screen->pullRunning());
            EXPECT_TRUE(c.readOnly());
            timers_.advance(screen->pullLimit);
            pump();
            EXPECT_FALSE(screen->pullRunning()) << "the wait has ended";
            EXPECT_TRUE(c.readOnly()) << "the transfer has not";
            // Then the network goes (Qt sends a request cut off before its answer again).
            drive().faults = {failing(false)};
            // The held request is cut after the new fault is in place, so a repeated request is
            // dropped too instead of hanging again.
            drive().server.dropWaiting();
        }
        // Both conditions are needed: in the slow case the pull wait is already over while the
        // board is still read-only.
        runUntil([screen, &c] { return !screen->pullRunning() && !c.readOnly(); });
        EXPECT_EQ(cloud_->status.value(), SyncStatus::offline);
        EXPECT_EQ(strokeIds(c), (QStringList{"here"}));
        test::commitStroke(c, test::line(QStringLiteral("later"), {100, 300}, {300, 300}, 12));
        advance(900ms);
        const std::optional<BoardDocument> saved = stored(id);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->strokes.size(), 2);
        EXPECT_EQ(saved->strokes.at(1)->id, QStringLiteral("later"));
        closeBoard();
        // Cleared after closing, so the close meets the dead network too, and before the next row,
        // whose uploads need a working drive.
        drive().faults.clear();
        EXPECT_EQ(cloudBoard(id), theirs);
    }
}

}  // namespace
}  // namespace velnor
