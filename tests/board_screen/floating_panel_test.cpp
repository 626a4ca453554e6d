/*
 * Checks where floating panels sit in their area and how they are moved, first on the plain
 * geometry functions and then on the real widget. A position is a pair of shares from 0 to 1 of
 * the free room, which is the area's size less the panel's, so it survives a resize of either. A
 * drag changes these shares live; the release snaps them near the edges and hands them to the
 * layout store, which writes them to a JSON file and has the panels placed again. The widget tests
 * run on a manual clock and a temporary data folder, and must show the area before they send mouse
 * input.
 */
#include "board_screen/floating_panel.h"
#include "board_screen/panel_geometry.h"

#include "store/app_data_dir.h"
#include "support/manual_time.h"
#include "support/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// ---- Positions ----

TEST(PanelGeometry, DefaultPositionsOfThePanels) {
    // 0 is the left or top edge and 1 the right or bottom one, so {1, 0.25} is the right edge a
    // quarter of the way down the free room.
    const struct {
        const char16_t* id;
        QPointF position;
    } cases[] = {{u"top", {0, 0}},       {u"layers", {1, 0.25}}, {u"pill", {0, 1}},
                 {u"add", {0, 0.55}},    {u"ink", {1, 1}},       {u"zoom", {1, 0}},
                 {u"timeline", {0.5, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        EXPECT_EQ(defaultPanelPosition(QStringView(c.id)), c.position);
    }
    // Ids are matched by exact case, and an unknown or empty one has no default.
    EXPECT_EQ(defaultPanelPosition(u"Top"), std::nullopt);
    EXPECT_EQ(defaultPanelPosition(u""), std::nullopt);
}

// The last flag says whether the panels are on the right. When it is false the default's x becomes
// 1 - x: ink goes from 1 to 0, while the timeline at 0.5 stays. A position the user chose is taken
// as it is on either side.
TEST(PanelGeometry, PositionIsDragThenSpotThenMirroredDefault) {
    const QPointF ink = *defaultPanelPosition(u"ink");
    const QPointF pill = *defaultPanelPosition(u"pill");
    const struct {
        const char* name;
        std::optional<QPointF> drag;
        std::optional<QPointF> spot;
        QPointF fallback;
        bool right;
        QPointF expected;
    } cases[] = {
        {"ink on the right", {}, {}, ink, true, {1, 1}},
        {"ink mirrored", {}, {}, ink, false, {0, 1}},
        {"pill mirrored", {}, {}, pill, false, {1, 1}},
        {"timeline mirrors onto itself", {}, {}, {0.5, 1}, false, {0.5, 1}},
        {"stored spot, right", {}, QPointF(0.3, 0.4), ink, true, {0.3, 0.4}},
        {"stored spot never mirrored", {}, QPointF(0.3, 0.4), ink, false, {0.3, 0.4}},
        {"drag wins over the spot", QPointF(0.6, 0.7), QPointF(0.3, 0.4), ink, false, {0.6, 0.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelPosition(c.drag, c.spot, c.fallback, c.right), c.expected);
    }
}

TEST(PanelGeometry, TopLeftSpreadsThePositionOverTheFreeRoom) {
    // The free room is 600 × 500, so {0.5, 0.25} gives 300 and 125. Shares out of range are
    // clamped first: 5 counts as 1 and -3 as 0.
    const QSizeF area(800, 600);
    const QSizeF panel(200, 100);
    EXPECT_EQ(panelTopLeft(area, panel, {0, 0}), QPointF(0, 0));
    EXPECT_EQ(panelTopLeft(area, panel, {1, 1}), QPointF(600, 500));
    EXPECT_EQ(panelTopLeft(area, panel, {0.5, 0.25}), QPointF(300, 125));
    // A damaged spot stays reachable.
    EXPECT_EQ(panelTopLeft(area, panel, {5, -3}), QPointF(600, 0));
}

TEST(PanelGeometry, DragMovesByTheShareOfTheFreeRoom) {
    const struct {
        const char* name;
        std::optional<QSizeF> area;
        std::optional<QSizeF> panel;
        QPointF from;
        QPointF delta;
        std::optional<QPointF> expected;
    } cases[] = {
        {"area not laid out", {}, QSizeF(200, 100), {0, 0}, {10, 10}, {}},
        {"panel not laid out", QSizeF(800, 600), {}, {0, 0}, {10, 10}, {}},
        {"both ways", QSizeF(800, 600), QSizeF(200, 100), {0.5, 0.5}, {60, -50}, {{0.6, 0.4}}},
        {"one px of room does not move x",
         QSizeF(201, 600),
         QSizeF(200, 100),
         {0.3, 0.2},
         {50, 100},
         {{0.3, 0.4}}},
        {"no room at all", QSizeF(200, 100), QSizeF(200, 100), {0, 1}, {50, -50}, {{0, 1}}},
        {"panel larger than the area",
         QSizeF(150, 80),
         QSizeF(200, 100),
         {0.5, 0.5},
         {50, 50},
         {{0.5, 0.5}}},
        {"just over one px of room",
         QSizeF(202, 600),
         QSizeF(200, 100),
         {0, 0},
         {1, 0},
         {{0.5, 0}}},
        {"clamped at the far edges",
         QSizeF(800, 600),
         QSizeF(200, 100),
         {0.9, 0.9},
         {600, 500},
         {{1, 1}}},
        {"clamped at the near edges",
         QSizeF(800, 600),
         QSizeF(200, 100),
         {0.1, 0.1},
         {-600, -500},
         {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragPanelBy(c.from, c.area, c.panel, c.delta), c.expected);
    }
}

// The limits themselves do not snap: below 0.12 goes to 0 and above 0.88 goes to 1, while exactly
// 0.12 and 0.88 stay.
TEST(PanelGeometry, DropSnapsNearEdgesEachCoordinateOnItsOwn) {
    const struct {
        double value;
        double snapped;
    } cases[] = {{0.0, 0.0},   {0.1199, 0.0}, {0.12, 0.12}, {0.5, 0.5},
                 {0.88, 0.88}, {0.8801, 1.0}, {1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(snapPanelCoordinate(c.value), c.snapped);
    }
    EXPECT_EQ(snapPanelPosition({0.1199, 0.8801}), QPointF(0, 1));
    EXPECT_EQ(snapPanelPosition({0.8801, 0.12}), QPointF(1, 0.12));
}

// ---- The widget ----

// An 800 × 600 area holding a button below the panel's layer and one panel whose content
// is a 200 × 40 button.
class FloatingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder is cached, so the cache is dropped for the temporary LOCALAPPDATA to
        // count.
        resetAppDataDirCache();
        area_->resize(800, 600);
        under_->setGeometry(400, 300, 100, 40);
        QObject::connect(under_, &QPushButton::clicked, [this] { ++underClicks_; });
    }
    void TearDown() override {
        // The area goes first, while the store and the timers its panels refer to still exist. The
        // cache is then dropped so the next test does not get this test's folder.
        area_.reset();
        resetAppDataDirCache();
    }

    static JsonSettingsFile layoutFile() {
        return JsonSettingsFile(QString::fromUtf16(productFolderName),
                                QStringLiteral("layout.json"));
    }
    QString path() const { return tmp_.path() + QStringLiteral("/Velnor/layout.json"); }
    QJsonObject stored() const { return QJsonDocument::fromJson(test::readFile(path())).object(); }

    // `button_` follows the panel made last, so `onButton` speaks of that one. Clicks on the
    // buttons of all panels made here add to the same count.
    FloatingPanel* makePanel(const char16_t* id, PanelLayoutStore& store, QWidget* area) {
        auto* content = new QWidget;
        content->setFixedSize(200, 40);
        auto* layout = new QVBoxLayout(content);
        // Without margins the button fills the whole content, so a point in the content is a point
        // on the button.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(QStringLiteral("B"));
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++panelClicks_; });
        button_ = button;
        return new FloatingPanel(QString::fromUtf16(id), *defaultPanelPosition(id), content, true,
                                 area, store, timers_);
    }
    // The native window behind `window()` exists once the area is shown, so this comes before any
    // mouse helper.
    void showArea() {
        area_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area_.get()));
    }
    // Mouse input goes through the window, as the platform sends it: it is delivered to the
    // widget under the point, and a pressed widget keeps the mouse until the release.
    QWindow* window() const { return area_->windowHandle(); }
    void press(QPoint areaPoint) { QTest::mousePress(window(), Qt::LeftButton, {}, areaPoint); }
    void moveTo(QPoint areaPoint) { QTest::mouseMove(window(), areaPoint); }
    void release(QPoint areaPoint) { QTest::mouseRelease(window(), Qt::LeftButton, {}, areaPoint); }
    void click(QPoint areaPoint) { QTest::mouseClick(window(), Qt::LeftButton, {}, areaPoint); }
    QPoint handleCentre(const FloatingPanel* panel) const {
        // The middle of the 18 × 18 handle.
        return panel->handle()->mapTo(area_.get(), QPoint(9, 9));
    }
    QPoint onButton() const { return button_->mapTo(area_.get(), QPoint(50, 20)); }

    QTemporaryDir tmp_;
    // Declared after `tmp_`, whose path it reads: members are built in the order they are
    // declared.
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    // Time stands still until a test advances it, so a long press needs no real waiting and can be
    // checked to the millisecond.
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    PanelLayoutStore store_{layoutFile()};
    std::unique_ptr<QWidget> area_ = std::make_unique<QWidget>();
    // Made before any panel and so lower in the stacking order, where later siblings lie on top.
    QPushButton* under_ = new QPushButton(QStringLiteral("U"), area_.get());
    QPushButton* button_ = nullptr;
    int underClicks_ = 0;
    int panelClicks_ = 0;
};

TEST_F(FloatingPanelTest, APanelSitsAtItsDefaultPlaceWithTheHandleAtTheEndCorner) {
    FloatingPanel* panel = makePanel(panel_ids::pill, store_, area_.get());
    showArea();
    // The content sits under the handle band; the area's free room is 600 × 546.
    EXPECT_EQ(panel->geometry(), QRect(0, 546, 200, 54));
    EXPECT_EQ(panel->content()->geometry(), QRect(0, 14, 200, 40));
    ASSERT_TRUE(panel->handleShown());
    // At the right end, 200 - 18 = 182. The handle is 4 px taller than its band and so reaches
    // over the content.
    EXPECT_EQ(panel->handle()->geometry(), QRect(182, 0, 18, 18));
    EXPECT_EQ(panel->handle()->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(panel->handleTargetOpacity(), 0.55);

    // Right to left moves the handle to the top-left corner, never the panel itself.
    area_->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(panel->handle()->geometry(), QRect(0, 0, 18, 18));
    EXPECT_EQ(panel->geometry(), QRect(0, 546, 200, 54));

    // The other side mirrors the default; the store's notification re-places the panel.
    store_.setPanelsRight(false);
    EXPECT_EQ(panel->geometry(), QRect(600, 546, 200, 54));

    area_->resize(1000, 700);
    // The share stays {1, 1} and the free room grows to 800 × 646.
    EXPECT_EQ(panel->geometry(), QRect(800, 646, 200, 54));

    // Sent straight to the panel, so the hover state does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(panel->hovered());
    EXPECT_EQ(panel->handleTargetOpacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel, &leave);
    EXPECT_FALSE(panel->hovered());
    EXPECT_EQ(panel->handleTargetOpacity(), 0.55);

    panel->setShowHandle(false);
    EXPECT_FALSE(panel->handleShown());
    // Without the handle band the panel is 40 high and is placed again to stay on the bottom edge:
    // 700 - 40 = 660.
    EXPECT_EQ(panel->geometry(), QRect(800, 660, 200, 40));
}

TEST_F(FloatingPanelTest, AMouseDragOnTheHandleMovesThePanelAndStoresTheSnappedPlace) {
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    showArea();
    ASSERT_EQ(panel->geometry(), QRect(0, 0, 200, 54));

    // Read once before the press: the handle moves along with the panel, so later points must be
    // counted from where it was.
    const QPoint grip = handleCentre(panel);
    press(grip);
    EXPECT_TRUE(panel->dragging());
    EXPECT_NE(panel->graphicsEffect(), nullptr);  // lifted
    moveTo(grip + QPoint(300, 273));
    // 300 of 600 px of free room across, 273 of 546 down.
    EXPECT_EQ(panel->dragPosition(), QPointF(0.5, 0.5));
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(300, 273));
    release(grip + QPoint(300, 273));
    EXPECT_FALSE(panel->dragging());
    EXPECT_EQ(panel->graphicsEffect(), nullptr);
    // Once dropped, the live position is cleared and the stored spot decides, or it would keep
    // winning over later changes in the store.
    EXPECT_EQ(panel->dragPosition(), std::nullopt);
    EXPECT_EQ(store_.panelSpot(QStringLiteral("top")), QPointF(0.5, 0.5));

    // Dropped 10 px from the left edge, 0.0167 across: snapped onto the edge.
    const QPoint grip2 = handleCentre(panel);
    press(grip2);
    // 300 - 290 = 10 px of 600 is under the 0.12 limit. Down the area nothing moves, so 0.5 stays
    // as it is.
    moveTo(grip2 - QPoint(290, 0));
    release(grip2 - QPoint(290, 0));
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(0, 273));
    EXPECT_EQ(stored().value("spots").toObject().value("top"), (QJsonArray{0, 0.5}));

    // A new run: a fresh store reads the file and a fresh panel goes there.
    PanelLayoutStore next(layoutFile());
    next.loadPanelLayout();
    // Declared after `next`, so the area and its panel are destroyed before the store they use.
    QWidget area;
    area.resize(800, 600);
    FloatingPanel* again = makePanel(panel_ids::top, next, &area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_EQ(again->geometry(), QRect(0, 273, 200, 54));
}

TEST_F(FloatingPanelTest, PickedUpAndReleasedWithoutMovingSavesNothing) {
    FloatingPanel* panel = makePanel(panel_ids::zoom, store_, area_.get());
    showArea();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(panel, &enter);
    press(handleCentre(panel));
    // Leaving mid-drag keeps the hover look.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel, &leave);
    EXPECT_TRUE(panel->hovered());
    EXPECT_EQ(panel->handleTargetOpacity(), 1.0);
    release(handleCentre(panel));
    EXPECT_FALSE(panel->dragging());
    // With no spot stored the panel still follows its default, mirroring included. A saved spot
    // would have pinned it.
    EXPECT_EQ(store_.panelSpot(QStringLiteral("zoom")), std::nullopt);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(panel->geometry(), QRect(600, 0, 200, 54));
}

TEST_F(FloatingPanelTest, AMoveBeforeLayoutIsIgnored) {
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    // The area already has a size here, but the panel has not been laid out, so there is no free
    // room to measure the move against.
    panel->dragPanelBy({50, 50});
    EXPECT_EQ(panel->dragPosition(), std::nullopt);
    showArea();
    panel->dragPanelBy({60, 0});
    EXPECT_EQ(panel->dragPosition(), QPointF(0.1, 0));
}

TEST_F(FloatingPanelTest, ALongPressOnTheContentMovesThePanelWithoutClicking) {
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    showArea();
    // Taken once, since `onButton` would give another point as soon as the panel moves.
    const QPoint start = onButton();

    press(start);
    timers_.advance(FloatingPanel::longPressDelay - 1ms);
    EXPECT_FALSE(panel->dragging());
    timers_.advance(1ms);
    EXPECT_TRUE(panel->dragging());
    // The pick-up takes the press away from the button, so the later release does not count as a
    // click.
    EXPECT_FALSE(button_->isDown());

    moveTo(start + QPoint(150, 0));
    EXPECT_EQ(panel->dragPosition(), QPointF(0.25, 0));
    // Each move passes only the change since the previous one.
    moveTo(start + QPoint(300, 273));
    // The second move adds 150 px across, 0.25 + 0.25 = 0.5. Passing the whole way from the start
    // again would end at 0.75.
    EXPECT_EQ(panel->dragPosition(), QPointF(0.5, 0.5));
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(300, 273));
    release(start + QPoint(300, 273));
    EXPECT_FALSE(panel->dragging());
    EXPECT_EQ(panelClicks_, 0);
    EXPECT_EQ(store_.panelSpot(QStringLiteral("top")), QPointF(0.5, 0.5));

    // A short press is an ordinary click.
    click(onButton());
    EXPECT_EQ(panelClicks_, 1);
    // The click also stopped its long-press timer, so nothing can fire afterwards and pick the
    // panel up.
    EXPECT_EQ(timers_.pending(), 0u);

    // A press that wanders off before the delay is no long press.
    press(onButton());
    moveTo(onButton() + QPoint(20, 0));
    // The 20 px move has called the long press off, yet the release is still on the button and so
    // counts as a click.
    timers_.advance(FloatingPanel::longPressDelay);
    EXPECT_FALSE(panel->dragging());
    release(onButton() + QPoint(20, 0));
    EXPECT_EQ(panelClicks_, 2);
}

TEST_F(FloatingPanelTest, ATouchLongPressAlsoPicksThePanelUp) {
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    showArea();
    // Registered once with the platform, for the whole run.
    static QPointingDevice* screen =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    const QPoint start = onButton();
    // The sequence is sent when this temporary object is destroyed at the end of the statement, so
    // the press has arrived before the clock advances.
    QTest::touchEvent(area_.get(), screen).press(0, start, area_.get());
    timers_.advance(FloatingPanel::longPressDelay);
    EXPECT_TRUE(panel->dragging());
    QTest::touchEvent(area_.get(), screen).release(0, start, area_.get());
    EXPECT_FALSE(panel->dragging());
    EXPECT_EQ(panelClicks_, 0);
}

TEST_F(FloatingPanelTest, ALockedPanelHasNoHandleAndStaysPut) {
    store_.setPanelsLocked(true);
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    showArea();
    EXPECT_FALSE(panel->handleShown());
    // A locked panel has no handle band, so its height is that of the content alone.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 200, 40));

    // Where the handle would be is now the button: pressing and dragging there moves nothing.
    const QPoint corner(191, 9);
    press(corner);
    timers_.advance(FloatingPanel::longPressDelay);
    EXPECT_FALSE(panel->dragging());
    moveTo(corner + QPoint(300, 300));
    release(corner + QPoint(300, 300));
    // The direct call is refused as well, so the lock does not rest on the hidden handle.
    panel->dragPanelBy({300, 300});
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 200, 40));
    EXPECT_TRUE(store_.spots().isEmpty());
    // Locking has already written the file, so it holds an empty object of spots. A missing entry
    // would not compare equal to one.
    EXPECT_EQ(stored().value("spots"), QJsonObject());

    // A long press without moving is an ordinary click while locked.
    press(onButton());
    timers_.advance(FloatingPanel::longPressDelay);
    release(onButton());
    EXPECT_FALSE(panel->dragging());
    EXPECT_EQ(panelClicks_, 1);

    // Unlocking brings the handle back.
    store_.setPanelsLocked(false);
    EXPECT_TRUE(panel->handleShown());
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 200, 54));
}

TEST_F(FloatingPanelTest, InputOutsideThePanelReachesTheWidgetsUnderIt) {
    FloatingPanel* panel = makePanel(panel_ids::top, store_, area_.get());
    showArea();
    ASSERT_FALSE(panel->geometry().intersects(under_->geometry()));
    click(QPoint(450, 320));
    EXPECT_EQ(underClicks_, 1);
    // The content begins at 14 and is 40 high, so y 34 is the middle of the panel's button.
    click(QPoint(100, 34));
    EXPECT_EQ(panelClicks_, 1);
    EXPECT_EQ(underClicks_, 1);

    // Moved over the lower button, the panel takes the clicks there instead.
    store_.setPanelSpot(QStringLiteral("top"), {0.6, 300.0 / 546.0});
    ASSERT_EQ(panel->geometry().topLeft(), QPoint(360, 300));
    // This point lies on both buttons: the panel's spans y 314 to 354 and the lower one 300 to
    // 340. The panel is on top and gets the click.
    click(QPoint(450, 334));
    EXPECT_EQ(panelClicks_, 2);
    EXPECT_EQ(underClicks_, 1);
}

TEST_F(FloatingPanelTest, ANewContentSizeIsPlacedAgain) {
    FloatingPanel* panel = makePanel(panel_ids::ink, store_, area_.get());
    showArea();
    ASSERT_EQ(panel->geometry(), QRect(600, 546, 200, 54));
    panel->content()->setFixedSize(300, 60);
    // The changed size reaches the panel through a posted layout request, which is delivered here
    // without running an event loop.
    QCoreApplication::sendPostedEvents();
    // The share {1, 1} is kept with the new size: 800 - 300 = 500 across, and 600 - (60 + 14) =
    // 526 down.
    EXPECT_EQ(panel->geometry(), QRect(500, 526, 300, 74));
}

}  // namespace
}  // namespace velnor
