/*
 * Checks the board's tool bar from its data and pure rules up to the live widget. The first tests
 * call the lookup and placement functions directly. The next group adds a layout store over a real
 * JSON file in a temporary folder, to see what pinning changes, announces and writes. The last
 * group builds a tool bar over an 800 × 600 area and drives it mostly with clicks sent through the
 * window, reading results from the shared controller, the store and the widgets. Later fixtures
 * extend earlier ones, so their set-up and tear-down have to call the base versions.
 */
#include "board_screen/tool_bar.h"
#include "board_screen/tool_list.h"

#include "base/translation.h"
#include "board_screen/drawn_groups.h"
#include "board_screen/floating_panel.h"
#include "board_screen/ink_panel.h"
#include "editor/board_controller.h"
#include "store/app_data_dir.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/test_env.h"
#include "ui/chrome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace chrome;

// Keeps the order and any duplicates of the entries, so a comparison with a literal list checks
// the sequence as well as the membership.
QStringList idsOf(std::span<const ToolEntry> entries) {
    QStringList ids;
    for (const ToolEntry& entry : entries) {
        ids.append(entry.id.toString());
    }
    return ids;
}

// ---- The tool list ----

TEST(ToolList, SevenToolsInMenuOrderAndThePenForAnythingUnknown) {
    // The order matters beyond this test: the more-tools menu lists its rows in the same sequence,
    // with the quick tools left out.
    EXPECT_EQ(idsOf(toolList()),
              QStringList({"pan", "pen", "brush", "highlighter", "eraser", "lasso", "text"}));
    const struct {
        const char16_t* id;
        BoardTool tool;
        std::optional<ToolGlyph> glyph;
    } cases[] = {
        {u"pan", BoardTool::pan, ToolGlyph::hand},
        {u"pen", BoardTool::pen, ToolGlyph::pencil},
        {u"brush", BoardTool::brush, ToolGlyph::brush},
        {u"highlighter", BoardTool::highlighter, ToolGlyph::marker},
        {u"eraser", BoardTool::eraser, ToolGlyph::wand},
        {u"lasso", BoardTool::lasso, std::nullopt},
        {u"text", BoardTool::text, ToolGlyph::letterT},
    };
    // Looks up each tool in both directions, by id and by enum value, so an entry whose id and
    // tool were paired wrongly fails on one of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        const ToolEntry& byId = toolEntryById(c.id);
        EXPECT_EQ(byId.tool, c.tool);
        EXPECT_EQ(byId.glyph, c.glyph);
        EXPECT_EQ(toolEntryForTool(c.tool).id, QStringView(c.id));
        // Every label is a key of the English table.
        EXPECT_TRUE(englishTable().contains(byId.label.toString()));
    }
    // Ids are matched exactly: a capital letter or a trailing space is enough to miss. A miss
    // yields the pen's entry, so callers get a usable tool even for an empty id.
    for (const char16_t* unknown : {u"foo", u"", u"Pan", u"pen "}) {
        EXPECT_EQ(toolEntryById(unknown).id, u"pen");
    }
}

// ---- Pure rules ----

TEST(ToolBarRules, ATapTogglesTheInkPanelOnlyOnTheSelectedInkyTool) {
    // A tap on a different tool returns that tool and a closed panel. A tap on the tool in use
    // returns no new tool and flips the panel if the tool has a card. So pen on pen with the panel
    // closed gives nothing new and open, while pen to brush with it open gives brush and closed.
    const struct {
        const char* name;
        BoardTool current;
        BoardTool tapped;
        bool open;
        // Empty means the tap leaves the current tool as it is, which is different from selecting
        // the same tool again.
        std::optional<BoardTool> newTool;
        bool openAfter;
    } cases[] = {
        {"selected pan keeps it closed", BoardTool::pan, BoardTool::pan, false, {}, false},
        {"selected pan closes an open one", BoardTool::pan, BoardTool::pan, true, {}, false},
        {"selected lasso keeps it closed", BoardTool::lasso, BoardTool::lasso, false, {}, false},
        {"selected pen opens it", BoardTool::pen, BoardTool::pen, false, {}, true},
        {"selected pen closes it", BoardTool::pen, BoardTool::pen, true, {}, false},
        {"selected eraser opens its card", BoardTool::eraser, BoardTool::eraser, false, {}, true},
        {"another tool closes it", BoardTool::pen, BoardTool::brush, true, BoardTool::brush, false},
        {"pan to pen only selects", BoardTool::pan, BoardTool::pen, false, BoardTool::pen, false},
    };
    // The function gets the whole state as arguments and returns the outcome, so these rules need
    // no widget, controller or store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QuickToolTap tap = onQuickToolTap(c.current, c.tapped, c.open);
        EXPECT_EQ(tap.newTool, c.newTool);
        EXPECT_EQ(tap.inkPanelOpen, c.openAfter);
    }
}

// The pill's place is given as fractions of the board area, with y growing downwards. The panel
// goes above when y is over 0.5 and below otherwise, so 0.51 is above and exactly 0.5 is below.
// Across, the alignment changes between 0.33 and 0.34 and again between 0.66 and 0.67, near the
// thirds.
TEST(ToolBarRules, TheInkPanelOpensAwayFromTheNearEdgeAndLinesUpByX) {
    const struct {
        QPointF pill;
        bool above;
        InkPanelAlignment alignment;
    } cases[] = {
        {{0, 1}, true, InkPanelAlignment::leftEdges},
        {{1, 0.51}, true, InkPanelAlignment::rightEdges},
        {{0.5, 0.5}, false, InkPanelAlignment::centres},
        {{0.33, 0.4}, false, InkPanelAlignment::leftEdges},
        {{0.34, 0}, false, InkPanelAlignment::centres},
        {{0.66, 0}, false, InkPanelAlignment::centres},
        {{0.67, 0}, false, InkPanelAlignment::rightEdges},
    };
    // Both answers come from the same point but are independent: y alone settles above or below,
    // and x alone settles the alignment.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pill.x() << ", " << c.pill.y());
        EXPECT_EQ(inkPanelAbovePill(c.pill), c.above);
        EXPECT_EQ(inkPanelAlignment(c.pill), c.alignment);
    }
}

// The menu starts at the button's top-left corner, or with right edges meeting when the direction
// is right to left, and is then kept 8 units inside the area. Right to left, a button at x 300 and
// 42 wide ends at 342, and 342 - 240 puts the menu at 102.
TEST(ToolBarRules, AMenuOpensOverItsButtonInsideTheArea) {
    // With this area and menu the furthest allowed corner is x = 800 - 240 - 8 = 552 and y = 600 -
    // 200 - 8 = 392, the values expected for the buttons at the right and at the bottom.
    const QRect area(0, 0, 800, 600);
    const QSize menu(240, 200);
    const struct {
        const char* name;
        QRect anchor;
        Qt::LayoutDirection direction;
        QPoint expected;
    } cases[] = {
        {"fits, left to right", {100, 100, 42, 42}, Qt::LeftToRight, {100, 100}},
        {"fits, right to left: right edges meet", {300, 100, 42, 42}, Qt::RightToLeft, {102, 100}},
        {"button at the bottom: lifted above the margin",
         {20, 540, 42, 42},
         Qt::LeftToRight,
         {20, 392}},
        {"button at the right: pulled in", {740, 100, 42, 42}, Qt::LeftToRight, {552, 100}},
        {"right to left at the left edge", {10, 100, 42, 42}, Qt::RightToLeft, {8, 100}},
        {"button at the top-left corner", {0, 0, 42, 42}, Qt::LeftToRight, {8, 8}},
    };
    // The right-to-left case at the left edge shows the lower limit at work: 10 + 42 - 240 is
    // -188, which is brought up to the margin of 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuPositionFor(c.anchor, menu, area, c.direction), c.expected);
    }
    // Larger than the room: the top-left corner stays reachable.
    EXPECT_EQ(menuPositionFor({100, 100, 42, 42}, QSize(900, 700), area, Qt::LeftToRight),
              QPoint(8, 8));
}

// ---- Over a real layout file ----

class LayoutFileTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The data folder is cached across tests in one process. It is dropped here, once the members
    // have set LOCALAPPDATA, and again afterwards so that a later test doesn't keep the path of a
    // removed folder.
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override { resetAppDataDirCache(); }

    // Names the file by product folder and file name alone; LOCALAPPDATA decides where that lies.
    // Each call makes a new object for the same file.
    static JsonSettingsFile layoutFile() {
        return JsonSettingsFile(QString::fromUtf16(productFolderName),
                                QStringLiteral("layout.json"));
    }
    // Spelled out instead of asked from the store, so the tests look at the disk on their own
    // account and would notice a file written elsewhere.
    QString layoutPath() const { return tmp_.path() + QStringLiteral("/Velnor/layout.json"); }
    // Reads the file afresh on each call. Content that isn't a JSON object gives an empty object,
    // so a list that was never written shows up as an empty array and fails the comparison.
    QJsonObject stored() const {
        return QJsonDocument::fromJson(test::readFile(layoutPath())).object();
    }

    // Has to stay above the environment variable: members are built in order of declaration and
    // the variable takes its value from this folder's path. They are undone in reverse, so the
    // variable goes before the folder is deleted.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
};

using PinRule = LayoutFileTest;

// The search runs from the right and passes over slots holding the tool in use. With pan, pen,
// brush and the brush in use, the last slot is skipped and the eraser replaces the pen. With pan,
// pen, pen and the pen in use, both right slots are skipped and the first one goes.
TEST_F(PinRule, ThePinnedToolTakesTheRightmostSlotNotInUse) {
    const struct {
        const char* name;
        QStringList quick;
        BoardTool current;
        const char* pinned;
        QStringList expected;
    } cases[] = {
        {"brush in use stays",
         {"pan", "pen", "brush"},
         BoardTool::brush,
         "eraser",
         {"pan", "eraser", "brush"}},
        {"pan in use: the last slot",
         {"pan", "pen", "brush"},
         BoardTool::pan,
         "eraser",
         {"pan", "pen", "eraser"}},
        {"tool in use not on the bar",
         {"pan", "pen", "brush"},
         BoardTool::text,
         "lasso",
         {"pan", "pen", "lasso"}},
        {"the tool in use fills the right: the first slot goes",
         {"pan", "pen", "pen"},
         BoardTool::pen,
         "text",
         {"text", "pen", "pen"}},
        {"an unknown id counts as the pen",
         {"pan", "foo", "foo"},
         BoardTool::highlighter,
         "text",
         {"pan", "foo", "text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one file, so a new store loads what the case before left there. Setting the
        // quick list straight after loading gives each case its own start.
        PanelLayoutStore store(layoutFile());
        store.loadPanelLayout();
        store.setQuickTools(c.quick);
        int notifications = 0;
        // Connected after the quick list is set, so the count covers the pin alone and not the
        // preparation.
        QObject::connect(&store, &Notifier::changed, [&] { ++notifications; });
        pinToolToQuickBar(store, c.current, QString::fromUtf8(c.pinned));
        EXPECT_EQ(store.quick(), c.expected);
        // Exactly one: a second notification would make listeners rebuild for a change they have
        // already seen.
        EXPECT_EQ(notifications, 1);
        // The file is read straight after the pin with no wait or explicit save, so a pin has to
        // reach the disk at once.
        EXPECT_EQ(stored().value("quick").toArray(), QJsonArray::fromStringList(c.expected));
    }
}

// Bytes alone can't show that nothing was written, since a rewrite could produce the same content.
// The test therefore also watches the file's modification time and the change signal.
TEST_F(PinRule, PinningAToolAlreadyOnTheBarChangesAndWritesNothing) {
    PanelLayoutStore store(layoutFile());
    store.loadPanelLayout();
    // Makes the store write its file, so there is one to watch. The quick list is left alone and
    // stays at its default of pan, pen and brush.
    store.setPanelSpot(QStringLiteral("pill"), {0.5, 0.5});
    const QByteArray before = test::readFile(layoutPath());
    const QDateTime written = QFileInfo(layoutPath()).lastModified();
    // Written again, the file would at least be newer; make an old file easy to tell.
    QFile file(layoutPath());
    // A file's time can be set only while it is open. ReadWrite keeps the content, where WriteOnly
    // would empty the file and spoil the comparison of bytes.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // One hour back is far more than the time resolution of a file system, so even an immediate
    // rewrite would show as a different time.
    const QDateTime old = written.addSecs(-3600);
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();

    int notifications = 0;
    QObject::connect(&store, &Notifier::changed, [&] { ++notifications; });
    // Covers each slot in turn, with pan both in use and pinned in the first round. Being on the
    // bar already is enough to make the pin do nothing.
    for (const char* id : {"pan", "pen", "brush"}) {
        pinToolToQuickBar(store, BoardTool::pan, QString::fromUtf8(id));
    }
    EXPECT_EQ(store.quick(), QStringList({"pan", "pen", "brush"}));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(QFileInfo(layoutPath()).lastModified(), old);
    EXPECT_EQ(test::readFile(layoutPath()), before);
}

// The first argument of quickToolIds is the simple mode. When it is set, the fixed trio of pan,
// pen and eraser is returned and the stored list is ignored but kept; otherwise the store decides.
// moreToolIds returns the full list without the given ids, in list order and not in the order of
// the bar.
TEST_F(LayoutFileTest, QuickAndMoreToolsFollowTheModeAndTheStore) {
    PanelLayoutStore store(layoutFile());
    store.loadPanelLayout();
    EXPECT_EQ(quickToolIds(false, store), QStringList({"pan", "pen", "brush"}));
    EXPECT_EQ(moreToolIds(quickToolIds(false, store)),
              QStringList({"highlighter", "eraser", "lasso", "text"}));
    store.setQuickTools({"lasso", "text", "pan"});
    EXPECT_EQ(quickToolIds(true, store), QStringList({"pan", "pen", "eraser"}));
    // Asked again after the simple-mode call, to show that the fixed trio was not put into the
    // store.
    EXPECT_EQ(quickToolIds(false, store), QStringList({"lasso", "text", "pan"}));
    EXPECT_EQ(moreToolIds(quickToolIds(false, store)),
              QStringList({"pen", "brush", "highlighter", "eraser"}));
    // An unknown id hides nothing from the menu.
    EXPECT_EQ(moreToolIds({"pan", "foo", "brush"}),
              QStringList({"pen", "highlighter", "eraser", "lasso", "text"}));

    // The pill's place: stored, else its default for the side.
    EXPECT_EQ(pillPosition(store), QPointF(0, 1));
    // Moves only the default, from the bottom-left corner to the bottom-right one. A stored spot,
    // as set next, takes precedence over the side.
    store.setPanelsRight(false);
    EXPECT_EQ(pillPosition(store), QPointF(1, 1));
    store.setPanelSpot(QStringLiteral("pill"), {0.3, 0.4});
    EXPECT_EQ(pillPosition(store), QPointF(0.3, 0.4));
}

// ---- The widget ----

// Stands for the board canvas under the tool bar: counts the presses that reach it.
class CanvasStandIn : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // Accepting the press ends its journey here; an ignored one would go on to the parent widget.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// An 800 × 600 board area with a canvas filling it, over a temporary data folder.
class ToolBarTest : public LayoutFileTest {
protected:
    // The canvas has no layout to stretch it, so the area gets its size first and the canvas then
    // copies it.
    void SetUp() override {
        LayoutFileTest::SetUp();
        area_->resize(800, 600);
        canvas_->setGeometry(area_->rect());
    }
    // Deletes the area, and with it the canvas and a tool bar still in it, while the store,
    // preferences and controller they use are alive. The language goes back to Arabic because the
    // expected texts of other tests rely on it.
    void TearDown() override {
        area_.reset();
        uiLanguage().setValue(QStringLiteral("ar"));
        LayoutFileTest::TearDown();
    }

    // The area owns the new tool bar as its parent; the member is a plain pointer to the latest
    // one. A second call leaves the first tool bar alive.
    ToolBar* makeToolBar() {
        toolBar_ = new ToolBar(sharedController_, preferences_, {}, area_.get(), store_, timers_);
        return toolBar_;
    }
    // Needed before any click, because the area has no window handle until it is shown. A failed
    // wait returns from this helper alone, and the calling test carries on.
    void showArea() {
        area_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area_.get()));
    }
    // Old buttons leave through the event loop.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    struct Look {
        std::optional<ToolGlyph> glyph;
        bool selected;
        // Lets EXPECT_EQ compare glyph and selection as one value.
        bool operator==(const Look&) const = default;
    };
    static Look lookOf(const ToolButton* button) {
        return {button->glyphPainter().glyph, button->selected()};
    }
    // In slot order, with nullopt for the lasso. Reads the buttons anew on each call, so it stays
    // right after the bar has rebuilt them.
    QList<std::optional<ToolGlyph>> quickGlyphs() const {
        QList<std::optional<ToolGlyph>> glyphs;
        for (const ToolButton* button : toolBar_->quickButtons()) {
            glyphs.append(button->glyphPainter().glyph);
        }
        return glyphs;
    }
    QWindow* window() const { return area_->windowHandle(); }
    // Sends the click to the window and not to a widget, so Qt picks the receiver by position and
    // stacking. A panel that covers too much, or a button that is covered, then shows as a wrong
    // receiver.
    void clickInArea(QPoint point) { QTest::mouseClick(window(), Qt::LeftButton, {}, point); }
    void clickButton(QWidget* button) {
        clickInArea(button->mapTo(area_.get(), button->rect().center()));
    }
    // The menu has to be open, since there is no menu object otherwise. Rows count from 0 in menu
    // order: highlighter, eraser, lasso, text on a fresh install.
    QAbstractButton* menuRow(int index) const {
        return toolBar_->moreToolsMenu()->rows().at(index);
    }

    PreferencesStore preferences_;
    // Starts unloaded; tests that need a stored list before the tool bar exists load it
    // themselves.
    PanelLayoutStore store_{layoutFile()};
    // Declared before the canvas, which is created as its child and is deleted with it.
    std::unique_ptr<QWidget> area_ = std::make_unique<QWidget>();
    CanvasStandIn* canvas_ = new CanvasStandIn(area_.get());
    ToolBar* toolBar_ = nullptr;
};

TEST_F(ToolBarTest, AFreshInstallShowsPanPenAndBrushThenTheMoreTools) {
    makeToolBar();
    showArea();
    // The test never loads the store, so the tool bar must have done it.
    EXPECT_TRUE(store_.loaded());
    using G = ToolGlyph;
    EXPECT_EQ(quickGlyphs(), (QList<std::optional<ToolGlyph>>{G::hand, G::pencil, G::brush}));
    ASSERT_NE(toolBar_->divider(), nullptr);
    EXPECT_EQ(toolBar_->divider()->size(), QSize(1, 24));
    ASSERT_NE(toolBar_->moreButton(), nullptr);
    EXPECT_EQ(lookOf(toolBar_->moreButton()), (Look{G::threeDots, false}));
    EXPECT_EQ(toolBar_->moreButton()->toolTip(), QStringLiteral("المزيد من الأدوات"));

    // The controller starts on pan: a navy disc with the glyph in amber.
    const ToolButton* pan = toolBar_->quickButtons()[0];
    EXPECT_TRUE(pan->selected());
    EXPECT_EQ(pan->discOpacity(), 1.0) << "no fade before the first showing";
    EXPECT_EQ(pan->glyphPainter().colour, QColor::fromRgba(amber));
    EXPECT_EQ(toolBar_->quickButtons()[1]->glyphPainter().colour, QColor::fromRgba(navy));
    EXPECT_FALSE(toolBar_->quickButtons()[1]->selected());

    // Left to right whatever the UI language, round 42-unit buttons that never take focus.
    QList<QWidget*> row;
    for (ToolButton* button : toolBar_->quickButtons()) {
        row.append(button);
    }
    row.append(toolBar_->divider());
    row.append(toolBar_->moreButton());
    // QRect::right() is the last column inside the box, so neighbours may touch but not overlap.
    // The check uses real positions, since the order in the list says nothing about a mirrored
    // layout.
    for (qsizetype i = 1; i < row.size(); ++i) {
        EXPECT_LT(row[i - 1]->geometry().right(), row[i]->geometry().left());
    }
    for (const ToolButton* button : toolBar_->quickButtons()) {
        EXPECT_EQ(button->size(), QSize(42, 42));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(toolBar_->moreButton()->focusPolicy(), Qt::NoFocus);

    // The pill panel at its default place, the bottom-left corner.
    ASSERT_NE(toolBar_->pillPanel(), nullptr);
    EXPECT_EQ(toolBar_->pillPanel()->panelId(), QStringLiteral("pill"));
    // Compared with 599 and not 600, because QRect::bottom() is the last row inside the 600-unit
    // area.
    EXPECT_EQ(toolBar_->pillPanel()->geometry().bottomLeft(), QPoint(0, 599));
    EXPECT_NE(toolBar_->pill()->graphicsEffect(), nullptr) << "raised by a shadow";
}

TEST_F(ToolBarTest, TooltipsAreTheTranslatedLabels) {
    makeToolBar();
    // Fetches the buttons again on each call, so the second reading holds whether a language
    // change relabels the buttons or replaces them.
    const auto tooltips = [this] {
        QStringList texts;
        for (const ToolButton* button : toolBar_->quickButtons()) {
            texts.append(button->toolTip());
        }
        texts.append(toolBar_->moreButton()->toolTip());
        return texts;
    };
    EXPECT_EQ(tooltips(), QStringList({"تحريك الشاشة", "قلم", "فرشاة", "المزيد من الأدوات"}));
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(tooltips(), QStringList({"Move canvas", "Pen", "Brush", "More tools"}));
}

TEST_F(ToolBarTest, LimitedModeShowsPanPenAndEraserWithoutMoreTools) {
    // Loads first and sets the list afterwards, giving the store a list that shares no tool with
    // the simple-mode trio. A bar that wrongly used the store would show it at once.
    store_.loadPanelLayout();
    store_.setQuickTools({"lasso", "text", "highlighter"});
    controller_.setSimpleMode(true);
    makeToolBar();
    showArea();
    using G = ToolGlyph;
    EXPECT_EQ(quickGlyphs(), (QList<std::optional<ToolGlyph>>{G::hand, G::pencil, G::wand}));
    EXPECT_EQ(toolBar_->divider(), nullptr);
    EXPECT_EQ(toolBar_->moreButton(), nullptr);
    // Counts all tool buttons in the pill, hidden ones included, so a more-tools button that was
    // merely hidden would fail here.
    EXPECT_EQ(toolBar_->pill()->findChildren<ToolButton*>().size(), 3);
    // Calls the method directly, as there is no button to click. In simple mode it must open
    // nothing.
    toolBar_->openMoreToolsMenu();
    EXPECT_EQ(toolBar_->moreToolsMenu(), nullptr);

    // Leaving simple mode brings back the stored quick list and the more-tools button.
    controller_.setSimpleMode(false);
    settle();
    EXPECT_EQ(quickGlyphs(),
              (QList<std::optional<ToolGlyph>>{std::nullopt, G::letterT, G::marker}));
    EXPECT_NE(toolBar_->moreButton(), nullptr);
    // Three quick buttons and the more-tools button. The deferred deletions had to run first, or
    // the old trio would be counted too.
    EXPECT_EQ(toolBar_->pill()->findChildren<ToolButton*>().size(), 4);
}

TEST_F(ToolBarTest, AnUnknownQuickIdShowsThePen) {
    // Written before the tool bar exists, so that loading the layout meets the unknown id in the
    // file.
    test::writeFile(layoutPath(), R"({"quick":["pan","foo","brush"]})");
    makeToolBar();
    showArea();
    const ToolButton* second = toolBar_->quickButtons()[1];
    EXPECT_EQ(second->glyphPainter().glyph, ToolGlyph::pencil);
    EXPECT_EQ(second->toolTip(), QStringLiteral("قلم"));
    // The fallback has to hold for the tap as well as for the picture: the button selects the pen,
    // and then counts itself as selected although its stored id is not the pen's.
    clickButton(toolBar_->quickButtons()[1]);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_TRUE(toolBar_->quickButtons()[1]->selected());
}

TEST_F(ToolBarTest, TapsSelectToolsAndToggleTheInkPanel) {
    store_.loadPanelLayout();
    store_.setQuickTools({"pan", "pen", "lasso"});
    makeToolBar();
    showArea();
    ToolButton* pan = toolBar_->quickButtons()[0];
    ToolButton* pen = toolBar_->quickButtons()[1];
    ToolButton* lasso = toolBar_->quickButtons()[2];
    // Asks whether the slot itself was hidden, apart from whether its parents are on screen. It is
    // checked next to inkPanelOpen() because the state and the widget could disagree.
    const auto inkShown = [this] { return !toolBar_->inkPanelSlot()->isHidden(); };

    clickButton(pan);  // already selected
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);

    clickButton(pen);  // first tap only selects
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_TRUE(pen->selected());
    EXPECT_FALSE(pan->selected());
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_FALSE(inkShown());

    clickButton(pen);
    EXPECT_TRUE(toolBar_->inkPanelOpen());
    EXPECT_TRUE(inkShown());
    clickButton(pen);
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_FALSE(inkShown());

    // Another tool closes the card but leaves open inkwell arcs open.
    clickButton(pen);
    // Opened by hand with the card already open, to tell the two apart: a tap on another quick
    // tool resets the card's state and not the inkwell's.
    toolBar_->setInkwellOpen(true);
    clickButton(lasso);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso);
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_TRUE(toolBar_->inkwellOpen());
    clickButton(lasso);
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_FALSE(inkShown());
    EXPECT_EQ(toolBar_->inkwellTimerKey(), 0);
}

// Walks through one session, where each step starts from the state the last one left: choose the
// eraser, pin the text tool, then dismiss the menu. Choosing changes the tool and leaves the bar's
// list alone; pinning does the reverse.
TEST_F(ToolBarTest, TheMoreToolsMenuSelectsAndPins) {
    makeToolBar();
    showArea();
    clickButton(toolBar_->moreButton());
    ToolBarMenu* menu = toolBar_->moreToolsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_GE(menu->width(), 220);
    EXPECT_LE(menu->width(), 260);
    EXPECT_EQ(menu->layoutDirection(), Qt::RightToLeft);
    // Inside the board area.
    const QRect areaOnScreen(area_->mapToGlobal(QPoint(0, 0)), area_->size());
    EXPECT_TRUE(areaOnScreen.contains(menu->frameGeometry()));

    const auto* heading = menu->findChild<QLabel*>(QStringLiteral("menuHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("المزيد من الأدوات"));
    auto* footnote = menu->findChild<QLabel*>(QStringLiteral("menuFootnote"));
    ASSERT_NE(footnote, nullptr);
    EXPECT_TRUE(footnote->text().contains(u"الدبوس يضيف الأداة إلى الشريط السريع بدل أداة أخرى"));
    test::expectLinePitch(*footnote, 1.5);  // when it wraps
    test::keepPicture(*menu, QStringLiteral("more_tools_menu"));

    // One row per more tool, in list order, each with its pin.
    ASSERT_EQ(menu->rows().size(), 4);
    QStringList labels;
    for (const QAbstractButton* row : menu->rows()) {
        EXPECT_EQ(row->height(), 40);
        labels.append(row->findChild<QLabel*>()->text());
        const auto* pin = row->findChild<QToolButton*>(QStringLiteral("pin"));
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->toolTip(), QStringLiteral("تثبيت في الشريط"));
        EXPECT_EQ(pin->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(labels, QStringList({"قلم تمييز", "ممحاة", "تحديد حر", "نص"}));

    // Choosing the eraser: the more-tools button shows it, selected, and its card opens.
    toolBar_->setInkwellOpen(true);
    // Half way down the 40-unit row and clear of its pin, whose click would pin the tool instead
    // of selecting it.
    QTest::mouseClick(menuRow(1), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(toolBar_->moreToolsMenu(), nullptr) << "closed with the choice";
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    EXPECT_EQ(lookOf(toolBar_->moreButton()), (Look{ToolGlyph::wand, true}));
    EXPECT_EQ(toolBar_->moreButton()->glyphPainter().colour, QColor::fromRgba(amber));
    EXPECT_FALSE(toolBar_->quickButtons()[0]->selected());
    // Differs from a first tap on a quick button, which only selects: a choice from the menu opens
    // the card at once and also closes the inkwell arcs.
    EXPECT_TRUE(toolBar_->inkPanelOpen());
    EXPECT_FALSE(toolBar_->inkwellOpen());
    EXPECT_FALSE(toolBar_->inkPanelSlot()->isHidden());
    EXPECT_EQ(store_.quick(), QStringList({"pan", "pen", "brush"})) << "choosing pins nothing";

    // The pin of "text" replaces the last slot and keeps the eraser in use. The card beside
    // the pill moved it: the column and then the panel settle through posted events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    clickButton(toolBar_->moreButton());
    ASSERT_NE(toolBar_->moreToolsMenu(), nullptr);
    // Row 3 is the text tool. The eraser in use is not on the bar, so no slot is protected and the
    // rightmost one, the brush, gives way.
    auto* pin = menuRow(3)->findChild<QToolButton*>(QStringLiteral("pin"));
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(toolBar_->moreToolsMenu(), nullptr);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    EXPECT_EQ(store_.quick(), QStringList({"pan", "pen", "text"}));
    EXPECT_EQ(stored().value("quick").toArray(), (QJsonArray{"pan", "pen", "text"}));
    settle();
    using G = ToolGlyph;
    EXPECT_EQ(quickGlyphs(), (QList<std::optional<ToolGlyph>>{G::hand, G::pencil, G::letterT}));
    EXPECT_EQ(toolBar_->pill()->findChildren<ToolButton*>().size(), 4);
    // The eraser is still off the bar after the pin, so the more-tools button goes on standing for
    // it.
    EXPECT_EQ(lookOf(toolBar_->moreButton()), (Look{ToolGlyph::wand, true}));

    // The menu now offers the brush instead of the text tool; dismissing it changes nothing.
    clickButton(toolBar_->moreButton());
    ASSERT_NE(toolBar_->moreToolsMenu(), nullptr);
    QStringList after;
    for (const QAbstractButton* row : toolBar_->moreToolsMenu()->rows()) {
        after.append(row->findChild<QLabel*>()->text());
    }
    EXPECT_EQ(after, QStringList({"فرشاة", "قلم تمييز", "ممحاة", "تحديد حر"}));
    QTest::keyClick(toolBar_->moreToolsMenu(), Qt::Key_Escape);
    EXPECT_EQ(toolBar_->moreToolsMenu(), nullptr);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    EXPECT_EQ(store_.quick(), QStringList({"pan", "pen", "text"}));
}

// Measures the real widgets against the rules tested above, for several places of the pill and for
// a card both wider and narrower than the pill.
TEST_F(ToolBarTest, TheInkPanelGoesAwayFromTheEdgeAndLinesUpWithThePill) {
    makeToolBar();
    QWidget* card = toolBar_->inkPanel();
    showArea();
    // The menu's way of selecting opens the card in one step, where a quick button would need two
    // taps.
    toolBar_->selectToolFromMenu(BoardTool::highlighter);
    ASSERT_FALSE(toolBar_->inkPanelSlot()->isHidden());

    QWidget* column = toolBar_->pill()->parentWidget();
    const auto pillBox = [this] { return toolBar_->pill()->geometry(); };
    // The card is not placed directly in the column, so its corner is mapped into the column's
    // coordinates, the ones the pill's geometry already uses.
    const auto cardBox = [card, column] {
        return QRect(card->mapTo(column, QPoint(0, 0)), card->size());
    };
    const struct {
        const char* name;
        // Empty means no spot is stored, so the pill sits at its default place.
        std::optional<QPointF> spot;
        bool above;
        InkPanelAlignment alignment;
    } cases[] = {
        {"default: bottom left", std::nullopt, true, InkPanelAlignment::leftEdges},
        {"upper half", QPointF(0.5, 0.4), false, InkPanelAlignment::centres},
        {"just over the middle", QPointF(1, 0.51), true, InkPanelAlignment::rightEdges},
        {"top right", QPointF(1, 0), false, InkPanelAlignment::rightEdges},
        {"bottom left again", QPointF(0, 1), true, InkPanelAlignment::leftEdges},
    };
    // A card wider than the pill, then a narrower one.
    for (const int width : {300, 120}) {
        card->setFixedSize(width, 80);
        // Clears the spot left by the previous width. Without this, the first case of the second
        // round would test a stored place and not the default.
        store_.resetPanelLayout();
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", card " << width);
            if (c.spot) {
                store_.setPanelSpot(QStringLiteral("pill"), *c.spot);
            }
            // The column's layout and then the panel settle through posted events.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
            if (c.above) {
                // bottom() is the last row inside a box, so 1 is added to reach its edge; the
                // other 8 is the gap between card and pill.
                EXPECT_EQ(cardBox().bottom() + 1 + 8, pillBox().top());
            } else {
                EXPECT_EQ(pillBox().bottom() + 1 + 8, cardBox().top());
            }
            switch (c.alignment) {
                case InkPanelAlignment::leftEdges:
                    EXPECT_EQ(cardBox().left(), pillBox().left());
                    break;
                case InkPanelAlignment::centres:
                    // Whole-number coordinates can't centre an odd width exactly on an even one,
                    // so a difference of one unit is allowed.
                    EXPECT_LE(std::abs(cardBox().center().x() - pillBox().center().x()), 1);
                    break;
                case InkPanelAlignment::rightEdges:
                    EXPECT_EQ(cardBox().right(), pillBox().right());
                    break;
            }
        }
    }

    // Pan and lasso have no card.
    toolBar_->selectToolFromMenu(BoardTool::lasso);
    EXPECT_FALSE(toolBar_->inkPanelOpen());
    EXPECT_TRUE(toolBar_->inkPanelSlot()->isHidden());
}

TEST_F(ToolBarTest, ClicksOutsideThePanelsReachTheCanvas) {
    makeToolBar();
    showArea();
    // Both points are far from the pill in the bottom-left corner, so a press there must pass to
    // the canvas.
    clickInArea(QPoint(400, 300));
    clickInArea(QPoint(790, 10));
    EXPECT_EQ(canvas_->presses, 2);
    clickButton(toolBar_->quickButtons()[1]);
    // Still 2: the button took the press, and it did not fall through to the canvas beneath.
    EXPECT_EQ(canvas_->presses, 2);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);

    // The tool bar's own widget never shows; a layer stacked under it is under every panel.
    EXPECT_TRUE(toolBar_->isHidden());
    auto* layer = new QWidget(area_.get());
    // The hidden tool bar serves as a marker in the stacking order. Children of a widget are kept
    // from bottom to top, so a lower index means drawn underneath.
    layer->stackUnder(toolBar_);
    const QObjectList order = area_->children();
    EXPECT_LT(order.indexOf(layer), order.indexOf(toolBar_->pillPanel()));
}

// The link from the controller to the recent colours has to last as long as at least one tool bar
// does, also when two overlap and the older one goes first.
TEST_F(ToolBarTest, PickedColoursGoToTheRecentOnesWhileAToolBarLives) {
    ToolBar* first = makeToolBar();
    controller_.applyPickedColour(0xFF112233);
    ASSERT_FALSE(preferences_.recentColors().isEmpty());
    EXPECT_EQ(preferences_.recentColors().front(), 0xFF112233u);

    // A newer tool bar keeps them coming after the older one's end.
    ToolBar* second = makeToolBar();
    // Deleted by hand, which also takes it off the area's children, so the area won't delete it
    // again.
    delete first;
    controller_.applyPickedColour(0xFF445566);
    EXPECT_EQ(preferences_.recentColors().front(), 0xFF445566u);
    delete second;
    // Copied before the pick, because the list must be unchanged as a whole and not just at its
    // front.
    const QList<Argb> before = preferences_.recentColors();
    controller_.applyPickedColour(0xFF778899);
    EXPECT_EQ(preferences_.recentColors(), before) << "no tool bar, no recent colour";
}

TEST_F(ToolBarTest, RemovingTheToolBarTakesItsPanelsAway) {
    makeToolBar();
    showArea();
    // QPointer turns null when its object is deleted, so the checks below can tell a deleted panel
    // from one that is merely hidden.
    QPointer<FloatingPanel> pill = toolBar_->pillPanel();
    clickButton(toolBar_->moreButton());
    QPointer<ToolBarMenu> menu = toolBar_->moreToolsMenu();
    ASSERT_TRUE(menu);
    delete toolBar_;
    // Straight after the deletion a panel may still exist, waiting for the event loop, but it must
    // no longer be visible. Once the deferred deletions have run it has to be gone.
    EXPECT_TRUE(!pill || pill->isHidden());
    EXPECT_TRUE(!menu || menu->isHidden());
    settle();
    EXPECT_FALSE(pill);
    EXPECT_FALSE(menu);
    clickInArea(QPoint(20, 570));  // where the pill was
    // A press at the pill's old place now reaches the canvas, so nothing invisible is left there
    // to swallow it.
    EXPECT_EQ(canvas_->presses, 1);
}

}  // namespace
}  // namespace velnor
