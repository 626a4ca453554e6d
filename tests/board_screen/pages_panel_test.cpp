/*
 * Drives a PagesPanel with synthetic mouse and key input and checks that it and its
 * BoardController stay in step. Each fixture test builds a board with makePages or direct edits to
 * the page content, announces the change through a notify call, acts on the panel, then compares
 * the controller's page order and current index with what the tiles, header and buttons show. The
 * controller holds the pages; the panel is only read or clicked. Widgets removed by a change can
 * linger until deferred deletes are delivered, so tests that count children or look for a closed
 * dialog flush those first. The drop arithmetic is tested on its own, without a window.
 */
#include "board_screen/pages_panel.h"

#include "board_screen/layers_section.h"
#include "editor/board_pictures.h"

#include "base/translation.h"
#include "support/editor_fixture.h"
#include "support/run_sync.h"
#include "support/test_pictures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/modal_overlay.h"

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::stroke;

// A panel over a real controller on manual time, in a shown window.
class PagesPanelTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        // The language is set before the panel is built, since the tests compare literal Arabic
        // texts and rely on the right-to-left layout.
        uiLanguage().setValue(QStringLiteral("ar"));
        host_.resize(800, 600);
        panel_ = new PagesPanel(sharedController_, [this] { ++closes_; });
        auto* layout = new QVBoxLayout(&host_);
        // Adding the panel to the layout makes host_ its parent and owner. The centre alignment
        // lets it keep its size hint instead of being stretched over the 800 x 600 window, which
        // the size test depends on.
        layout->addWidget(panel_, 0, Qt::AlignCenter);
        host_.show();
        // A fatal failure here skips the test body. Exposure matters because isVisible() is true
        // only when the parents are shown too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        // Delivers pending deletes now, while host_ and the controller still exist, so none is
        // left over for the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pages named by the id of their one stroke, in order, the first current.
    void makePages(std::initializer_list<const char*> names, int current = 0) {
        // `current` counts from zero: makePages({"A", "B", "C", "D"}, 1) leaves B as the current
        // page. The notice on all topics afterwards is what the panel hears of the new board.
        test::makePages(controller_, names, current);
        controller_.notifyIfAlive(allTopics);
    }
    // The names are joined in page order, and a page without a stroke reads as "_". An empty page
    // after B in ABCD therefore gives "AB_CD".
    QString pages() const { return test::pageNames(controller_); }
    // Returns a list instead of one index, so that no highlight, or two at once, fails the
    // comparison as surely as the wrong one.
    QList<int> currentTiles() const {
        QList<int> current;
        for (const PageTile* tile : panel_->tiles()) {
            if (tile->isCurrent()) {
                current << tile->index();
            }
        }
        return current;
    }
    void tap(int tile) {
        // The tile is looked up on each call, because an earlier action may have changed the
        // panel's list. The index must exist: at() does not accept one out of range.
        PageTile* t = panel_->tiles().at(tile);
        QTest::mouseClick(t, Qt::LeftButton, {}, t->boxRect().center());
    }
    // Finds an overlay whether it is visible or not. One that was closed but not yet deleted would
    // still be returned, so call flushDeletes() before expecting null.
    ModalOverlay* dialog() const { return host_.findChild<ModalOverlay*>(); }
    // Searches the push buttons of the whole window, not just the dialog's, and compares the shown
    // text with the translation of the Arabic source. Null means that no button carries it.
    QPushButton* dialogButton(QStringView arabic) const {
        for (QPushButton* b : host_.findChildren<QPushButton*>()) {
            if (b->text() == translate(arabic)) {
                return b;
            }
        }
        return nullptr;
    }
    // Deferred deletes posted from the test body are not handled by a plain processEvents() call,
    // so they are sent by their event type.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Owns the panel through its layout. As a member of the derived class it is destroyed before
    // the EditorOnManualTime base, so the panel goes while the fixture's controller is still
    // there.
    QWidget host_;
    PagesPanel* panel_ = nullptr;
    int closes_ = 0;
};

// The expectations follow each click directly, with no event processing between, so the panel has
// to refresh within the controller's notification.
TEST_F(PagesPanelTest, HeaderTilesAndNewPageFollowTheController) {
    EXPECT_EQ(panel_->countLabel()->text(), u"الصفحات (1)"_qs);
    ASSERT_EQ(panel_->tiles().size(), 1);
    EXPECT_EQ(currentTiles(), QList<int>{0});
    EXPECT_FALSE(panel_->deleteButton()->isVisible()) << "a one-page board cannot delete";
    ASSERT_TRUE(panel_->newPageButton()->isVisible());

    QTest::mouseClick(panel_->newPageButton(), Qt::LeftButton);
    EXPECT_EQ(controller_.pageCount(), 2);
    EXPECT_EQ(panel_->countLabel()->text(), u"الصفحات (2)"_qs);
    ASSERT_EQ(panel_->tiles().size(), 2);
    EXPECT_EQ(currentTiles(), QList<int>{1});
    EXPECT_TRUE(panel_->deleteButton()->isVisible());

    // From page 2 of 4 the new page comes in as page 3 and is the one highlighted.
    makePages({"A", "B", "C", "D"}, 1);
    QTest::mouseClick(panel_->newPageButton(), Qt::LeftButton);
    EXPECT_EQ(pages(), u"AB_CD"_qs);
    ASSERT_EQ(panel_->tiles().size(), 5);
    EXPECT_EQ(currentTiles(), QList<int>{2});

    // Fewer pages drop tiles.
    makePages({"A"});
    // Without this, removed tiles that await deletion would still be found as children, and the
    // count two lines down would see more than the one tile in the list.
    flushDeletes();
    EXPECT_EQ(panel_->tiles().size(), 1);
    EXPECT_EQ(panel_->findChildren<PageTile*>().size(), 1);
    EXPECT_EQ(panel_->countLabel()->text(), u"الصفحات (1)"_qs);

    QTest::mouseClick(panel_->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes_, 1);
}

// Both modes hide the two editing buttons but must leave page switching alone.
TEST_F(PagesPanelTest, TappingATileSelectsItsPageInEveryMode) {
    makePages({"A", "B", "C"});
    tap(2);
    EXPECT_EQ(controller_.currentPage(), 2);
    EXPECT_EQ(currentTiles(), QList<int>{2});

    // Read-only and simple mode offer no change, but a tap still switches page.
    const struct {
        const char* name;
        bool readOnly;
        bool simple;
    } modes[] = {{"read-only", true, false}, {"simple mode", false, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        controller_.setReadOnly(mode.readOnly);
        // Both flags are written in every round, so exactly one is on: first read-only alone, then
        // simple mode alone.
        controller_.setSimpleMode(mode.simple);
        controller_.notifyIfAlive(allTopics);
        EXPECT_FALSE(panel_->deleteButton()->isVisible());
        EXPECT_FALSE(panel_->newPageButton()->isVisible());
        // Each tap is a real change. The first round goes from page index 2 to 0 and then 1, the
        // second from 1 to 0 and back to 1.
        tap(0);
        EXPECT_EQ(controller_.currentPage(), 0);
        tap(1);
        EXPECT_EQ(controller_.currentPage(), 1);
        // Clears both flags so that the next mode starts from an editable board, and so that the
        // delete button can be expected again after the loop.
        controller_.setReadOnly(false);
        controller_.setSimpleMode(false);
        controller_.notifyIfAlive(allTopics);
    }
    EXPECT_TRUE(panel_->deleteButton()->isVisible());
}

TEST(PageDropTarget, GapsAfterThePageCountOnceItIsTakenOut) {
    const struct {
        const char* name;
        // `from` is the dragged page's index and `gap` the place between tiles in the order before
        // the move: 0 is in front of the first page, 3 behind the last of three. Taking the page
        // out moves later gaps down by one, so from 0 to gap 2 lands on 1, while from 2 to gap 0
        // stays 0. The gaps on either side of a page both leave it where it is.
        int from, gap, target;
    } rows[] = {
        {"first page between pages 2 and 3", 0, 2, 1},
        {"first page after the last", 0, 3, 2},
        {"first page before itself", 0, 0, 0},
        {"first page just after itself stays", 0, 1, 0},
        {"last page to the front", 2, 0, 0},
        {"last page after itself stays", 2, 3, 2},
        {"middle page to the end", 1, 3, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pageDropTarget(row.from, row.gap), row.target);
    }
}

TEST_F(PagesPanelTest, DraggingATileMovesItsPageOnlyWhenEditable) {
    // Input goes to the native window instead of a tile, so Qt routes the press, moves and release
    // as it would for a real pointer that leaves the tile.
    QWindow* window = host_.windowHandle();
    ASSERT_NE(window, nullptr);
    auto at = [this](const QWidget* w, QPoint p) { return w->mapTo(&host_, p); };
    // The strip reads from the right in Arabic: "after tile i" is to its left.
    auto gapPoint = [&](int gap) {
        // For an inner gap the point is halfway between the centres of the tiles on both sides;
        // past the last tile it is 2 px inside that tile's left edge. The gap must be at least 1,
        // because tile gap - 1 is read. Tile geometry is relative to the strip, hence the mapping
        // from there.
        const QList<PageTile*>& tiles = panel_->tiles();
        const QWidget* strip = tiles[0]->parentWidget();
        const int y = tiles[0]->geometry().center().y();
        if (gap == tiles.size()) {
            return at(strip, QPoint(tiles.last()->geometry().left() + 2, y));
        }
        const int x =
            (tiles[gap - 1]->geometry().center().x() + tiles[gap]->geometry().center().x()) / 2;
        return at(strip, QPoint(x, y));
    };
    auto drag = [&](int tile, QPoint to) {
        PageTile* t = panel_->tiles().at(tile);
        const QPoint from = at(t, t->boxRect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // A 12 px step comes before the jump, so the tile sees the pointer move before it arrives.
        // The target was computed by the caller before the press, with all tiles at rest.
        QTest::mouseMove(window, from + QPoint(-12, 0));
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    };
    // gapPoint takes the left edge as the end of the strip, which holds only in this direction.
    ASSERT_EQ(panel_->layoutDirection(), Qt::RightToLeft);

    makePages({"A", "B", "C"});
    // From 0 to gap 2 gives target 1, so A lands between B and C and the current index goes from 0
    // to 1 with it.
    drag(0, gapPoint(2));
    EXPECT_EQ(pages(), u"BAC"_qs);
    EXPECT_EQ(controller_.currentPage(), 1) << "the current page moved with its tile";

    makePages({"A", "B", "C"}, 2);
    // From 0 to gap 3 gives target 2. C was current at index 2 and now sits at 1, so the index
    // changes though the page does not.
    drag(0, gapPoint(3));
    EXPECT_EQ(pages(), u"BCA"_qs);
    EXPECT_EQ(controller_.currentPage(), 1) << "a drag is no tap: C stays current";

    makePages({"A", "B", "C"});
    controller_.setReadOnly(true);
    controller_.notifyIfAlive(allTopics);
    // The same gesture that moved A to the end above must now have no effect.
    drag(0, gapPoint(3));
    EXPECT_EQ(pages(), u"ABC"_qs);
}

// One board serves all rows: the three refusals must leave ABC for the next row, so the row that
// really deletes has to stay last.
TEST_F(PagesPanelTest, DeleteAsksFirstAndDeletesOnlyOnYes) {
    makePages({"A", "B", "C"}, 2);
    enum class Answer { cancel, tapOutside, escape, remove };
    const struct {
        const char* name;
        Answer answer;
        const char16_t* pagesAfter;
    } rows[] = {
        {"Cancel keeps every page", Answer::cancel, u"ABC"},
        {"a tap outside keeps every page", Answer::tapOutside, u"ABC"},
        {"Escape keeps every page", Answer::escape, u"ABC"},
        {"Delete removes the current page", Answer::remove, u"AB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTest::mouseClick(panel_->deleteButton(), Qt::LeftButton);
        ModalOverlay* overlay = dialog();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(pages(), u"ABC"_qs) << "nothing is deleted before the answer";
        EXPECT_NE(overlay->findChild<QLabel*>(), nullptr);
        bool namesPage3 = false;
        for (const QLabel* text : overlay->findChildren<QLabel*>()) {
            // The text counts pages from one, so index 2 is named as 3. All labels are searched,
            // because the sentence need not be in the first one.
            namesPage3 |= text->text() == trArgs(u"ستُحذف الصفحة {0} بكل ما فيها.", 3);
        }
        EXPECT_TRUE(namesPage3);
        switch (row.answer) {
            case Answer::cancel:
                QTest::mouseClick(dialogButton(u"إلغاء"), Qt::LeftButton);
                break;
            case Answer::tapOutside:
                // (3, 3) is in the overlay's corner, away from the centre of the window.
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
                break;
            case Answer::escape:
                QTest::keyClick(overlay, Qt::Key_Escape);
                break;
            case Answer::remove:
                QTest::mouseClick(dialogButton(u"حذف"), Qt::LeftButton);
                break;
        }
        // The closed overlay must be gone before dialog() can return null.
        flushDeletes();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(pages(), QString::fromUtf16(row.pagesAfter));
    }
    EXPECT_EQ(controller_.currentPage(), 1) << "page 2 becomes current after deleting page 3";
    EXPECT_EQ(currentTiles(), QList<int>{1});
    EXPECT_EQ(panel_->countLabel()->text(), u"الصفحات (2)"_qs);
}

TEST_F(PagesPanelTest, TheQuestionNamesThePageAndAOnePageBoardIsNeverAsked) {
    // Five pages with the last one current show that the number in the question follows the
    // current page: index 4 is named as 5.
    makePages({"A", "B", "C", "D", "E"}, 4);
    QTest::mouseClick(panel_->deleteButton(), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    bool namesPage5 = false;
    for (const QLabel* text : dialog()->findChildren<QLabel*>()) {
        namesPage5 |= text->text() == trArgs(u"ستُحذف الصفحة {0} بكل ما فيها.", 5);
    }
    EXPECT_TRUE(namesPage5);
    QTest::mouseClick(dialogButton(u"حذف"), Qt::LeftButton);
    EXPECT_EQ(pages(), u"ABCD"_qs);
    EXPECT_EQ(controller_.currentPage(), 3);
    // Otherwise the overlay just answered could be mistaken for a new question below.
    flushDeletes();

    makePages({"A"});
    // Called directly because the delete button is hidden with one page. The task must finish
    // without an answer; nobody is there to press a button.
    test::runSync(panel_->confirmDeletePage());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(pages(), u"A"_qs);
}

TEST_F(PagesPanelTest, DuringAPreviewTheCurrentTileShowsTheLivePage) {
    auto ink = std::make_shared<Stroke>();
    ink->id = QStringLiteral("ink");
    ink->width = 12;
    for (int i = 0; i <= 20; ++i) {
        ink->points.append(StrokePoint{i * 10.0, i * 8.0, 1.0});
    }
    auto command = std::make_unique<AddStrokeCommand>(ink);
    // The command is applied to the page by hand and then handed to pushUndo, which takes
    // ownership of it. The history then holds two entries: the empty start and the stroke.
    command->apply(controller_.currentPageContent());
    controller_.pushUndo(std::move(command));
    controller_.notifyIfAlive(allTopics);
    ASSERT_EQ(controller_.currentHistory().size(), 2);

    auto darkPixels = [this] {
        PageTile* tile = panel_->tiles().at(0);
        // The box is cut by 3 px on each side to keep its border out of the count. A pixel is dark
        // when its grey value is below 100.
        const QImage image = tile->grab(tile->boxRect().adjusted(3, 3, -3, -3)).toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                dark += qGray(image.pixel(x, y)) < 100;
            }
        }
        return dark;
    };
    const int live = darkPixels();
    // Guards the comparison below, which two blank pictures would also pass.
    EXPECT_GT(live, 20);
    controller_.previewHistory(0);  // the empty starting point
    // Confirms that the controller itself now shows the empty page, so an unchanged tile can't be
    // explained by a preview that never started.
    ASSERT_TRUE(controller_.currentPageStrokes().isEmpty());
    EXPECT_EQ(darkPixels(), live);
}

// A miniature follows what its page shows, edits in place included, and a change on one page
// leaves the other tiles as they were.
TEST_F(PagesPanelTest, EachMiniatureFollowsItsOwnPagesElements) {
    makePages({"A", "B"});
    for (const auto& page : controller_.editorPages()) {
        // Each page gets its own shape object, so enlarging one can't change the other, but both
        // share the id "shape". A miniature remembered by element id alone would mix them up.
        auto shape = std::make_shared<ShapeElement>();
        shape->id = QStringLiteral("shape");
        shape->width = 40;
        shape->height = 30;
        page->content.elements.append(shape);
    }
    controller_.notifyPageIfAlive(BoardController::everyPage, contentTopic);
    const auto miniature = [this](int index) {
        PageTile* tile = panel_->tiles().at(index);
        return tile->grab(tile->boxRect().adjusted(3, 3, -3, -3)).toImage();
    };
    const QImage first = miniature(0);
    const QImage second = miniature(1);

    // The current page's shape grows in place, as a gesture resizes it.
    controller_.currentPageElements().at(0)->width = 400;
    controller_.notifyIfAlive(contentTopic);
    const QImage grown = miniature(0);
    EXPECT_NE(grown, first);
    EXPECT_EQ(miniature(1), second);
    // Another page's shape, taken out of its list.
    controller_.editorPages()[1]->content.elements.removeAt(0);
    // Page index 1 is announced while page 0 is current, so the panel must redraw a tile other
    // than the highlighted one.
    controller_.notifyPageIfAlive(1, contentTopic);
    EXPECT_EQ(miniature(0), grown);
    EXPECT_NE(miniature(1), second);
}

// The miniature shows the page as the board does: its paper, and a note, a table and an
// equation in their own colours, in both directions.
TEST_F(PagesPanelTest, AMiniatureShowsThePaperAndTheElementsInTheirOwnColours) {
    constexpr Argb paper = 0xFF263238;  // dark grey
    constexpr Argb note = 0xFFFFF176;
    constexpr Argb tableFill = 0xFFBBDEFB;
    constexpr Argb equationInk = 0xFFE91E63;
    auto sticky = std::make_shared<StickyNote>();
    sticky->id = QStringLiteral("note");
    sticky->text = QStringLiteral("ملاحظة");
    sticky->noteColor = note;
    sticky->width = 220;
    sticky->height = 160;
    auto table = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("1")}}, QList<double>{200}, QList<double>{160},
        QStringLiteral("table"), 260, 0, 18, false, 0, /*header=*/false, 0xFF212121, 0xFF37474F,
        1.5, Argb(tableFill));
    auto equation = std::make_shared<ImageElement>(
        QStringLiteral("eq"), 500, 0, 200, 160, QStringLiteral("eq.png"), QString(), 20, 16, false,
        0, std::nullopt, std::nullopt, QStringLiteral("x^2"));
    QImage rendered(20, 16, QImage::Format_ARGB32_Premultiplied);
    // A solid picture placed straight in the preview cache under the element's asset name spares
    // the test any decoding and gives one colour to count.
    rendered.fill(QColor::fromRgba(equationInk));
    controller_.pictures().cache().previewImages.insert(QStringLiteral("eq.png"), rendered);
    for (const ElementPtr& e : {ElementPtr(sticky), ElementPtr(table), ElementPtr(equation)}) {
        controller_.editorPages()[0]->content.elements.append(e);
    }
    controller_.setPaperColor(paper);
    controller_.notifyIfAlive(allTopics);

    const auto near = [](const QImage& image, Argb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // Eight steps of tolerance per channel allow for smoothing when the page is scaled
                // down. The table's fill has red 187, so 179 to 195 counts. Alpha is not compared.
                n += std::abs(qRed(c) - qRed(colour)) <= 8 &&
                     std::abs(qGreen(c) - qGreen(colour)) <= 8 &&
                     std::abs(qBlue(c) - qBlue(colour)) <= 8;
            }
        }
        return n;
    };
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        // Lets layout and paint events posted by the language change run before the tile is
        // grabbed.
        QCoreApplication::processEvents();
        PageTile* tile = panel_->tiles().at(0);
        const QImage image = tile->grab(tile->boxRect().adjusted(3, 3, -3, -3))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        EXPECT_GT(near(image, paper), image.width() * image.height() / 3) << "the paper";
        EXPECT_GT(near(image, note), 60) << "the note's own colour";
        EXPECT_GT(near(image, tableFill), 60) << "the table's fill";
        EXPECT_GT(near(image, equationInk), 60) << "the equation's picture";
        // With the tolerance this covers every pixel whose channels are all 247 or more, so even a
        // thin white edge around an element fails.
        EXPECT_EQ(near(image, 0xFFFFFFFF), 0) << "nothing of a white box";
        EXPECT_EQ(near(image, 0xFFE3E8F0), 0) << "no grey placeholder";
        test::keepPicture(*tile, QStringLiteral("pages-tile-") + QString::fromLatin1(language));
    }
}

TEST_F(PagesPanelTest, SizedToItsContentWithTheLayersSectionBelow) {
    const QSize hint = panel_->sizeHint();
    EXPECT_EQ(hint.width(), PagesPanel::cardWidth + 2 * PagesPanel::shadowMargin);
    EXPECT_LT(hint.height(), 300) << "a card, not a full-screen layer";
    // Holds because the fixture's layout centres the panel at its hint.
    EXPECT_EQ(panel_->size(), hint);
    ASSERT_NE(panel_->layersSlot(), nullptr);
    ASSERT_NE(panel_->layers(), nullptr);
    EXPECT_EQ(panel_->layers()->parentWidget(), panel_->layersSlot());
    EXPECT_FALSE(panel_->layers()->expanded());
    const PageTile* tile = panel_->tiles().at(0);
    // Both positions are mapped to the panel, since tile and slot have different parents: the
    // slot's top must lie below the tile's bottom edge.
    EXPECT_GT(panel_->layersSlot()->mapTo(panel_, QPoint(0, 0)).y(),
              tile->mapTo(panel_, QPoint(0, tile->height())).y());
    for (const QToolButton* button : panel_->findChildren<QToolButton*>()) {
        // Without focus on click, pressing these buttons leaves keyboard focus where it was.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(panel_->newPageButton()->focusPolicy(), Qt::NoFocus);

    uiLanguage().setValue(QStringLiteral("en"));
    // Direction and texts must change in the existing panel, without rebuilding it and without
    // waiting for the event loop.
    EXPECT_EQ(panel_->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(panel_->countLabel()->text(), u"Pages (1)"_qs);
    EXPECT_EQ(panel_->newPageButton()->toolTip(), u"New page"_qs);
}

}  // namespace
}  // namespace velnor
