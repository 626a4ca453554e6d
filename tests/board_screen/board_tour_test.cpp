// The board tour on the real board screen: its automatic start, its card over the canvas,
// the pen step through the real canvas, and a walk of every step checking that what its
// text names is on the screen and not under the card.
#include "board_screen/board_screen_fixture.h"

#include "base/detach.h"
#include "board_screen/board_tour.h"
#include "editor/ruler_overlay.h"
#include "library/tour_card.h"
#include "library/tours.h"
#include "math/fake_typesetter.h"
#include "ui/language_scope.h"

#include <QLabel>
#include <QMenu>

#include <cmath>

#include <iostream>
#include <string_view>

namespace velnor {
namespace {

// Drives the board tour on a live board screen with simulated mouse and pen input, moving time by
// hand through `timers_` instead of waiting. A board is opened with the tour installed, the clock
// or the menu brings up the card, and the card is then read through the screen's overlay. The
// second fixture builds on this one and opens the menus, arcs and sheets that the steps name. The
// tests share the done mark in the tour file, the audio flag and the interface language, so they
// clear or restore what they change. Events have to be pumped after a change before geometry or
// text is read.
class BoardTourTest : public BoardScreenTest {
protected:
    // The base fixture is set up first, then the tour file is deleted, because a done mark left
    // there would suppress the automatic start that several tests wait for.
    void SetUp() override {
        BoardScreenTest::SetUp();
        typesetter_ = &fakeTypesetter_;
        removeTourFile();
    }
    void TearDown() override {
        removeTourFile();
        BoardScreenTest::TearDown();
    }
    static void removeTourFile() {
        // Without a settings path there is nothing to delete. The result of the removal is
        // ignored, so a file that does not exist is fine.
        if (const std::optional<QString> path = tourFile().settingsFileOf()) {
            QFile::remove(*path);
        }
    }
    // The tour is installed inside the callback given to `open`. The audio flag is passed as a
    // function that reads `audioFlag_` when called, so a test sets the flag before opening the
    // board. The lambda captures the fixture, which therefore has to outlive the screen.
    BoardScreen* openWithTour(const QString& id, bool limited = false) {
        return open(id, limited, [this](BoardScreen& screen) {
            installBoardTour(
                screen, [this] { return audioFlag_.value(); }, {QStringLiteral("google")}, timers_);
        });
    }
    // Gives null when no tour overlay is up or the overlay has another type. Callers fetch the
    // card again after reopening a board, since a closed tour's pointer no longer counts.
    BoardTour* card(BoardScreen* screen) { return qobject_cast<BoardTour*>(screen->tourOverlay()); }
    // Looks only at visible widgets, so a hidden one with the same name is passed over, and gives
    // null if none is shown. The card itself must exist, as its pointer is used unchecked.
    template <typename T = QWidget>
    T* onCard(BoardScreen* screen, const char* name) {
        for (T* widget : card(screen)->findChildren<T*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    // The same search below any widget, for parts of the screen that are not on the card.
    static QWidget* shown(QWidget* root, const char* name) {
        for (QWidget* widget : root->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    // The assertion leaves only this helper, not the calling test, so callers check the resulting
    // state themselves. Pumping lets the step change or the closing of the card take effect before
    // they look.
    void clickOnCard(BoardScreen* screen, const char* name) {
        auto* button = onCard<QPushButton>(screen, name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        pump();
    }

    test::FakeTypesetter fakeTypesetter_;
};

// Opens the same board three times: with no done mark, after skipping, and after the file has been
// deleted again.
TEST_F(BoardTourTest, TheTourShows900MsAfterLoadOnceUntilSkippedAndAgainWithoutTheFile) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_auto"));
    // 899 ms shows nothing and one more makes 900, which pins the delay to the exact millisecond.
    timers_.advance(std::chrono::milliseconds(899));
    EXPECT_FALSE(screen->tourVisible());
    timers_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(screen->tourVisible());
    BoardTour* tour = card(screen);
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(tour->isVisible());
    // Centred 64 from the top, at most 400 wide, sized to its content.
    EXPECT_EQ(tour->geometry(), QRect((1000 - 400) / 2, 64, 400, tour->height()));
    // The rectangle compared above takes its height from the card itself, so it proves only
    // position and width; this line is what bounds the height.
    EXPECT_LT(tour->height(), 420);
    EXPECT_EQ(onCard<QLabel>(screen, "tourPosition")->text(), QStringLiteral("1 / 27"));
    clickOnCard(screen, "skipTour");
    EXPECT_FALSE(screen->tourVisible());
    // Skipping takes the overlay away altogether, whereas presenting only hides it.
    EXPECT_EQ(screen->tourOverlay(), nullptr);
    closeBoard();
    EXPECT_TRUE(isTourDone(tourFile()));

    // Done: no tour by itself; the menu still shows it, from step 1.
    screen = openWithTour(QStringLiteral("b_tour_auto"));
    // Far beyond the 900 ms delay, so a start that was merely late would show up too.
    timers_.advance(std::chrono::milliseconds(5000));
    EXPECT_FALSE(screen->tourVisible());
    screen->boardMenuAction(QStringLiteral("tour"));
    ASSERT_TRUE(screen->tourVisible());
    // `index()` counts from 0 while the position label counts from 1: index 0 is the "1" in "1 /
    // 27".
    EXPECT_EQ(card(screen)->index(), 0);
    closeBoard();

    // Without tour.json it starts by itself again.
    removeTourFile();
    // Set before the board opens. With the flag off the tour has one step fewer, so the label
    // below reads 26 instead of 27.
    audioFlag_.setValue(false);
    screen = openWithTour(QStringLiteral("b_tour_auto"));
    timers_.advance(std::chrono::milliseconds(900));
    ASSERT_TRUE(screen->tourVisible());
    EXPECT_EQ(onCard<QLabel>(screen, "tourPosition")->text(), QStringLiteral("1 / 26"));
    closeBoard();
    audioFlag_.setValue(true);
}

// Covers two cases without an automatic start, and checks that neither leaves a done mark.
TEST_F(BoardTourTest, PresentingWithinTheDelayOrALimitedBoardMeansNoTour) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_present"));
    // 500 ms before presenting and 400 ms during it add up to 900, so the start falls due exactly
    // while the board is presenting.
    timers_.advance(std::chrono::milliseconds(500));
    screen->togglePresentation();
    timers_.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(screen->tourVisible());
    screen->togglePresentation();
    // Another two seconds after presenting has ended show that the start was dropped, not
    // postponed.
    timers_.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(screen->tourVisible()) << "it was due while presenting";
    // Shown from the menu, the card leaves during presentation and comes back after.
    screen->boardMenuAction(QStringLiteral("tour"));
    ASSERT_TRUE(screen->tourVisible());
    screen->togglePresentation();
    // The overlay pointer is still used here, so the card must survive presentation as a hidden
    // widget and reappear at the same place in the tour.
    EXPECT_FALSE(screen->tourOverlay()->isVisible());
    screen->togglePresentation();
    EXPECT_TRUE(screen->tourOverlay()->isVisible());
    closeBoard();

    screen = openWithTour(QStringLiteral("b_tour_limited"), /*limited=*/true);
    timers_.advance(std::chrono::milliseconds(5000));
    EXPECT_FALSE(screen->tourVisible());
    closeBoard();
    // The first board was closed with its card still open, so this also shows that closing a board
    // does not count as finishing the tour.
    EXPECT_FALSE(isTourDone(tourFile()));
}

// Sends a real stroke past the card to the canvas and follows the step from done to the automatic
// move onwards.
TEST_F(BoardTourTest, ThePenStepCompletesWithAStrokeOnTheCanvasBesideTheCard) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_pen"));
    timers_.advance(std::chrono::milliseconds(900));
    clickOnCard(screen, "nextStep");
    BoardTour* tour = card(screen);
    ASSERT_EQ(tour->index(), 1);
    // Below the card: the canvas takes the pen while the card shows.
    const int below = tour->geometry().bottom() + 40;
    // The start is 40 pixels below the card's last row and the stroke slopes 20 further down, so
    // it misses the card whatever its horizontal position. A card ending at y = 363 would give a
    // stroke from y = 403 to 423.
    penStroke(screen, QPointF(200, below), QPointF(500, below + 20));
    pump();
    EXPECT_TRUE(tour->stepDone());
    EXPECT_EQ(onCard<QLabel>(screen, "wellDone")->text(), QStringLiteral("أحسنت"));
    // No button is clicked: a second after the praise appears, the tour goes from index 1 to 2 by
    // itself.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(tour->index(), 2);
    closeBoard();
}

// Changes the language while the second step is open and checks that the texts change but the step
// does not.
TEST_F(BoardTourTest, SwitchingToEnglishRebuildsTheOpenCardAndScreenshotsAreKept) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_english"));
    screen->boardMenuAction(QStringLiteral("tour"));
    clickOnCard(screen, "nextStep");
    // Pictures go to the folder named by the environment variable, or to the test framework's
    // temporary folder when it is not set.
    const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                               ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                               : QString::fromStdString(testing::TempDir());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Pumps before grabbing so the picture shows the settled layout. A failed assertion in here
    // ends only the lambda.
    const auto keep = [&](const char* name) {
        pump();
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(window_.grab().toImage().save(path));
        std::cout << "board tour: " << path.toStdString() << "\n";
    };
    keep("board_tour_ar.png");
    uiLanguage().setValue(QStringLiteral("en"));
    pump();
    // Labels are looked up again after the switch, because the rebuild may have replaced those
    // found earlier.
    EXPECT_EQ(onCard<QLabel>(screen, "tourTitle")->text(), QStringLiteral("Writing with the pen"));
    EXPECT_EQ(onCard<QPushButton>(screen, "skipStep")->text(), QStringLiteral("Skip step"));
    EXPECT_EQ(onCard<QLabel>(screen, "tourPosition")->text(), QStringLiteral("2 / 27"));
    keep("board_tour_en.png");
    // The language outlasts the card and other tests expect Arabic text, such as the praise in the
    // pen step, so it is set back.
    uiLanguage().setValue(QStringLiteral("ar"));
    pump();
    closeBoard();
}

// Where each step's card stands: beside the widget it points at, never over it, inside the
// screen, in both directions. Steps without a target speak of the screen as a whole.
TEST_F(BoardTourTest, EveryStepsCardStandsBesideWhatItPointsAtInsideTheScreen) {
    // One row per step in tour order, with the object name the card points at when the step opens.
    // An empty name means the card must have no target.
    struct Row {
        const char* id;
        const char* target;
    };
    static const Row rows[] = {
        {"welcome", ""},
        {"pen", "quickTool-pen"},
        {"inkwell", "inkwell"},
        {"eyedropper", "inkwell"},
        {"undo", "undoButton"},
        {"zoom", "zoomBar"},
        {"eraser", "moreTools"},
        {"quickBar", "moreTools"},
        {"penButtons", ""},
        {"shapes", "quickTool-pen"},
        {"ruler", "inkwell"},
        {"highlighter", "moreTools"},
        {"pages", "boardMenuButton"},
        {"timeline", "historyTimelineBar"},
        {"select", "moreTools"},
        {"text", "moreTools"},
        {"equations", "addButton"},
        {"files", "addButton"},
        {"audio", "addButton"},
        {"qr", "boardMenuButton"},
        {"present", "boardMenuButton"},
        {"settings", "boardMenuButton"},
        {"export", "boardMenuButton"},
        {"saving", "savedLabel"},
        {"notebooks", ""},
        {"web", ""},
        {"done", "boardMenuButton"},
    };
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_beside"));
    const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                               ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                               : QString::fromStdString(testing::TempDir());
    ASSERT_TRUE(QDir().mkpath(folder));
    // The window of the tests and that of a 1280 x 800 screen, in both directions.
    const struct {
        const char* language;
        int width;
    } passes[] = {{"ar", 1000}, {"en", 1000}, {"ar", 1280}, {"en", 1280}};
    // Four passes over 27 steps check 108 card positions.
    for (const auto& pass : passes) {
        const char* language = pass.language;
        SCOPED_TRACE(std::string(language) + " " + std::to_string(pass.width));
        // Size and language are settled and pumped before the tour opens, so the card is placed
        // against the final layout.
        window_.resize(pass.width, 800);
        uiLanguage().setValue(QString::fromLatin1(language));
        pump();
        // Started from the menu because a finished pass marks the tour done. The clock is not
        // moved in this test, so no automatic start interferes.
        screen->boardMenuAction(QStringLiteral("tour"));
        pump();
        BoardTour* tour = card(screen);
        ASSERT_NE(tour, nullptr);
        // Stops before the walk if the table and the tour differ in length; the id check on every
        // row then catches a changed order.
        ASSERT_EQ(tour->steps().size(), std::size(rows));
        const auto keep = [&](const Row& row) {
            // Step, language and width all go into the name so that passes do not overwrite each
            // other, as in `board_tour_ruler_ar_1000.png`.
            const QString path =
                QDir(folder).filePath(QStringLiteral("board_tour_%1_%2_%3.png")
                                          .arg(QLatin1String(row.id), QLatin1String(language))
                                          .arg(pass.width));
            ASSERT_TRUE(window_.grab().toImage().save(path));
            std::cout << "board tour: " << path.toStdString() << "\n";
        };
        // The card points at `name` and lies neither over it nor over `also`.
        const auto expectBeside = [&](const char* name, QWidget* also = nullptr) {
            pump();
            EXPECT_TRUE(screen->rect().contains(tour->geometry())) << "inside the screen";
            QWidget* target = tour->target();
            if (*name == 0) {
                EXPECT_EQ(target, nullptr);
                return;
            }
            ASSERT_NE(target, nullptr) << name << " is not shown";
            EXPECT_EQ(target->objectName(), QLatin1String(name));
            for (QWidget* widget : {target, also}) {
                if (widget) {
                    EXPECT_TRUE(widget->isVisible());
                    // The widget is mapped into the screen's coordinates, which the card's
                    // geometry is also in. Even one shared pixel counts as an overlap, but
                    // touching does not: a card with y = 64 and height 200 ends at 263, so a
                    // widget starting at 264 passes.
                    EXPECT_FALSE(tour->geometry().intersects(
                        QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size())))
                        << "the card lies over " << widget->objectName().toStdString();
                }
            }
        };
        BoardController& c = screen->controller();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            ASSERT_EQ(tour->steps().at(tour->index()).id, QLatin1String(row.id));
            expectBeside(row.target);
            // Makes the comparisons below compare text; two plain `const char*` values would
            // compare addresses.
            const std::string_view id(row.id);
            if (id == "ruler") {
                // The open inkwell's arcs, with the ruler's circle at the end, stay clear.
                QTest::mouseClick(shown(screen, "inkwellButton"), Qt::LeftButton);
                expectBeside("inkwell", shown(screen, "inkwellRuler"));
                // A second click closes the arcs again before the ruler is shown.
                QTest::mouseClick(shown(screen, "inkwellButton"), Qt::LeftButton);
                // Shown, the ruler is what the card stands beside.
                c.setRulerShown(true);
                expectBeside("rulerMoveHandle", shown(screen, "rulerRotateHandle"));
                keep(row);
                // Hidden again after its checks, so that the following steps are measured on a
                // screen without the ruler.
                c.setRulerShown(false);
            } else if (id == "select") {
                // With the lasso active the card has to move from the `moreTools` button to the
                // lasso's options. The pen is restored afterwards so later steps find their usual
                // targets.
                c.setTool(BoardTool::lasso);
                expectBeside("lassoOptionsCard");
                keep(row);
                c.setTool(BoardTool::pen);
            } else if (id == "timeline") {
                keep(row);
            }
            // Takes whichever button the step currently shows. On the last row this click also
            // closes the tour, which the check after the loop relies on.
            clickOnCard(screen, onCard<QPushButton>(screen, "nextStep") ? "nextStep" : "skipStep");
        }
        EXPECT_FALSE(screen->tourVisible());
    }
    uiLanguage().setValue(QStringLiteral("ar"));
    pump();
    closeBoard();
}

// The ruler step's card leaves the whole drawn ruler in sight, not only its handle: along
// the body the window reads the same with and without the card.
TEST_F(BoardTourTest, TheRulerStepsCardLeavesTheDrawnRulerInSight) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_ruler"));
    const struct {
        const char* language;
        QSize window;
    } passes[] = {
        {"ar", {1280, 800}}, {"en", {1280, 800}}, {"ar", {1920, 1080}}, {"en", {1920, 1080}}};
    BoardController& c = screen->controller();
    for (const auto& pass : passes) {
        SCOPED_TRACE(std::string(pass.language) + " " + std::to_string(pass.window.width()));
        window_.resize(pass.window);
        uiLanguage().setValue(QString::fromLatin1(pass.language));
        pump();
        screen->boardMenuAction(QStringLiteral("tour"));
        pump();
        BoardTour* tour = card(screen);
        ASSERT_NE(tour, nullptr);
        // Moves on through the tour directly instead of clicking. The ruler is the eleventh step,
        // index 10.
        while (tour->steps().at(tour->index()).id != QLatin1String("ruler")) {
            tour->advanceTour();
        }
        // Shown before the first picture, and pumped so that the card has already moved aside when
        // it is taken.
        c.setRulerShown(true);
        pump();
        ASSERT_TRUE(screen->rect().contains(tour->geometry()));
        const QImage withCard = window_.grab().toImage();
        // Only the card changes between the two pictures, so a differing pixel means the card
        // covered that point. It is shown again afterwards for the rest of the pass.
        tour->hide();
        pump();
        const QImage without = window_.grab().toImage();
        tour->show();
        QWidget* overlay = screen->findChild<RulerOverlay*>();
        ASSERT_NE(overlay, nullptr);
        const RulerGuide& ruler = c.ruler();
        // Unit vector along the ruler, with the angle in radians; the next one is the same vector
        // turned a quarter. At angle 0 they are (1, 0) and (0, 1), so with y growing downwards
        // `across * 10` lies ten pixels below the centre line.
        const QPointF axis(std::cos(ruler.angle), std::sin(ruler.angle));
        const QPointF across(-axis.y(), axis.x());
        int covered = 0;
        // Between the scale's numbers and the lower edge, from one end to the other.
        for (int t = -240; t <= 240; t += 20) {
            const QPointF at = ruler.centre + axis * t + across * 10;
            // The grabbed picture is in device pixels while widget positions are logical, hence
            // the scaling: at a ratio of 2 the point (100, 50) is read at (200, 100).
            const QPoint p = overlay->mapTo(&window_, at.toPoint()) * window_.devicePixelRatio();
            // Reading a pixel outside the image is not valid, so a ruler reaching beyond the
            // window stops the test here.
            ASSERT_TRUE(withCard.rect().contains(p));
            covered += withCard.pixel(p) != without.pixel(p);
        }
        EXPECT_EQ(covered, 0) << "the card lies over the ruler";
        c.setRulerShown(false);
        // Ends the tour so that the next pass opens a fresh card from the first step.
        tour->finishBoardTour();
        pump();
    }
    uiLanguage().setValue(QStringLiteral("ar"));
    window_.resize(1000, 800);
    pump();
    closeBoard();
}

// A dialog open when the tour's time comes (a copy from another device) is answered first.
TEST_F(BoardTourTest, TheTourStartsOnlyOnceTheDialogOpenByThenHasClosed) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_dialog"));
    // Runs without being waited for, so the test goes on while the dialog is open. A tap outside
    // does not close it; only `closeWith` below does.
    detach(ModalOverlay::run(screen, new QLabel(QStringLiteral("نسخة أحدث")), ModalKind::dialog,
                             OutsideTap::staysOpen));
    pump();
    ModalOverlay* dialog = ModalOverlay::openOver(screen);
    ASSERT_NE(dialog, nullptr);
    // The start falls due here, with the dialog still open.
    timers_.advance(std::chrono::milliseconds(900));
    pump();
    EXPECT_FALSE(screen->tourVisible()) << "the tour starts under the dialog";
    timers_.advance(std::chrono::milliseconds(5000));
    pump();
    EXPECT_FALSE(screen->tourVisible());
    ASSERT_TRUE(dialog->closeWith());
    // Qt holds back deferred deletions until control returns to the event loop, so they are
    // delivered by hand to make the closed dialog really go away.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump();
    // The clock has not moved since the dialog closed, so it is the closing that brings the tour
    // up, not another timer.
    EXPECT_TRUE(screen->tourVisible()) << "the tour comes once the dialog is answered";
    closeBoard();
}

// ---- the walk ----

// What each step names, as object names: a widget of the screen, "tools:" a row of the
// quick bar's ⋯ menu, "add:" a row of the add menu, "menu:" an entry of the board menu,
// "share:" a row of the share sheet, "arc:" an item of the open inkwell's arcs.
struct StepTargets {
    // Counted from 1 like the position label, so it is compared with `index() + 1`.
    int step;
    QStringList names;
};

// Rows follow the tour's order and are matched by position. An empty list, as for steps 25 and 26,
// checks only that the step is reached and can be left.
const QList<StepTargets>& boardTargets() {
    static const QList<StepTargets> rows{
        {1, {"inkwell", "pill", "addButton", "boardTopBar"}},
        {2, {"quickTool-pen"}},
        {3, {"inkwell"}},
        {4, {"arc:inkwellEyedropper"}},
        {5, {"undoButton", "redoButton", "savedLabel"}},
        {6, {"zoomBar"}},
        {7, {"moreTools", "tools:eraser"}},
        {8, {"tools:pin"}},
        {9, {"menu:pen"}},
        {10, {"quickTool-pen"}},
        {11, {"arc:inkwellRuler"}},
        {12, {"tools:highlighter"}},
        {13, {"boardMenuButton", "menu:layers"}},
        {14, {"menu:timeline"}},
        {15, {"tools:lasso"}},
        {16, {"tools:text"}},
        {17, {"addButton", "add:equation"}},
        // The image entry arrives with file import; until then the add button alone.
        {18, {"addButton"}},
        {19, {"add:audio"}},
        {20, {"menu:share", "share:qr"}},
        {21, {"menu:present"}},
        {22, {"menu:settings", "menu:background", "menu:ui"}},
        {23, {"share:exportImage", "share:exportPdf"}},
        {24, {"menu:settings"}},
        {25, {}},
        {26, {}},
        {27, {"menu:tour"}},
    };
    return rows;
}

// Adds the helpers that open whatever holds a named item, check it and close it again, so each
// target starts from a plain screen.
class BoardTourWalk : public BoardTourTest {
protected:
    // Checks a widget: shown and not wholly under the card. A menu opened from the card's
    // target is a popup window of its own, drawn over the card wherever it lies.
    void expectBeside(QWidget* widget, const QString& name) {
        ASSERT_NE(widget, nullptr) << name.toStdString();
        EXPECT_TRUE(widget->isVisible()) << name.toStdString();
        if (widget->window()->windowType() == Qt::Popup) {
            return;
        }
        // Both rectangles are in global coordinates, so they compare correctly whatever parents
        // the two widgets have.
        const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const QRect card(tour_->mapToGlobal(QPoint(0, 0)), tour_->size());
        EXPECT_FALSE(card.contains(global)) << name.toStdString() << " lies under the card";
    }
    // Accepts any object as root and gives null when no widget of that name is visible, leaving it
    // to the caller to fail.
    QWidget* visibleNamed(QObject* root, const QString& name) {
        for (QWidget* widget : root->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    // The menu is searched for below the screen after the click, so it has to be a descendant of
    // it. Null means that the click opened nothing by that name.
    QWidget* openToolMenu(const char* opener, const char* menuName) {
        QTest::mouseClick(visibleNamed(screen_, QString::fromLatin1(opener)), Qt::LeftButton);
        pump();
        return visibleNamed(screen_, QString::fromLatin1(menuName));
    }
    void closeToolMenu(QWidget* menu) {
        if (menu) {
            menu->close();
            pump();
        }
    }
    // A `QMenu` is a window of its own, so it is looked for among the top-level widgets. The first
    // visible one is taken, which requires earlier menus to be closed.
    QMenu* openBoardMenu() {
        QTest::mouseClick(screen_->topBar()->menuButton(), Qt::LeftButton);
        pump();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    }

    // Splits at the first colon: "tools:eraser" gives kind "tools" and name "eraser". A name
    // without a colon is handled first and used whole. A failed assertion ends this one target,
    // and the walk carries on.
    void checkTarget(const QString& target) {
        SCOPED_TRACE(target.toStdString());
        const QString kind = target.section(u':', 0, 0);
        const QString name = target.section(u':', 1);
        if (!target.contains(u':')) {
            expectBeside(visibleNamed(screen_, target), target);
        } else if (kind == u"tools" || kind == u"add") {
            QWidget* menu = kind == u"tools" ? openToolMenu("moreTools", "toolBarMenu")
                                             : openToolMenu("addButton", "addMenu");
            ASSERT_NE(menu, nullptr);
            expectBeside(visibleNamed(menu, name), target);
            closeToolMenu(menu);
        } else if (kind == u"arc") {
            // The arcs are opened by this click and closed by the same button after the check.
            QTest::mouseClick(visibleNamed(screen_, QStringLiteral("inkwellButton")),
                              Qt::LeftButton);
            pump();
            expectBeside(visibleNamed(screen_, name), target);
            QTest::mouseClick(visibleNamed(screen_, QStringLiteral("inkwellButton")),
                              Qt::LeftButton);
            pump();
        } else if (kind == u"menu") {
            QMenu* menu = openBoardMenu();
            ASSERT_NE(menu, nullptr);
            // Menu entries are actions, not widgets, so they have no geometry to compare; being
            // visible and enabled is what is checked.
            QAction* entry = menu->findChild<QAction*>(name);
            ASSERT_NE(entry, nullptr);
            EXPECT_TRUE(entry->isVisible() && entry->isEnabled());
            menu->close();
            pump();
        } else if (kind == u"share") {
            // Opens the sheet directly instead of through the menu. Its rows are checked for being
            // visible, not for their place relative to the card.
            screen_->openShareSheet();
            ModalOverlay* sheet = openDialog();
            ASSERT_NE(sheet, nullptr);
            QWidget* row = visibleNamed(sheet, name);
            EXPECT_NE(row, nullptr);
            closeModal(row);
            pump();
        }
    }

    // Not owned. The test sets it once the card is up, before the first `checkTarget`, because the
    // overlap check uses it without a null test.
    BoardTour* tour_ = nullptr;
};

// Goes through the tour from its automatic start to its last button, checking everything the table
// lists for a step before leaving it.
TEST_F(BoardTourWalk, EveryStepNamesWhatIsOnTheScreenBesideTheCard) {
    BoardScreen* screen = openWithTour(QStringLiteral("b_tour_walk"));
    // Stand-ins for the hooks other screens fill; the real ones walk these rows again.
    screen->settingsScreen = [](CloudSyncService&, std::shared_ptr<BoardController>,
                                std::shared_ptr<BoardSession>, bool) { return new QWidget; };
    screen->exportCurrentBoard = [](bool) {};
    screen->shareCurrentBoard = [] {};
    // Relies on the tour file having been removed during set-up; with a done mark no card would
    // appear here.
    timers_.advance(std::chrono::milliseconds(900));
    tour_ = card(screen);
    ASSERT_NE(tour_, nullptr);
    ASSERT_EQ(tour_->steps().size(), boardTargets().size());
    for (const StepTargets& row : boardTargets()) {
        SCOPED_TRACE(row.step);
        // Stops at once if the tour did not advance by exactly one step, since later names would
        // be checked against the wrong card.
        ASSERT_EQ(tour_->index() + 1, row.step);
        for (const QString& target : row.names) {
            checkTarget(target);
        }
        // The tour goes on in the two ways the card offers.
        clickOnCard(screen, onCard<QPushButton>(screen, "nextStep") ? "nextStep" : "skipStep");
    }
    EXPECT_FALSE(screen->tourVisible()) << "the last step's button finishes";
    // Reaching the end leaves the same done mark as skipping does.
    EXPECT_TRUE(isTourDone(tourFile()));
    closeBoard();
}

}  // namespace
}  // namespace velnor
