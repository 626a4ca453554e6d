// Editing elements from the board view and adding them from its add menu, over a real
// controller and the real dialogs, offscreen.
#include "board_screen/add_menu.h"
#include "board_screen/board_view.h"

#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/dialog_finders.h"
#include "board_screen/floating_panel.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "editor/board_canvas.h"
#include "editor/connector_tool.h"
#include "model/elements.h"
#include "render/board_tiles.h"
#include "render/element_painters.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "support/undo_kinds.h"
#include "ui/choice_chip.h"
#include "ui/modal_overlay.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// A text box, or a sticky note, as large as its text.
template <typename Text = TextElement>
std::shared_ptr<Text> textBox(const char* id, const char* text, QPointF at) {
    // The size is fitted last, because it depends on the text set above. The given point is the
    // top left corner.
    auto box = std::make_shared<Text>();
    box->id = QString::fromLatin1(id);
    box->text = QString::fromUtf8(text);
    box->x = at.x();
    box->y = at.y();
    fitTextElementSize(*box);
    return box;
}

// The column spans, left to right, in which `rect` of `image` holds dark ink.
QList<std::pair<int, int>> inkSpans(const QImage& image, QRect rect) {
    // Both ends of a span are inclusive: dark columns 5, 6, 7 and 10 give {5, 7} and {10, 10}. The
    // rectangle is first clipped to the image so that no pixel outside is read; one wholly outside
    // gives an empty list.
    QList<std::pair<int, int>> spans;
    rect &= image.rect();
    for (int x = rect.left(); x <= rect.right(); ++x) {
        bool ink = false;
        for (int y = rect.top(); y <= rect.bottom() && !ink; ++y) {
            ink = qGray(image.pixel(x, y)) < 110;
        }
        // A dark column right after the last span extends it; after a gap of even one light column
        // a new span starts.
        if (ink && !spans.isEmpty() && spans.last().second == x - 1) {
            spans.last().second = x;
        } else if (ink) {
            spans.append({x, x});
        }
    }
    return spans;
}

// Whether a drawn "1…5" has its 1 at the left: the glyph of 1 is the narrower of the two
// digits at the ends.
bool oneDrawnLeftOfFive(const QImage& image, QRect rect) {
    // "1-5" gives three spans: the 1, the dash and the 5. Fewer means that glyphs are missing or
    // touch, and then the widths of the end spans say nothing about the digits, so the test fails
    // here.
    const QList<std::pair<int, int>> spans = inkSpans(image, rect);
    if (spans.size() < 3) {
        ADD_FAILURE() << "only " << spans.size() << " glyphs drawn";
        return false;
    }
    const auto width = [](std::pair<int, int> span) { return span.second - span.first; };
    return width(spans.first()) < width(spans.last());
}

// The controller, clock and timers come from the base and move only when a test moves them. Views
// are children of window_, and the helpers search from there, so they find a dialog whichever view
// opened it.
class BoardEditingTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The window is really shown, since the helpers accept only visible labels and a child of a
    // hidden window is never visible.
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        layout_.setTimelineLayout(false);
        window_.resize(800, 600);
        window_.show();
    }
    // Dialogs still closing are finished while the controller and the window exist. The language
    // is shared by the whole process and goes back to Arabic for the next test.
    void TearDown() override {
        settle();
        uiLanguage().setValue(QStringLiteral("ar"));
    }
    void settle() { test::settleDialogs(); }

    // Several views can be made over the same controller, which the handler test relies on. The
    // viewport is set by hand to 800 by 600, so the middle of an unmoved board is (400, 300).
    // Without insertEquation the add menu has no equation row.
    BoardView* makeView(std::function<void()> insertEquation = {}) {
        BoardViewConfig config;
        config.controller = sharedController_;
        config.preferences = &preferences_;
        config.penSettings = &pen_;
        config.layout = &layout_;
        config.timers = &timers_;
        config.insertEquation = std::move(insertEquation);
        auto* view = new BoardView(std::move(config), &window_);
        view->setGeometry(window_.rect());
        view->show();
        controller_.setViewport(QSizeF(800, 600));
        return view;
    }
    // Replaces all pages with a single one, so a test can start again from known elements within
    // its own loop.
    void show(QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }
    // Two taps of the lasso at one screen point, as quickly as a double tap.
    void doubleTap(QPointF at) {
        // The controller's clock is manual, so the taps are 50 ms apart however slowly the test
        // runs. The clock stands another 50 ms on when this returns, which is why tests add a full
        // second before they tap again: otherwise the next tap could be joined to this pair.
        controller_.setTool(BoardTool::lasso);
        for (int i = 0; i < 2; ++i) {
            controller_.handlePointerDown(at, 1);
            controller_.handlePointerUp();
            clock_.advanceMicros(50'000);
        }
    }
    ModalOverlay* overlay() const { return window_.findChild<ModalOverlay*>(); }
    QPlainTextEdit* field() const { return window_.findChild<QPlainTextEdit*>(); }
    QPushButton* button(QStringView arabic) const { return test::buttonShowing(window_, arabic); }
    // Takes the Arabic source text and compares its translation, so the same call works in either
    // language. Labels that are hidden but not yet deleted do not count.
    bool showsLabel(QStringView arabic) const {
        for (QLabel* label : window_.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == translate(arabic)) {
                return true;
            }
        }
        return false;
    }
    // The text replaces whatever the field held. The dialog is settled before returning, so
    // callers can check the elements straight away.
    void answer(const QString& text) {
        ASSERT_NE(field(), nullptr);
        field()->setPlainText(text);
        ASSERT_NE(button(u"تم"), nullptr);
        button(u"تم")->click();
        settle();
    }
    // Null when there is no tool bar, when the bar has no add panel, as on a limited board, or
    // when the panel holds some other widget.
    AddButton* addButton(BoardView* view) const {
        FloatingPanel* panel = view->toolBar() ? view->toolBar()->addPanel() : nullptr;
        return panel ? qobject_cast<AddButton*>(panel->content()) : nullptr;
    }
    // Opens the add menu and chooses the row `id`.
    void choose(BoardView* view, const QString& id) {
        AddButton* add = addButton(view);
        ASSERT_NE(add, nullptr);
        add->click();
        ToolBarMenu* menu = add->menu();
        ASSERT_NE(menu, nullptr);
        const QList<AddMenuEntry> entries = addMenuEntries(view->toolBar()->actions());
        // Menu rows carry no id here, so a row is found by position: the entries are built again
        // from the tool bar's actions and must be in the same order as the rows on screen.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].id == id) {
                menu->rows().at(i)->click();
                settle();
                return;
            }
        }
        FAIL() << "no row " << id.toStdString();
    }
    std::size_t steps() { return std::size_t(controller_.undoDepth()); }

    PenSettings pen_;
    PreferencesStore preferences_;
    PanelLayoutStore layout_{
        JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_editing_test.json"))};
    // Declared last and so destroyed first: the views still in it point to the pen, preferences
    // and layout above, which must outlive them.
    QWidget window_;
};

TEST_F(BoardEditingTest, ADoubleTapOpensTheElementsDialogAndTheAnswerIsOneStep) {
    auto box = textBox("tx", "hello", QPointF(100, 100));
    auto shape = test::shapeAt("sh", QRectF(400, 100, 160, 110));
    // The table starts at (100, 300) with columns 120 wide and rows 44 high. Row 1, column 1
    // therefore covers x 220 to 340 and y 344 to 388, and the tap at (280, 366) below is its
    // centre.
    auto table = std::make_shared<TableElement>(QList<QStringList>{{"a", "b"}, {"c", "d"}},
                                                QList<double>{120, 120}, QList<double>{44, 44},
                                                QStringLiteral("tb"), 100, 300);
    show({box, shape, table});
    makeView();

    doubleTap(QRectF(box->x, box->y, box->width, box->height).center());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(showsLabel(u"تعديل النص"));
    EXPECT_EQ(field()->toPlainText(), QStringLiteral("hello"));
    answer(QStringLiteral("changed"));
    EXPECT_EQ(elementAs<TextElement>(controller_.currentPageElements()[0].get())->text,
              QStringLiteral("changed"));
    EXPECT_EQ(steps(), 1u);

    // One second separates the pairs, so the first tap on the shape is not taken as a further tap
    // on the text.
    clock_.advanceMicros(1'000'000);
    controller_.setTool(BoardTool::pan);  // the pan tool's taps edit shapes
    controller_.tapSelect(QPointF(450, 150));
    // The pan tool's double tap is two tapSelect calls 100 ms apart. The point (450, 150) is
    // inside the shape, which covers x 400 to 560 and y 100 to 210.
    clock_.advanceMicros(100'000);
    controller_.tapSelect(QPointF(450, 150));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(showsLabel(u"تعديل الشكل"));
    // The spaces around the text are there to be trimmed: the shape must hold "inside" alone.
    answer(QStringLiteral("  inside "));
    EXPECT_EQ(elementAs<ShapeElement>(controller_.currentPageElements()[1].get())->text,
              QStringLiteral("inside"));

    clock_.advanceMicros(1'000'000);
    doubleTap(QPointF(280, 366));  // inside row 1, column 1, away from the lines
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(field()->toPlainText(), QStringLiteral("d"));
    answer(QStringLiteral("D"));
    EXPECT_EQ(elementAs<TableElement>(controller_.currentPageElements()[2].get())->cells[1][1],
              QStringLiteral("D"));
    // Three dialogs answered, three undo steps: each answer is exactly one.
    EXPECT_EQ(steps(), 3u);
}

TEST_F(BoardEditingTest, EscapeInAnElementsDialogCancelsItWithTypedTextAndChangesNothing) {
    auto note = textBox<StickyNote>("nt", "ملاحظة", QPointF(100, 60));
    auto box = textBox("tx", "hello", QPointF(450, 60));
    auto shape = test::shapeAt("sh", QRectF(450, 250, 160, 110));
    auto table = std::make_shared<TableElement>(QList<QStringList>{{"a", "b"}, {"c", "d"}},
                                                QList<double>{120, 120}, QList<double>{44, 44},
                                                QStringLiteral("tb"), 100, 300);
    show({note, box, shape, table});
    makeView();
    const auto centre = [](const BoardElement& e) {
        return QRectF(e.x, e.y, e.width, e.height).center();
    };
    // Each row opens a different kind of editor, because cancelling has to work in all four. The
    // cell's point is the centre of row 1, column 1, as in the test above.
    const struct {
        const char* name;
        QPointF at;
        bool panTaps;  // shapes open from the pan tool's taps
    } rows[] = {
        {"note", centre(*note), false},
        {"text", centre(*box), false},
        {"shape", centre(*shape), true},
        {"cell", QPointF(280, 366), false},
    };
    // The list copies pointers, not elements, so comparing it later shows that the same objects
    // are on the page in the same order. Changed contents would not show there; the text checks
    // after the loop cover the note and the cell.
    const QList<ElementPtr> before = controller_.currentPageElements();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clock_.advanceMicros(1'000'000);
        if (row.panTaps) {
            controller_.setTool(BoardTool::pan);
            controller_.tapSelect(row.at);
            clock_.advanceMicros(100'000);
            controller_.tapSelect(row.at);
        } else {
            doubleTap(row.at);
        }
        ASSERT_NE(overlay(), nullptr);
        ASSERT_NE(field(), nullptr);
        field()->setFocus();
        field()->setPlainText(QStringLiteral("typed, then let go"));
        // The key goes to the focused text field, not to the dialog around it, so Escape must also
        // work from inside an editor holding unsaved text.
        QTest::keyClick(field(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(overlay(), nullptr) << "closed as its cancel closes it";
        EXPECT_EQ(static_cast<const QList<ElementPtr>&>(controller_.currentPageElements()), before)
            << "every element as it was";
        EXPECT_EQ(steps(), 0u);
    }
    EXPECT_EQ(note->text, QStringLiteral("ملاحظة"));
    EXPECT_EQ(table->cells[1][1], QStringLiteral("d"));
}

TEST_F(BoardEditingTest, ATextToolTapOnAnEmptySpotAddsATextBoxThere) {
    show({});
    makeView();
    controller_.setTool(BoardTool::text);
    // A single tap is enough here, unlike the double tap that edits an existing element.
    controller_.handlePointerDown(QPointF(300, 200), 1);
    controller_.handlePointerUp();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(showsLabel(u"إضافة نص"));
    EXPECT_EQ(field()->toPlainText(), QString());
    answer(QStringLiteral("new"));
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    const BoardElement& added = *controller_.currentPageElements()[0];
    EXPECT_EQ(QPointF(added.x, added.y), QPointF(300, 200));
    // The new text is also left focused, so the id has to match the element that was just added.
    EXPECT_EQ(controller_.paint().focusedElementId, added.id);
}

// The board paints by kind (pictures, connectors, shapes, ink, text and notes, tables), so an
// arrange entry whose move passes only other kinds is disabled and says why.
TEST_F(BoardEditingTest, ArrangeEntriesAreEnabledOnlyWhereTheyChangeWhatIsDrawn) {
    // The fills are opaque, so the pixel where the shapes overlap has exactly the colour of the
    // upper one.
    const auto filled = [](const char* id, QRectF box, Argb fill) {
        auto shape = test::shapeAt(id, box);
        shape->fill = fill;
        return shape;
    };
    // Two overlapping shapes with a note between them in the list.
    const auto page = [&] {
        auto note = std::make_shared<StickyNote>();
        note->id = QStringLiteral("nt");
        note->text = QStringLiteral("ملاحظة");
        note->x = 300;
        note->y = 300;
        fitTextElementSize(*note);
        // Blue covers 100 to 250 and red 200 to 350 on both axes, so they overlap from 200 to 250
        // with the middle at (225, 225). Red is last in the list and so on top. The note starts at
        // (300, 300), clear of that pixel.
        show({filled("blue", QRectF(100, 100, 150, 150), 0xFF0000FF), note,
              filled("red", QRectF(200, 200, 150, 150), 0xFFFF0000)});
    };
    BoardView* view = nullptr;
    controller_.setTool(BoardTool::lasso);
    const QString kinds = translate(
        u"كل نوع يُرسم في طبقته: الصور ثم الموصلات ثم الأشكال ثم الحبر ثم النصوص والملاحظات ثم "
        u"الجداول، فلا يتخطى العنصر نوعًا آخر");
    const QString inFront = translate(u"المحدد في المقدمة بالفعل");
    const QString atBack = translate(u"المحدد في الخلف بالفعل");
    // Selects the element, clicks the visible arrange button of the selection toolbar and returns
    // its menu. The last child menu is taken, as the newest one. Null means that there was no such
    // button or that it opened nothing, and the caller asserts on it.
    const auto menuFor = [&](const char* id) -> QMenu* {
        controller_.setSelection({}, {QString::fromLatin1(id)});
        QAbstractButton* arrange = nullptr;
        for (QAbstractButton* b : view->selectionToolbar()->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text() == translate(u"ترتيب")) {
                arrange = b;
            }
        }
        if (!arrange) {
            return nullptr;
        }
        QTest::mouseClick(arrange, Qt::LeftButton);
        QList<QMenu*> menus = arrange->findChildren<QMenu*>();
        return menus.isEmpty() ? nullptr : menus.last();
    };
    // The colour at the middle of where the two shapes overlap, once the tiles are drawn.
    const auto overlapShows = [&] {
        // The first grab makes the canvas ask for its tiles; only the grab after the wait shows
        // them all.
        view->canvas()->grab();
        view->canvas()->tiles().waitForTiles();
        return QColor(view->canvas()->grab().toImage().pixel(225, 225));
    };
    struct Row {
        const char* name;
        const char* selected;
        // Why each of front, one forward, one backward, back is disabled; empty: enabled.
        QStringList whyNot;
        int chosen;  // the enabled entry then taken
        QColor overlapAfter;
    };
    // Red is already the top shape, so front and forward have nothing to pass, and one step back
    // passes only the note; going fully back takes it under blue. For blue it is the mirror image:
    // only the front entry changes the picture. Either move leaves blue on top.
    const Row rows[] = {
        {"the top shape passes only the note going back",
         "red",
         {inFront, inFront, kinds, QString()},
         3,
         QColor(Qt::blue)},
        {"one step forward passes only the note",
         "blue",
         {QString(), kinds, atBack, atBack},
         0,
         QColor(Qt::blue)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row moved a shape, so the page is built again. The old view goes before the
        // new one is made, so that only one selection toolbar exists.
        page();
        delete view;
        view = makeView();
        // Red must be on top before the move; otherwise blue afterwards would prove nothing.
        ASSERT_EQ(overlapShows(), QColor(Qt::red));
        QMenu* menu = menuFor(row.selected);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 4);
        EXPECT_TRUE(menu->toolTipsVisible());
        for (int i = 0; i < 4; ++i) {
            QAction* action = menu->actions()[i];
            SCOPED_TRACE(action->text().toStdString());
            // An entry is enabled exactly when its row gives no reason against it, and a disabled
            // one must show that reason as its tooltip.
            EXPECT_EQ(action->isEnabled(), row.whyNot[i].isEmpty());
            if (!row.whyNot[i].isEmpty()) {
                EXPECT_EQ(action->toolTip(), row.whyNot[i]);
            }
        }
        menu->actions()[row.chosen]->trigger();
        menu->close();
        EXPECT_EQ(overlapShows(), row.overlapAfter);
    }
}

// A note's text is drawn with the paragraph direction its editor shows it in, in both
// languages: the digits of a text without letters keep the editor's order.
TEST_F(BoardEditingTest, ANoteIsDrawnInTheDirectionItsEditorShows) {
    struct Row {
        const char* name;
        const char* language;
        const char* text;
        bool oneAtLeft;
    };
    // A hyphen directly between two digits joins them into one number run, which stays left to
    // right even in a right-to-left paragraph. With spaces the two numbers are separate, so a
    // right-to-left paragraph puts the 1 at the right. Only the spaced text can therefore tell the
    // directions apart.
    const Row rows[] = {
        {"a range, Arabic", "ar", "1-5", true},
        {"a range, English", "en", "1-5", true},
        {"spaced numbers read right to left in Arabic", "ar", "1 - 5", false},
        {"spaced numbers in English", "en", "1 - 5", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the note is measured and the view is built, so both work in the row's
        // language.
        uiLanguage().setValue(QString::fromLatin1(row.language));
        auto note = std::make_shared<StickyNote>();
        note->id = QStringLiteral("nt");
        note->text = QString::fromLatin1(row.text);
        note->x = 100;
        note->y = 100;
        fitTextElementSize(*note);
        show({note});
        BoardView* view = makeView();
        view->canvas()->grab();
        view->canvas()->tiles().waitForTiles();
        // The board is pictured before the editor opens, so what is measured is the note as it is
        // normally drawn.
        const QImage board = view->canvas()->grab().toImage();
        // The text's line, inside the note's padding.
        EXPECT_EQ(oneDrawnLeftOfFive(board, QRect(110, 110, 200, 40)), row.oneAtLeft);

        doubleTap(QPointF(150, 150));
        ASSERT_NE(field(), nullptr);
        // The pixels have shown how the board orders the digits; this ties the editor's paragraph
        // direction to the painter that drew them.
        EXPECT_EQ(field()->document()->defaultTextOption().textDirection(),
                  stickyTextPainter(*note)->direction())
            << "the editor lays it out as the board";
        // Cancelled, so the note is not edited, and settled before the view that opened the dialog
        // is deleted.
        ASSERT_NE(button(u"إلغاء"), nullptr);
        button(u"إلغاء")->click();
        settle();
        delete view;
        clock_.advanceMicros(1'000'000);
    }
}

// The text tool's click is where a new text starts: its left edge for left-to-right text,
// its right edge for right-to-left text, whatever the UI language.
TEST_F(BoardEditingTest, ANewTextBoxStartsAtTheClickInItsOwnDirection) {
    struct Row {
        const char* name;
        const char* language;
        const char* text;
        bool rightToLeft;
    };
    // Letters decide the direction, so Arabic and English text are each tried under the opposite
    // language. Digits have no direction of their own to decide it, so they follow the language of
    // the interface.
    const Row rows[] = {
        {"Arabic text, Arabic UI", "ar", "مرحبا بكم", true},
        {"Arabic text, English UI", "en", "مرحبا بكم", true},
        {"English text, Arabic UI", "ar", "hello", false},
        {"digits only take the Arabic UI's direction", "ar", "123", true},
        {"digits only, English UI", "en", "123", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uiLanguage().setValue(QString::fromLatin1(row.language));
        // The text added by the previous row is cleared, so the size check below can expect
        // exactly one element.
        show({});
        BoardView* view = makeView();
        controller_.setTool(BoardTool::text);
        controller_.handlePointerDown(QPointF(300, 200), 1);
        controller_.handlePointerUp();
        answer(QString::fromUtf8(row.text));
        ASSERT_EQ(controller_.currentPageElements().size(), 1);
        const BoardElement& added = *controller_.currentPageElements()[0];
        // The click is at x = 300. Right-to-left text must end there, so x plus width is 300;
        // left-to-right text must begin there, so x itself is 300. The top is at the click's y
        // either way.
        EXPECT_DOUBLE_EQ(row.rightToLeft ? added.x + added.width : added.x, 300);
        EXPECT_EQ(added.y, 200);

        controller_.setTool(BoardTool::pan);  // no edit frame around the text
        view->canvas()->grab();
        view->canvas()->tiles().waitForTiles();
        // The strip is as wide as the canvas and 40 pixels high from the click down, so text drawn
        // on the wrong side of the click would be found too.
        const QList<std::pair<int, int>> ink =
            inkSpans(view->canvas()->grab().toImage(), QRect(0, 200, 800, 40));
        ASSERT_FALSE(ink.isEmpty());
        if (row.rightToLeft) {
            // The element's edge is exact but its glyphs are not: the ink may pass the click by
            // one pixel, and must come within ten pixels of it on the inner side.
            EXPECT_LE(ink.last().second, 301);
            EXPECT_GE(ink.last().second, 290);
        } else {
            EXPECT_GE(ink.first().first, 299);
            EXPECT_LE(ink.first().first, 310);
        }
        delete view;
        clock_.advanceMicros(1'000'000);
    }
}

TEST_F(BoardEditingTest, AnElementGoneOrABoardMadeReadOnlyWhileItsDialogIsOpenTakesNoAnswer) {
    show({});
    makeView();
    {
        SCOPED_TRACE("removed by undo");
        // The element is put on the page by hand and its command pushed separately, so a single
        // undo takes it away while its dialog is open.
        auto box = textBox("tx", "hello", QPointF(100, 100));
        controller_.currentPageElements().append(box);
        controller_.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{box}));
        doubleTap(QRectF(box->x, box->y, box->width, box->height).center());
        ASSERT_NE(overlay(), nullptr);
        // The test's own reference has to go too; otherwise the element would stay alive and a
        // dialog still holding a bare pointer to it would go unnoticed.
        box.reset();
        controller_.undo();  // the page held the last reference: the element is freed
        ASSERT_TRUE(controller_.currentPageElements().isEmpty());
        // The late answer must neither bring the element back nor push a step, so both the page
        // and the undo history are checked.
        answer(QStringLiteral("late"));
        EXPECT_TRUE(controller_.currentPageElements().isEmpty());
        EXPECT_FALSE(controller_.canUndo());
    }
    {
        SCOPED_TRACE("presentation started");
        clock_.advanceMicros(1'000'000);
        auto box = textBox("tx", "hello", QPointF(100, 100));
        show({box});
        doubleTap(QRectF(box->x, box->y, box->width, box->height).center());
        ASSERT_NE(overlay(), nullptr);
        // The board turns read-only after the dialog has opened, so the check has to be made when
        // the answer arrives and not only when the dialog opens.
        controller_.setReadOnly(true);
        answer(QString());
        EXPECT_EQ(controller_.currentPageElements().size(), 1) << "not deleted";
        EXPECT_FALSE(controller_.canUndo());
        // Read-only, the handlers open nothing.
        controller_.onEditText()(nullptr, QPointF(10, 10));
        EXPECT_EQ(overlay(), nullptr);
        controller_.setReadOnly(false);
    }
}

TEST_F(BoardEditingTest, AViewRegistersTheHandlersAndRemovesOnlyItsOwn) {
    BoardView* first = makeView();
    EXPECT_TRUE(controller_.onEditText() && controller_.onEditShape() &&
                controller_.onEditTableCell());
    // The handlers stay registered while the view is hidden, so the view itself has to refuse the
    // call.
    first->hide();
    controller_.onEditText()(nullptr, QPointF(10, 10));
    EXPECT_EQ(overlay(), nullptr) << "a hidden view opens nothing";
    BoardView* second = makeView();
    // The second view has replaced the first one's handlers in the shared controller. Deleting the
    // first must not clear them, although it once registered handlers of its own.
    delete first;
    EXPECT_TRUE(controller_.onEditText() && controller_.onEditShape() &&
                controller_.onEditTableCell())
        << "the newer view's handlers stay";
    // With the first view gone, a dialog can only come from the second, so this shows whose
    // handlers are left and not just that some are.
    controller_.onEditText()(nullptr, QPointF(10, 10));
    EXPECT_NE(overlay(), nullptr);
    button(u"إلغاء")->click();
    delete second;
    // The last view takes its handlers with it, so the controller is not left calling into a
    // deleted view.
    EXPECT_FALSE(controller_.onEditText());
    EXPECT_FALSE(controller_.onEditShape());
    EXPECT_FALSE(controller_.onEditTableCell());
}

TEST_F(BoardEditingTest, TheAddMenuOffersOnlyLiveRowsInItsOrder) {
    BoardView* view = makeView();
    AddButton* add = addButton(view);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), translate(u"أضف إلى السبورة"));
    add->click();
    ToolBarMenu* menu = add->menu();
    ASSERT_NE(menu, nullptr);
    QStringList ids;
    // The entries are rebuilt from the same actions as the open menu, and the row count below
    // confirms that the menu shows as many.
    for (const AddMenuEntry& entry : addMenuEntries(view->toolBar()->actions())) {
        ids << entry.id;
    }
    // No picture import, equation or recordings handed in: those rows are not offered.
    EXPECT_EQ(ids, (QStringList{"sticky", "table", "shapes", "connector"}));
    ASSERT_EQ(menu->rows().size(), 4);
    EXPECT_EQ(menu->rows().at(0)->height(), 42);
    EXPECT_GE(menu->width(), 210);
    EXPECT_EQ(menu->rowHeightUnits(), 42);

    // Dismissed, it does nothing.
    const std::size_t before = steps();
    menu->close();
    settle();
    EXPECT_EQ(add->menu(), nullptr);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(controller_.connectorMode());

    // Read-only takes the button away, and its open menu with it.
    add->click();
    // Held weakly, because going read-only may delete the menu or only hide it; the check below
    // accepts either.
    QPointer<ToolBarMenu> open = add->menu();
    ASSERT_TRUE(open);
    controller_.setReadOnly(true);
    settle();
    EXPECT_TRUE(!open || !open->isVisible());
    controller_.setReadOnly(false);

    // The more-tools menu keeps its own rows.
    view->toolBar()->openMoreToolsMenu();
    // The two menus share a type but not their measures: rows are 42 high in the add menu and 40
    // here, so a change to one must not alter the other.
    ASSERT_NE(view->toolBar()->moreToolsMenu(), nullptr);
    EXPECT_EQ(view->toolBar()->moreToolsMenu()->rowHeightUnits(), 40);
    EXPECT_GE(view->toolBar()->moreToolsMenu()->width(), 220);
    view->toolBar()->moreToolsMenu()->close();
    delete view;

    // With an equation action and every action handed in, all rows in the Part's order.
    ToolBarActions all;
    // An entry is offered when its action is set, so doing nothing is enough. No action is run
    // here; only the list and its order are checked.
    for (std::function<void()>* action : {&all.importFile, &all.equation, &all.stickyNote,
                                          &all.table, &all.shape, &all.connector, &all.audio}) {
        *action = [] {};
    }
    ids.clear();
    for (const AddMenuEntry& entry : addMenuEntries(all)) {
        ids << entry.id;
    }
    EXPECT_EQ(
        ids, (QStringList{"image", "equation", "sticky", "table", "shapes", "connector", "audio"}));
    int equations = 0;
    // This one goes through the view: the callback given to makeView must make the equation row
    // appear, and choosing the row must call it exactly once.
    BoardView* withEquation = makeView([&equations] { ++equations; });
    choose(withEquation, QStringLiteral("equation"));
    EXPECT_EQ(equations, 1);
}

TEST_F(BoardEditingTest, TheAddMenusNoteAndTableLandAtTheMiddleOfTheView) {
    show({});
    BoardView* view = makeView();
    choose(view, QStringLiteral("sticky"));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(showsLabel(u"إضافة ملاحظة لاصقة"));
    // Confirmed with spaces only, so the dialog is answered, not cancelled, and still adds
    // nothing.
    answer(QStringLiteral("   "));
    EXPECT_TRUE(controller_.currentPageElements().isEmpty()) << "spaces add nothing";

    choose(view, QStringLiteral("sticky"));
    button(u"إلغاء")->click();
    settle();
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());

    choose(view, QStringLiteral("sticky"));
    answer(QStringLiteral("short"));
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    const auto* note = elementAs<StickyNote>(controller_.currentPageElements()[0].get());
    ASSERT_NE(note, nullptr);
    // The middle of the view is (400, 300) and the note is 220 by 176, so its corner is at 400 -
    // 110 = 290 and 300 - 88 = 212.
    EXPECT_EQ(QRectF(note->x, note->y, note->width, note->height), QRectF(290, 212, 220, 176));
    EXPECT_EQ(note->noteColor, 0xFFFFF176u);
    EXPECT_EQ(controller_.paint().focusedElementId, note->id);
    // One undo removes the note again and leaves the page empty for the table.
    controller_.undo();
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());

    choose(view, QStringLiteral("table"));
    ASSERT_NE(overlay(), nullptr);
    button(u"إضافة")->click();
    settle();
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    const BoardElement& table = *controller_.currentPageElements()[0];
    // The same middle with a table of 360 by 132: 400 - 180 = 220 and 300 - 66 = 234.
    EXPECT_EQ(QRectF(table.x, table.y, table.width, table.height), QRectF(220, 234, 360, 132));
    // The table is selected after it is added, while the note above was focused.
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{table.id});

    // Before layout: around (200, 200).
    controller_.setViewport(QSizeF(0, 0));
    // Detached, since it cannot finish until the dialog is answered and the click that answers it
    // comes next. With an empty viewport there is no middle to use, so the table is centred on a
    // fixed point.
    detach(view->insertTableFromDialog());
    button(u"إضافة")->click();
    settle();
    // The table added before is still on the page, so the new one is the last element, not the
    // only one.
    const BoardElement& early = *controller_.currentPageElements().last();
    EXPECT_EQ(QRectF(early.x, early.y, early.width, early.height).center(), QPointF(200, 200));
}

TEST_F(BoardEditingTest, TheConnectorRowStartsConnectorMode) {
    BoardView* view = makeView();
    controller_.setTool(BoardTool::eraser);
    choose(view, QStringLiteral("connector"));
    EXPECT_TRUE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    // The eraser cannot draw a connector, so the mode switches to the pen and remembers the eraser
    // as the tool in use before.
    EXPECT_EQ(controller_.connector().toolBeforeConnector, BoardTool::eraser);
    controller_.cancelConnectorMode();

    // The highlighter is kept as it is, so there is no tool to remember and the field must be
    // empty, not left at the eraser from the first half.
    controller_.setTool(BoardTool::highlighter);
    choose(view, QStringLiteral("connector"));
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::highlighter);
    EXPECT_FALSE(controller_.connector().toolBeforeConnector);
}

TEST_F(BoardEditingTest, ALimitedBoardHasNoAddButtonAndClicksBesideItDraw) {
    // Set before the view is made, so the view is built for a limited board from the start.
    controller_.setSimpleMode(true);
    BoardView* limited = makeView();
    ASSERT_NE(limited->toolBar(), nullptr);
    EXPECT_EQ(limited->toolBar()->addPanel(), nullptr);
    delete limited;
    settle();

    controller_.setSimpleMode(false);
    BoardView* view = makeView();
    FloatingPanel* panel = view->toolBar()->addPanel();
    ASSERT_NE(panel, nullptr);
    // The panel's geometry is read only after pending work is done, because the point to click is
    // worked out from it.
    settle();
    const QRect box = panel->geometry();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LT(box.width(), 120) << "the panel is only as big as the button";
    // 30 pixels to the right of the panel at the height of its middle: a panel stretched wider
    // than its button would cover this point and take the press away from the canvas.
    const QPoint beside(box.right() + 30, box.center().y());
    ASSERT_EQ(view->childAt(beside), view->canvas());
    controller_.setTool(BoardTool::pen);
    // The point was worked out in the view's coordinates, while the mouse events go straight to
    // the canvas and need its own.
    const QPoint at = view->canvas()->mapFrom(view, beside);
    QTest::mousePress(view->canvas(), Qt::LeftButton, {}, at);
    QTest::mouseMove(view->canvas(), at + QPoint(30, 20));
    QTest::mouseRelease(view->canvas(), Qt::LeftButton, {}, at + QPoint(60, 40));
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
}

}  // namespace
}  // namespace velnor
