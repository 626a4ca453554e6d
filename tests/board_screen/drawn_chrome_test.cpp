// What the board screen's page chip, menu, background sheet and pages panel draw, with the
// application's own font and direction, in Arabic and in English.
#include "board_screen/themed_board_fixture.h"

#include "board_screen/dialog_finders.h"
#include "board_screen/layers_section.h"
#include "board_screen/pages_panel.h"
#include "support/test_pictures.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTextOption>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace velnor {
namespace {

// Dark enough to be text or an icon on the light chrome.
bool dark(QRgb pixel) {
    // qGray weighs the three colour channels and leaves alpha out. The navy of the reference text,
    // 20, 33 and 61, comes to 32 and counts; white is 255 and does not.
    return qGray(pixel) < 160;
}

// The same limit of 160 as `dark`, applied both to the grabbed chip and to the reference texts, so
// their profiles can be compared.
std::vector<int> inkProfile(const QImage& image) {
    return test::inkProfile(image, 160);
}

using test::profileDistance;

// `text` in the widget's font, navy on white, left to right.
QImage textDrawnLeftToRight(const QWidget& widget, const QString& text) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A painter on an image does not know the widget's font. Without this line the glyph widths
    // would differ and the profile comparison would mean nothing.
    painter.setFont(widget.font());
    painter.setPen(QColor::fromRgba(0xFF14213D));
    QTextOption option(Qt::AlignCenter);
    // Fixes the paragraph direction, so the reference does not follow the application's. In a
    // right-to-left paragraph the two numbers around the slash can change sides, which is the very
    // effect being looked for.
    option.setTextDirection(Qt::LeftToRight);
    painter.drawText(QRectF(image.rect()), text, option);
    return image;
}

class DrawnChromeTest : public ThemedBoardScreenTest {};

// The chip's text() keeps its logical order even when the drawing swaps the numbers, so the text
// alone proves nothing. The drawn chip is compared with two references, one in the right order and
// one swapped, and must be nearer to the first.
TEST_F(DrawnChromeTest, ThePageChipReadsLeftToRightInBothLanguages) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        BoardScreen* screen = open(named("b_drawn_chip", language));
        BoardController& controller = screen->controller();
        controller.addPageAfterCurrent();
        controller.addPageAfterCurrent();
        // Puts the first page in front whichever page the two additions left current, so the chip
        // has to say 1 / 3.
        controller.selectPage(0);
        pump();
        QToolButton* chip = screen->topBar()->pageChip();
        ASSERT_TRUE(chip->isVisible());
        ASSERT_EQ(chip->text(), QStringLiteral("1 / 3"));

        const std::vector<int> shown = inkProfile(test::drawnImage(*chip));
        const std::vector<int> forwards =
            inkProfile(textDrawnLeftToRight(*chip, QStringLiteral("1 / 3")));
        const std::vector<int> backwards =
            inkProfile(textDrawnLeftToRight(*chip, QStringLiteral("3 / 1")));
        // Without ink there would be no profile to compare and the distances below would say
        // nothing.
        ASSERT_FALSE(shown.empty());
        // A relative comparison: small differences in smoothing or colour between the widget and
        // the reference touch both distances alike, so no absolute limit is needed.
        EXPECT_LT(profileDistance(shown, forwards), profileDistance(shown, backwards))
            << "the chip shows 3 / 1";
        EXPECT_NEAR(double(shown.size()), double(forwards.size()), 2);
        test::keepPicture(*screen->topBar(), named("top_bar", language));
        closeBoard();
    }
}

// Finds the ink of the drawn label and holds it against what the font says the text needs. Ink on
// the last row or an outermost column counts as cut; ink that is too low in height means that the
// lower parts of the letters are missing.
TEST_F(DrawnChromeTest, PaperLabelsAreDrawnWholeWithTheirDescenders) {
    // The colour leads to the swatch through its object name, and the Arabic label is the key for
    // the text in the current language.
    const struct {
        Argb colour;
        const char16_t* label;
    } papers[] = {
        {0xFFFFFFFF, u"أبيض"},
        {0xFFFFF8E1, u"كريمي"},
        {0xFF263238, u"رمادي داكن"},
        {0xFF000000, u"أسود"},
    };
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        BoardScreen* screen = open(QStringLiteral("b_drawn_paper"));
        screen->boardMenuAction(QStringLiteral("background"));
        ModalOverlay* sheet = shownDialog();
        ASSERT_NE(sheet, nullptr);
        pump();
        for (const auto& paper : papers) {
            const QString text = translate(paper.label);
            SCOPED_TRACE(text.toStdString());
            // The name ends in eight lower-case hex digits, padded with zeros: 0xFFFFF8E1 gives
            // paper-fffff8e1.
            auto* swatch = sheet->findChild<QWidget*>(
                QStringLiteral("paper-%1").arg(paper.colour, 8, 16, QLatin1Char('0')));
            ASSERT_NE(swatch, nullptr);
            const QImage image = test::drawnImage(*swatch);
            // Under the 40 px circle; beside it is the sheet's own background.
            const QRect labelArea(0, 42, image.width(), image.height() - 42);
            // The background is read from the picture, at the left edge halfway down the circle,
            // so the check does not depend on the sheet's colour.
            const QRect ink = test::inkBounds(image, image.pixelColor(0, 20), labelArea);
            ASSERT_FALSE(ink.isNull());
            EXPECT_LT(ink.bottom(), image.height() - 1) << "cut at the bottom";
            EXPECT_GT(ink.left(), 0) << "cut at the side";
            EXPECT_LT(ink.right(), image.width() - 1) << "cut at the side";
            QFont font = swatch->font();
            font.setPointSize(12);
            // The tight rectangle covers the glyphs of this very text, not the full line height,
            // and so is comparable with the ink found. Two rows of difference are let pass.
            const QRect whole = QFontMetrics(font).tightBoundingRect(text);
            EXPECT_GE(ink.height(), whole.height() - 2) << "the descenders are drawn";
        }
        test::keepPicture(*sheet->panel(), named("background_sheet", language));
        // Run before and after closing the board, so that deletions put off by either the sheet or
        // the board are done before the next language opens the same board and looks for its
        // dialog.
        test::settleDialogs();
        closeBoard();
        test::settleDialogs();
    }
}

TEST_F(DrawnChromeTest, PageNumbersUnderTheTilesAreDrawnWhole) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        BoardScreen* screen = open(named("b_drawn_tiles", language));
        screen->controller().addPageAfterCurrent();
        screen->controller().addPageAfterCurrent();
        screen->togglePagesPanel();
        pump();
        ASSERT_NE(screen->pagesPanel(), nullptr);
        auto* panel = screen->pagesPanel()->findChild<PagesPanel*>();
        ASSERT_NE(panel, nullptr);
        const QImage image = test::drawnImage(*panel);
        ASSERT_EQ(panel->tiles().size(), 3);
        for (const PageTile* tile : panel->tiles()) {
            SCOPED_TRACE(tile->index());
            // What of the tile's number row the strip lets show.
            const QWidget* viewport = tile->parentWidget()->parentWidget();
            const QRect shown(viewport->mapTo(panel, QPoint(0, 0)), viewport->size());
            const QRect tileArea(tile->mapTo(panel, QPoint(0, 0)), tile->size());
            // Starts one row below the tile's box and keeps just the part inside the viewport. A
            // number pushed out of view therefore counts as missing ink, even though the tile
            // itself has room for it.
            const QRect numberArea =
                tileArea.adjusted(0, PageTile::boxHeight + 1, 0, 0).intersected(shown);
            const QRect ink = test::inkBounds(image, Qt::white, numberArea);
            ASSERT_FALSE(ink.isNull());
            EXPECT_LT(ink.bottom(), numberArea.bottom()) << "cut at the bottom";
            QFont font = tile->font();
            // These two settings must match how a tile paints its number, bold for the current
            // page, or the expected height is that of another font.
            font.setPixelSize(11);
            font.setWeight(tile->isCurrent() ? QFont::Bold : QFont::Normal);
            const QRect whole =
                QFontMetrics(font).tightBoundingRect(QString::number(tile->index() + 1));
            // The number shown is the index plus one, and its ink may be one row lower than the
            // font's own measure.
            EXPECT_GE(ink.height(), whole.height() - 1);
        }
        test::keepPicture(*panel, named("pages_panel", language));
        closeBoard();
    }
}

// In a short window the panel with its layers section open must stay inside its card and off the
// zoom bar. Rectangles are mapped to the window before they are compared, since they come from
// widgets with different parents.
TEST_F(DrawnChromeTest, TheOpenLayersSectionIsDrawnWholeAndLeavesTheZoomBarClear) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        window_.resize(1024, 600);
        BoardScreen* screen = open(named("b_drawn_layers", language));
        // Taken before the panel opens: the zoom bar's pixels in it are the reference for the last
        // comparison.
        const QImage closedPanel = test::drawnImage(window_);
        screen->togglePagesPanel();
        pump();
        ASSERT_NE(screen->pagesPanel(), nullptr);
        auto* panel = screen->pagesPanel()->findChild<PagesPanel*>();
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(panel->layers()->header(), Qt::LeftButton);
        pump();
        // A section still closed would make the row checks below pointless.
        ASSERT_TRUE(panel->layers()->expanded());
        const QRect card(screen->pagesPanel()->mapTo(&window_, QPoint()),
                         screen->pagesPanel()->size());
        // The section scrolls in a short window: every row can be brought into view whole.
        QScrollArea* scroll = panel->layersScroll();
        const QRect viewport(scroll->viewport()->mapTo(&window_, QPoint()),
                             scroll->viewport()->size());
        EXPECT_TRUE(card.contains(viewport));
        for (LayerRow* row : panel->layers()->rows()) {
            SCOPED_TRACE(row->layer());
            scroll->ensureWidgetVisible(row, 0, 0);
            // Scrolling moves the row, so the subtitle's place is read after the events have run.
            pump();
            const QLabel* subtitle = row->subtitleLabel();
            // heightForWidth is the height the text needs once wrapped to the label's present
            // width; a lower label would lose a line.
            EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
            const QRect shown(subtitle->mapTo(&window_, QPoint()), subtitle->size());
            EXPECT_TRUE(viewport.contains(shown)) << "cut by the panel";
        }
        const QWidget* zoom = screen->findChild<BoardView*>()->zoomPanel();
        ASSERT_NE(zoom, nullptr);
        const QRect zoomBox(zoom->mapTo(&window_, QPoint()), zoom->size());
        EXPECT_FALSE(card.intersects(zoomBox));
        // Nothing is drawn over the zoom bar.
        EXPECT_EQ(test::drawnImage(window_).copy(zoomBox), closedPanel.copy(zoomBox));
        test::keepPicture(window_, named("open_layers_1024x600", language));
        closeBoard();
    }
    window_.resize(1000, 800);
}

// The span of the icon at the start of `row`: the dark columns from the start edge on,
// until a gap of 6 empty columns.
std::pair<int, int> iconColumns(const QImage& image, QRect row, bool rightToLeft) {
    auto columnHasInk = [&](int x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (dark(image.pixel(x, y))) {
                return true;
            }
        }
        return false;
    };
    const int step = rightToLeft ? -1 : 1;
    int x = rightToLeft ? row.right() : row.left();
    // In a row without ink x ends one column outside the row, and the returned pair then names
    // that column twice.
    while (row.contains(x, row.center().y()) && !columnHasInk(x)) {
        x += step;
    }
    const int first = x;
    int last = x;
    // Ink resets the gap, so small holes inside an icon do not end it. With ink in columns 10 to
    // 14 and 17 to 29 and text from 40, the two empty columns are passed over, 30 to 35 end the
    // walk, and the span is 10 to 29.
    for (int gap = 0; gap < 6 && row.contains(x, row.center().y()); x += step) {
        if (columnHasInk(x)) {
            last = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    // From right to left the walk meets the larger column first, so the two are put in order here.
    return {std::min(first, last), std::max(first, last)};
}

// How many columns of the icon's 20 px picture hold paint as dark as `dark` sees it.
int iconWidth(const QIcon& icon) {
    const QImage image =
        icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starting values for a picture with no paint: with 20 columns the result is -1 - 20 + 1 =
    // -20, which cannot pass for a width.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // An icon's pixmap is transparent, so darkness is judged by alpha. A paint of grey 30
            // at alpha 108 over white gives about 255 - 225 * 108 / 255 = 160, the limit of
            // `dark`.
            if (qAlpha(image.pixel(x, y)) > 107) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

TEST_F(DrawnChromeTest, TheMenuIconsAreDrawnWholeInsideTheMenu) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        BoardScreen* screen = open(QStringLiteral("b_drawn_menu"));
        screen->exportCurrentBoard = [](bool) {};
        QTest::mouseClick(screen->topBar()->menuButton(), Qt::LeftButton);
        auto* menu = screen->topBar()->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        // A highlighted row would have another background than the rest, and the search for dark
        // columns could take it for ink.
        menu->setActiveAction(nullptr);
        pump();
        const QImage image = test::drawnImage(*menu);
        // Inside the menu's one-pixel frame.
        const int frame = 1;
        const bool rightToLeft = language.direction == Qt::RightToLeft;
        int icons = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            SCOPED_TRACE(action->objectName().toStdString());
            // The frame is cut off first, because iconColumns starts at the row's very edge and
            // would take a dark frame line for the icon.
            const QRect row = menu->actionGeometry(action).intersected(
                menu->rect().adjusted(frame, frame, -frame, -frame));
            const auto [left, right] = iconColumns(image, row, rightToLeft);
            // Measured from the side where the row starts. With a row from 1 to 198, an icon at 9
            // to 28 lies 8 from the left, and one at 171 to 190 lies 8 from the right.
            const int fromEdge = rightToLeft ? row.right() - right : left - row.left();
            EXPECT_GE(fromEdge, 4) << "the icon lies on the menu's edge";
            EXPECT_NEAR(right - left + 1, iconWidth(action->icon()), 1) << "drawn whole, at 20 px";
            ++icons;
        }
        // Makes sure that the loop has really looked at icons and not passed over an empty menu.
        EXPECT_GE(icons, 6);
        test::keepPicture(*menu, named("board_menu", language));
        menu->close();
        test::settleDialogs();
        closeBoard();
    }
}

}  // namespace
}  // namespace velnor
