// The home tour on the real home screen over boards in a data folder of the test's own, with
// manual time for its start: the automatic start, the more menu's entries the tour names
// (with their icons), and a walk of every step.
#include "library/home_tour.h"
#include "library/home_screen.h"
#include "library/tour_card.h"
#include "library/tour_glyphs.h"
#include "library/tours.h"

#include "base/detach.h"
#include "base/translation.h"
#include "home_fixture.h"
#include "library/board_grid.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

namespace velnor {
namespace {

// Each test builds a real home screen over one saved board and drives the tour by hand.
// makeScreen() puts the tour into the screen's hooks with timers_, so its start delay passes only
// when a test advances that source. card() then looks the tour up under screen_, and null means no
// tour is there. Showing and closing go through the event queue, so the tests call pump() after an
// action before they look at the result.
class HomeTourTest : public HomeWidgetTest {
protected:
    void SetUp() override {
        HomeWidgetTest::SetUp();
        // Gives the grid a real card at row 1, after the new-board tile at row 0; the walk over
        // the steps relies on both.
        saveBoard("b_home_tour", "درس");
    }
    void TearDown() override {
        // The screen goes first and the pump then runs its deferred deletions, all before the base
        // fixture tears down.
        screen_.reset();
        pump();
        HomeWidgetTest::TearDown();
    }

    HomeScreen& makeScreen() {
        HomeScreenHooks hooks;
        // Must come before the hooks are moved into the base makeScreen().
        installHomeTour(hooks, timers_);
        // Stand-ins: the chip and the legal entry are offered only with their hooks.
        hooks.createNotebook = [](HomeScreenState&) -> QCoro::Task<> { co_return; };
        hooks.importBoardFile = [](HomeScreenState&) -> QCoro::Task<> { co_return; };
        hooks.openPolicySheet = [](HomeScreenState&, QString) -> QCoro::Task<> { co_return; };
        return HomeWidgetTest::makeScreen(std::move(hooks));
    }
    HomeTour* card() const { return screen_->findChild<HomeTour*>(); }
    // Goes through all widgets of that name and takes the first one visible, so a hidden namesake
    // is passed over. Needs a card; null when none is visible, which click() reports.
    QWidget* shownOnCard(const char* name) const {
        for (QWidget* w : card()->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }
    void click(QWidget* widget) {
        // A fatal assertion leaves only this helper: the calling test goes on after the failure.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
        pump();
    }
    // processEvents() does not deliver DeferredDelete, so those events are sent explicitly;
    // without that a closed card would still be found by card(). The rounds repeat because
    // handling one event can queue others.
    static void pump() {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The result is ignored, so a file that is not there is fine.
    void removeTourFile() const { QFile::remove(QDir(dataFolder()).filePath("tour.json")); }

    // Declared before timers_, which is constructed from it.
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
};

// On a second device the offer of the other device's boards is open when the tour's time
// comes: the tour waits until it is answered.
TEST_F(HomeTourTest, TheTourStartsOnlyOnceTheDialogOpenByThenHasClosed) {
    removeTourFile();
    HomeScreen& home = makeScreen();
    pump();
    // Detached because the run lasts until the dialog closes; waiting for it here would never
    // reach the lines that close it.
    detach(ModalOverlay::run(&home, new QLabel(QStringLiteral("تنزيل السبورات")), ModalKind::dialog,
                             OutsideTap::staysOpen));
    pump();
    ModalOverlay* dialog = ModalOverlay::openOver(&home);
    ASSERT_NE(dialog, nullptr);
    // The full delay passes, so only the dialog can be holding the tour back.
    timers_.advance(std::chrono::milliseconds(900));
    pump();
    EXPECT_EQ(card(), nullptr) << "the tour starts under the dialog";
    EXPECT_FALSE(home.state().homeTourVisible);
    // Time is not advanced again after this: closing the dialog is itself what lets the tour
    // start.
    ASSERT_TRUE(dialog->closeWith());
    pump();
    ASSERT_NE(card(), nullptr) << "the tour comes once the dialog is answered";
    EXPECT_TRUE(card()->isVisible());
    EXPECT_TRUE(home.state().homeTourVisible);
}

TEST_F(HomeTourTest, TheTourShows900MsAfterTheHomeOpensUntilDoneAndAgainWithoutTheFile) {
    removeTourFile();
    HomeScreen& home = makeScreen();
    // 899 ms and then 1 ms pin the delay to exactly 900 ms.
    timers_.advance(std::chrono::milliseconds(899));
    EXPECT_EQ(card(), nullptr);
    timers_.advance(std::chrono::milliseconds(1));
    pump();
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(home.state().homeTourVisible);
    EXPECT_LE(card()->width(), 420);
    // Skipping counts as done too: it leaves the done key in the tour file.
    click(shownOnCard("skipTour"));
    EXPECT_EQ(card(), nullptr);
    EXPECT_FALSE(home.state().homeTourVisible);
    EXPECT_TRUE(isTourDone(tourFile(), QString::fromUtf16(homeTourDoneKey)));

    // Done: a new home screen does not show it; the more menu's entry does.
    makeScreen();
    // Far beyond 900 ms, so a missing card means the tour was not started, not that it is late.
    timers_.advance(std::chrono::milliseconds(5000));
    pump();
    EXPECT_EQ(card(), nullptr);
    // The menu entry shows the tour in spite of the done key.
    test::runSync(screen_->state().onHomeMoreMenuAction(QStringLiteral("tour")));
    pump();
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(screen_->state().homeTourVisible);

    // A screen that goes within the delay is not touched.
    removeTourFile();
    makeScreen();
    // Destroyed while its delay is still running; the advance below then fires into a screen that
    // is gone, and a callback still using it would fail there.
    screen_.reset();
    timers_.advance(std::chrono::milliseconds(900));
    pump();
    makeScreen();
    // The new screen counts its own 900 ms from its creation. The card also shows that the dropped
    // screen did not mark the tour as done.
    timers_.advance(std::chrono::milliseconds(900));
    pump();
    EXPECT_NE(card(), nullptr);
}

// The mend: the steps that speak of buttons at the top name the more menu's entries, which
// carry the file, globe, scales and help icons.
TEST_F(HomeTourTest, TheMoreMenuEntriesTheTourNamesCarryTheirIcons) {
    // Time is not advanced in this test, so the automatic start stays out of it.
    HomeScreen& home = makeScreen();
    const struct {
        const char* id;
        char16_t glyph;
    } rows[] = {{"import", tour_glyph::fileOpen},
                {"lang", tour_glyph::language},
                {"legal", tour_glyph::balance},
                {"tour", tour_glyph::help}};
    // The glyph is checked on the item list and the drawn icon on the built menu, matched by the
    // same id.
    const QList<HomeMenuItem> items = home.state().shownHomeMoreMenuItems();
    QMenu* menu = home.makeMoreMenu();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto item = std::find_if(items.begin(), items.end(), [&](const HomeMenuItem& i) {
            return i.id == QLatin1String(row.id);
        });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->icon, row.glyph);
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            action = a->data().toString() == QLatin1String(row.id) ? a : action;
        }
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->icon().isNull());
    }
    delete menu;
}

// What each home step names: a widget of the screen, "options" the first board card's ⋮,
// "tile" the new-board tile, "more:" an entry of the more menu.
const QList<QStringList>& homeTargets() {
    static const QList<QStringList> rows{
        {"boardGrid", "options"},
        {"boardGrid", "tile"},
        {"newNotebookChip"},
        {"homeSearch"},
        {"homeMore", "more:import"},
        {"cloudChip"},
        {"homeMore", "more:lang", "more:legal"},
        {"homeMore", "more:tour"},
    };
    return rows;
}

TEST_F(HomeTourTest, EveryStepNamesWhatIsOnTheScreenBesideTheCardAndScreenshotsAreKept) {
    HomeScreen& home = makeScreen();
    // Started from the menu, so neither the delay nor the done key matters.
    test::runSync(home.state().onHomeMoreMenuAction(QStringLiteral("tour")));
    pump();
    HomeTour* tour = card();
    ASSERT_NE(tour, nullptr);
    const QRect cardRect(tour->mapToGlobal(QPoint(0, 0)), tour->size());
    // Fails only when the whole rectangle lies within the card; a partial overlap passes.
    const auto beside = [&](const QRect& global, const QString& name) {
        EXPECT_FALSE(cardRect.contains(global)) << name.toStdString() << " lies under the card";
    };
    BoardGridView* grid = home.grid();
    ASSERT_EQ(grid->gridModel().rowCount(), 2);
    for (int step = 0; step < homeTargets().size(); ++step) {
        SCOPED_TRACE(step + 1);
        // Also proves that the click ending the previous round moved the tour by exactly one step.
        ASSERT_EQ(tour->index(), step);
        // The card points at a shown widget the step names.
        const QWidget* pointed = tour->target();
        ASSERT_NE(pointed, nullptr);
        EXPECT_TRUE(pointed->isVisible());
        EXPECT_TRUE(homeTargets().at(step).contains(pointed->objectName()))
            << pointed->objectName().toStdString();
        for (const QString& target : homeTargets().at(step)) {
            SCOPED_TRACE(target.toStdString());
            if (target == u"options" || target == u"tile") {
                // The tile and the ⋮ are areas inside the grid, not widgets, so their rectangles
                // come from the grid in viewport coordinates and are mapped to global ones to
                // compare with the card.
                const QRect r = target == u"tile" ? grid->tileRect(0) : grid->optionsRect(1);
                ASSERT_FALSE(r.isEmpty());
                EXPECT_TRUE(grid->viewport()->rect().contains(r));
                beside(QRect(grid->viewport()->mapToGlobal(r.topLeft()), r.size()), target);
            } else if (target.startsWith(u"more:")) {
                // The menu is built but not opened, so its entries are checked for presence, not
                // for position.
                QMenu* menu = home.makeMoreMenu();
                bool found = false;
                for (QAction* a : menu->actions()) {
                    // mid(5) drops the "more:" prefix: "more:legal" is compared as "legal".
                    found = found || a->data().toString() == target.mid(5);
                }
                EXPECT_TRUE(found);
                delete menu;
            } else {
                QWidget* widget = home.findChild<QWidget*>(target);
                ASSERT_NE(widget, nullptr);
                EXPECT_TRUE(widget->isVisible());
                beside(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()), target);
            }
        }
        // Index 6 is the seventh step, the one naming the language and legal entries.
        if (step == 6) {
            const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                                       ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                                       : QString::fromStdString(testing::TempDir());
            ASSERT_TRUE(QDir().mkpath(folder));
            // The language changes while the tour is open. "en" has to stay last, since the title
            // check below expects English.
            for (const char* language : {"ar", "en"}) {
                uiLanguage().setValue(QString::fromLatin1(language));
                pump();
                const QString path =
                    QDir(folder).filePath(QStringLiteral("home_tour_%1.png").arg(language));
                ASSERT_TRUE(home.grab().toImage().save(path));
                std::cout << "home tour: " << path.toStdString() << "\n";
            }
            EXPECT_EQ(qobject_cast<QLabel*>(shownOnCard("tourTitle"))->text(),
                      QStringLiteral("Language and policy"));
            // The language is not part of this screen, so it is put back for the remaining step
            // and whatever runs afterwards.
            uiLanguage().setValue(QStringLiteral("ar"));
            pump();
        }
        // With eight rows, the first seven clicks move on and the eighth, at index 7, closes the
        // tour.
        click(shownOnCard("nextStep"));
    }
    EXPECT_EQ(card(), nullptr) << "the last step's button finishes";
    EXPECT_FALSE(home.state().homeTourVisible);
}

}  // namespace
}  // namespace velnor
