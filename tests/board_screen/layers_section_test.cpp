/*
 * Drives the layers section inside a real pages panel with mouse clicks and controller calls, then
 * checks the row texts, the selection, the hidden and locked layers and the ink that lands on the
 * page. The fixture opens the panel in a host that keeps it at its size hint, and `openPanel()`
 * can replace it in the middle of a test. Sizes are valid only after `settleLayout()`, because
 * wrapped text changes its height once its width is known. To find cut text, helpers paint a label
 * into an image and compare its ink with that of the whole text drawn with room to spare.
 */
#include "board_screen/layers_section.h"

#include "base/translation.h"
#include "board_screen/pages_panel.h"
#include "support/editor_fixture.h"
#include "support/test_pictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

StrokePtr strokeOn(const char* id, int layer) {
    // Works on a copy, so setting the layer leaves the stroke that `test::stroke` returned as it
    // was.
    auto stroke = std::make_shared<Stroke>(*test::stroke(id));
    stroke->ly = layer;
    return stroke;
}

// `widget` alone (no children unless asked) painted over `background`.
QImage paintedOver(QWidget& widget, QColor background, bool children = true) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    // The flags leave out DrawWindowBackground, so what the widget does not paint itself keeps
    // `background`, and `inkBounds` can tell ink from empty space.
    widget.render(&image, QPoint(), QRegion(),
                  children ? QWidget::DrawChildren : QWidget::RenderFlags());
    return image;
}

// The ink of `label`'s whole text as it would be drawn with room enough: wrapped at the
// label's width when it wraps, else on one line of any length.
QRect wholeTextInk(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    // The 40 extra pixels leave room for glyphs that reach past their advance width; the height of
    // 2000 does the same for wrapped lines.
    const int width = label.wordWrap() ? label.contentsRect().width()
                                       : metrics.horizontalAdvance(label.text()) + 40;
    QImage image(width, 2000, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Uses the label's own direction, so mixed Arabic text and digits are laid out as in the
    // label. Callers compare only the size of the ink, not its place.
    p.setLayoutDirection(label.layoutDirection());
    p.setFont(label.font());
    p.setPen(label.palette().color(QPalette::WindowText));
    p.drawText(image.rect(),
               Qt::AlignLeft | Qt::AlignTop | (label.wordWrap() ? Qt::TextWordWrap : 0),
               label.text());
    // Painting has to be finished before the image is read.
    p.end();
    return test::inkBounds(image, Qt::white);
}

// Checks that `label` has the room its whole text needs inside `within`, and draws all of it.
void expectShownWhole(QLabel& label, const QWidget& within) {
    SCOPED_TRACE(label.text().toStdString());
    const QRect box = label.contentsRect();
    // Takes over the label's horizontal alignment, resolved for its direction, and drops the
    // vertical one, since only the size needed matters here.
    const int flags = (label.wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignTop |
                      int(QStyle::visualAlignment(label.layoutDirection(), label.alignment()) &
                          Qt::AlignHorizontal_Mask);
    // The height of 100000 is as good as unlimited, so only the width shapes the result: wrapped
    // text grows downwards, while a single line too long for the box comes out wider than it and
    // fails below.
    const QRect needed = QFontMetrics(label.font())
                             .boundingRect(QRect(0, 0, box.width(), 100000), flags, label.text());
    EXPECT_GE(box.height(), needed.height());
    EXPECT_LE(needed.width(), box.width());
    EXPECT_TRUE(within.rect().contains(QRect(label.mapTo(&within, QPoint()), label.size())))
        << "cut by what holds it";
    // The measurements above say there is room; this looks at what is really drawn, and so also
    // catches text that is shortened or clipped while painting.
    const QRect drawn = test::inkBounds(paintedOver(label, Qt::white), Qt::white);
    const QRect whole = wholeTextInk(label);
    // A label that draws nothing has no ink to measure, so stop before comparing sizes.
    ASSERT_FALSE(drawn.isNull());
    EXPECT_NEAR(drawn.width(), whole.width(), 2);
    EXPECT_NEAR(drawn.height(), whole.height(), 2);
}

// Holds the pages panel at its size hint, as the floating panel around it on the board does:
// the panel is as tall as its hint says, not as tall as its text would need.
class HintSizedHost : public QWidget {
protected:
    bool event(QEvent* event) override {
        // The host has no layout of its own, so Qt sends it this event when a child's size hint
        // may have changed. Without this handler the panel would keep its old size when the
        // section opens.
        if (event->type() == QEvent::LayoutRequest) {
            // Direct children only: the widgets inside the panel are placed by the panel's own
            // layouts.
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                child->setGeometry(QRect(QPoint(20, 20), child->sizeHint()));
            }
        }
        return QWidget::event(event);
    }
};

// The section inside a real pages panel over a real controller, in a shown window.
class LayersSectionTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        // Set before the panel is built, so that its first texts are already Arabic.
        uiLanguage().setValue(QStringLiteral("ar"));
        host_.resize(800, 900);
        openPanel();
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        // Carries out pending `deleteLater()` calls now, while the host and the controller still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void openPanel() {
        // Deleting null on the first call does nothing. Later calls remove the old panel first, so
        // the host never holds two, and pointers to the old section or its rows are dead
        // afterwards.
        delete panel_;
        panel_ = new PagesPanel(
            sharedController_, [] {}, &host_);
        panel_->show();
        settleLayout();
    }
    // Asks the current panel each time, so it stays right after `openPanel()` has replaced it.
    LayersSection& section() const { return *panel_->layers(); }
    // The row of layer i.
    LayerRow& row(int layer) const { return *section().rows().at(4 - layer); }
    void expand() {
        // The header is a toggle, so a click on an open section would close it. The check makes
        // calling this twice harmless.
        if (!section().expanded()) {
            QTest::mouseClick(section().header(), Qt::LeftButton);
        }
        ASSERT_TRUE(section().expanded());
        settleLayout();
    }
    // Lets the layouts settle: a wrapped text's height follows the width it was given.
    void settleLayout() {
        for (int round = 0; round < 10; ++round) {
            const QSize before = panel_->size();
            QApplication::processEvents();
            // The first round never ends the loop, since a layout request may only then be on its
            // way. After that, a round that leaves the size alone means it has settled; ten rounds
            // are the limit if it never does.
            if (round > 0 && panel_->size() == before) {
                break;
            }
        }
    }
    // A full press, move and release with the pen. Whether a stroke results depends on the active
    // layer, which is what the callers test.
    void drawPenStroke() {
        controller_.setTool(BoardTool::pen);
        controller_.handlePointerDown({100, 100}, 0.5);
        controller_.handlePointerMove({140, 130}, 0.5);
        controller_.handlePointerMove({180, 160}, 0.5);
        controller_.handlePointerUp();
    }

    HintSizedHost host_;
    PagesPanel* panel_ = nullptr;
};

TEST_F(LayersSectionTest, RowsCountTheCurrentPagesStrokesPerLayer) {
    uiLanguage().setValue(QStringLiteral("en"));
    std::vector<std::unique_ptr<EditorPage>> pages;
    // The first page has two strokes on layer 0 and one on layer 3, the second a single one on
    // layer 1, so a count taken from the wrong page or layer shows.
    pages.push_back(
        controller_.newEditorPage({strokeOn("a", 0), strokeOn("b", 0), strokeOn("c", 3)}));
    pages.push_back(controller_.newEditorPage({strokeOn("d", 1)}));
    controller_.replacePages(std::move(pages), 0);
    // Layer 2 has no strokes, so its row must show both the note for the active layer and a count
    // of zero.
    controller_.setActiveLayer(2);
    expand();
    ASSERT_EQ(section().rows().size(), 5);
    EXPECT_EQ(section().header()->text(), QStringLiteral("Advanced: layers"));
    EXPECT_TRUE(section().helpLabel()->isVisible());
    // The rows run from the top layer down and titles count from 1: layer 4 comes first as "Layer
    // 5", and layer 0 is last. `row()` therefore reads index 4 - layer.
    EXPECT_EQ(section().rows().first()->titleLabel()->text(), QStringLiteral("Layer 5"));
    EXPECT_EQ(row(0).subtitleLabel()->text(), QStringLiteral("Strokes: 2"));
    EXPECT_EQ(row(3).subtitleLabel()->text(), QStringLiteral("Strokes: 1"));
    EXPECT_EQ(row(2).subtitleLabel()->text(), QStringLiteral("Drawing on it now · strokes: 0"));
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("Hide"));
    EXPECT_EQ(row(1).lockButton()->text(), QStringLiteral("Lock"));

    // The open rows must follow the page change by themselves: layer 0 falls from 2 to 0 and layer
    // 1 now shows 1.
    controller_.selectPage(1);
    EXPECT_EQ(row(0).subtitleLabel()->text(), QStringLiteral("Strokes: 0"));
    EXPECT_EQ(row(1).subtitleLabel()->text(), QStringLiteral("Strokes: 1"));
}

TEST_F(LayersSectionTest, HidingOrLockingClearsTheSelectionAndTheyToggleIndependently) {
    std::vector<std::unique_ptr<EditorPage>> pages;
    pages.push_back(controller_.newEditorPage({strokeOn("s0", 0), strokeOn("s4", 4)}));
    controller_.replacePages(std::move(pages), 0);
    expand();
    // The selected strokes are on layers 0 and 4. The first two cases touch layer 2, which holds
    // none of them, and the whole selection must go all the same.
    const struct {
        const char* name;
        int layer;
        bool lock;
    } cases[] = {{"hide another layer", 2, false},
                 {"lock another layer", 2, true},
                 {"hide the selection's layer", 4, false},
                 {"lock its layer", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every case, because the case before cleared it.
        controller_.setSelection({QStringLiteral("s0"), QStringLiteral("s4")}, {});
        ASSERT_TRUE(controller_.hasSelection());
        QPushButton* button = c.lock ? row(c.layer).lockButton() : row(c.layer).hideButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(controller_.hasSelection());
        // Undoes the toggle, so the next case does not start with a layer hidden or locked. The
        // two checks after the loop confirm that nothing was left behind.
        QTest::mouseClick(button, Qt::LeftButton);  // back as it was
    }
    EXPECT_TRUE(controller_.paint().hiddenLayers.isEmpty());
    EXPECT_TRUE(controller_.lockedLayers().isEmpty());

    QTest::mouseClick(row(1).hideButton(), Qt::LeftButton);
    QTest::mouseClick(row(1).lockButton(), Qt::LeftButton);
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("إظهار"));
    EXPECT_EQ(row(1).lockButton()->text(), QStringLiteral("فك القفل"));
    // Showing the layer again must empty the hidden set and leave the lock in place, so the two
    // states cannot share one flag.
    QTest::mouseClick(row(1).hideButton(), Qt::LeftButton);
    EXPECT_EQ(controller_.paint().hiddenLayers, QSet<int>());
    EXPECT_EQ(controller_.lockedLayers(), QSet<int>{1}) << "still locked";
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("إخفاء"));
}

TEST_F(LayersSectionTest, AHiddenActiveLayerStaysActiveAndTakesNoInkUntilShown) {
    expand();
    int notified = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notified; });
    // Clicks 4 pixels in from the row's left edge at half its height, to hit the row itself and
    // not one of its buttons.
    QTest::mouseClick(&row(0), Qt::LeftButton, {}, QPoint(4, row(0).height() / 2));
    EXPECT_EQ(notified, 0) << "the active row changes nothing";

    QTest::mouseClick(row(0).hideButton(), Qt::LeftButton);
    // Hiding does not move the active layer elsewhere; the pen simply leaves nothing until the
    // layer is shown again.
    EXPECT_EQ(controller_.activeLayer(), 0);
    EXPECT_TRUE(row(0).isActive());
    EXPECT_EQ(row(0).hideButton()->text(), QStringLiteral("إظهار"));
    drawPenStroke();
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());

    QTest::mouseClick(row(0).hideButton(), Qt::LeftButton);
    // The same gesture as before now leaves one stroke, so it was the hidden layer that stopped
    // the first.
    drawPenStroke();
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);

    QTest::mouseClick(&row(3), Qt::LeftButton, {}, QPoint(4, row(3).height() / 2));
    EXPECT_EQ(controller_.activeLayer(), 3);
    // 5 and -1 lie just outside the valid range of 0 to 4. Both are ignored, not clamped, or the
    // active layer would now be 4 or 0.
    controller_.setActiveLayer(5);
    controller_.setActiveLayer(-1);
    EXPECT_EQ(controller_.activeLayer(), 3);
}

TEST_F(LayersSectionTest, ExpandedSurvivesNotificationsAndResetsWithANewPanel) {
    EXPECT_FALSE(section().expanded());
    EXPECT_FALSE(section().helpLabel()->isVisible());
    const int collapsed = panel_->sizeHint().height();
    expand();
    // Five rows of at least 30 pixels each: opening must add more than 150 to the hint, and the
    // host sizes the panel by that hint.
    EXPECT_GT(panel_->sizeHint().height(), collapsed + 5 * 30) << "the card grows with it";
    // A new page and a notification of every topic both refresh the section, and neither may close
    // it.
    controller_.addPageAfterCurrent();
    controller_.notifyIfAlive(allTopics);
    EXPECT_TRUE(section().expanded());
    EXPECT_TRUE(section().helpLabel()->isVisible());
    QTest::mouseClick(section().header(), Qt::LeftButton);
    EXPECT_FALSE(section().helpLabel()->isVisible());
    // Opened again just before the panel is replaced, so the closed state of the new one cannot be
    // left over from the old.
    expand();
    openPanel();
    EXPECT_FALSE(section().expanded());
}

TEST_F(LayersSectionTest, HelpTitlesAndSubtitlesShowWholeAndTheRadioKeepsClearInBothDirections) {
    std::vector<std::unique_ptr<EditorPage>> pages;
    // Both strokes are on the active layer, which gives its row the longer subtitle with a count
    // of 2. The check below looks for that digit at the end in either language.
    pages.push_back(controller_.newEditorPage({strokeOn("a", 2), strokeOn("b", 2)}));
    controller_.replacePages(std::move(pages), 0);
    controller_.setActiveLayer(2);
    expand();
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        // New texts wrap differently, so measuring before the layout settles would use the sizes
        // of the previous language.
        settleLayout();
        const bool rtl = QByteArray(language) == "ar";
        ASSERT_EQ(section().layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
        test::keepPicture(*panel_,
                          QStringLiteral("layers_section_%1").arg(QLatin1String(language)));

        expectShownWhole(*section().helpLabel(), section());
        EXPECT_TRUE(row(2).subtitleLabel()->text().endsWith(QStringLiteral("2")))
            << row(2).subtitleLabel()->text().toStdString();
        for (LayerRow* layerRow : section().rows()) {
            SCOPED_TRACE(layerRow->layer());
            expectShownWhole(*layerRow->titleLabel(), *layerRow);
            expectShownWhole(*layerRow->subtitleLabel(), *layerRow);
            // The radio is the row's own painting; the title is the label's.
            const QColor background = layerRow->isActive() ? QColor(0xFFFFF1CC) : QColor(Qt::white);
            const QRect radio =
                test::inkBounds(paintedOver(*layerRow, background, /*children=*/false), background);
            QLabel* title = layerRow->titleLabel();
            // The ink is found in the title's own coordinates and moved into the row's, where the
            // radio was measured.
            const QRect titleInk = test::inkBounds(paintedOver(*title, Qt::white), Qt::white)
                                       .translated(title->mapTo(layerRow, QPoint()));
            ASSERT_FALSE(radio.isNull());
            ASSERT_FALSE(titleInk.isNull());
            // The radio comes first in reading order, so its side swaps with the direction. The
            // strict comparison also rules out any overlap with the title.
            if (rtl) {
                EXPECT_GT(radio.left(), titleInk.right()) << "the radio sits right of the title";
            } else {
                EXPECT_LT(radio.right(), titleInk.left()) << "the radio sits left of the title";
            }
        }
    }
}

}  // namespace
}  // namespace velnor
