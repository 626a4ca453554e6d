// The remote "audio" flag with the real flag fetch and cache behind the real board screen,
// wired as the app wires them: the first board of a run starts the fetch, and the answer
// switches the recordings on and off, offline too.
#include "app/feature_flags.h"
#include "board_screen/add_menu.h"
#include "board_screen/board_screen_fixture.h"
#include "board_screen/board_tour.h"
#include "board_screen/board_view.h"
#include "board_screen/tool_bar.h"
#include "library/tour_card.h"
#include "store/app_data_dir.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

class AudioFlagTest : public BoardScreenTest {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        BoardScreenTest::SetUp();
        moreServices_ = [this](BoardScreenServices& services) {
            services.startFeatureFlagRefresh = [this] { flags_->startFeatureFlagRefresh(); };
            services.audioFeatureEnabled = &audioFlag_;
        };
        serve(R"({"audio": false})");
        flags_->setSiteUrl(server_.url());
    }
    void TearDown() override {
        BoardScreenTest::TearDown();
        resetAppDataDirCache();
    }
    void serve(QByteArray body) {
        server_.route(QStringLiteral("/features.json"),
                      test::HttpTestServer::Response{200, std::move(body), "application/json"});
    }
    // Opens `id` with the board tour the app installs, asking the flag when a tour starts.
    BoardScreen* openWithTour(const QString& id) {
        return open(id, false, [this](BoardScreen& screen) {
            installBoardTour(
                screen, [this] { return audioFlag_.value(); }, {QStringLiteral("google")}, timers_);
        });
    }
    static qsizetype tourSteps(BoardScreen* screen) {
        screen->hideBoardTour();
        screen->showBoardTour();
        auto* tour = qobject_cast<BoardTour*>(screen->tourOverlay());
        const qsizetype steps = tour ? tour->steps().size() : -1;
        screen->hideBoardTour();
        return steps;
    }
    bool offersVoiceNotes(BoardScreen* screen) const {
        for (const AddMenuEntry& entry :
             addMenuEntries(screen->boardView()->toolBar()->actions())) {
            if (entry.id == QStringLiteral("audio")) {
                return true;
            }
        }
        return false;
    }
    void leave(BoardScreen* screen) {
        ASSERT_TRUE(test::runSync(screen->saveAndLeaveBoard()));
        settle();
    }

    test::HttpTestServer server_;
    std::unique_ptr<FeatureFlags> flags_ = std::make_unique<FeatureFlags>(timers_, audioFlag_);
};

TEST_F(AudioFlagTest, TheSitesFlagSwitchesTheRecordingsOffAndOnAndHoldsOffline) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_flag_one"));
    ASSERT_TRUE(offersVoiceNotes(screen)) << "on until a flag says otherwise";
    screen->toggleAudioPanel();
    ASSERT_TRUE(screen->audioPanelOpen());
    test::runUntil([&] { return !audioFlag_.value(); });
    EXPECT_FALSE(screen->audioPanelOpen()) << "an open recordings panel closes";
    EXPECT_FALSE(offersVoiceNotes(screen));
    EXPECT_EQ(tourSteps(screen), 26) << "no step on recordings";

    // Three hours on, the site switches them on again within the same run.
    serve(R"({"audio": true})");
    timers_.advance(3h);
    test::runUntil([&] { return audioFlag_.value(); });
    EXPECT_TRUE(offersVoiceNotes(screen));
    EXPECT_EQ(tourSteps(screen), 27);
    serve(R"({"audio": false})");
    timers_.advance(3h);
    test::runUntil([&] { return !audioFlag_.value(); });
    leave(screen);

    // The next run: the site is gone, and the cached answer holds when the board opens.
    server_.close();
    audioFlag_.setValue(true);
    flags_ = std::make_unique<FeatureFlags>(timers_, audioFlag_);
    flags_->setSiteUrl(server_.url());
    screen = open(QStringLiteral("b_flag_two"));
    EXPECT_FALSE(audioFlag_.value());
    EXPECT_FALSE(offersVoiceNotes(screen));
    leave(screen);
}

}  // namespace
}  // namespace velnor
