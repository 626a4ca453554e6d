// The lasso options bar offscreen: when it shows, its items in order, what its chips set,
// and the flow of its items in both text directions and on a narrow canvas.
#include "board_screen/lasso_options_bar.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/transform_gesture.h"

#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>

namespace velnor {
namespace {

// Members are built in order, so `host_` exists before `bar_` takes its address, and both exist
// before the constructor's body runs. The bar is a raw pointer because its parent `host_` deletes
// it.
class LassoOptionsBarTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    LassoOptionsBarTest() {
        // The host and the controller's viewport get the same size, so positions in the widget and
        // on the canvas can be compared in the tests below.
        host_.resize(1000, 800);
        controller_.setViewport(QSizeF(1000, 800));
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(
            controller_.newEditorPage({}, {test::shapeAt("s", QRectF(100, 100, 80, 60)),
                                           test::shapeAt("t", QRectF(400, 100, 80, 60))}));
        controller_.replacePages(std::move(pages), 0);
        host_.show();
    }
    // The UI language outlives the fixture, so a test that switched to English must not leave it
    // so: the other tests look chips up by their Arabic text.
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }

    QString textOf(const QWidget* item) const {
        if (const auto* button = qobject_cast<const QAbstractButton*>(item)) {
            return button->text();
        }
        if (const auto* label = qobject_cast<const QLabel*>(item)) {
            return label->text();
        }
        return QStringLiteral("_");  // a gap
    }
    // The items as texts, a "+" after a highlighted chip.
    QString itemsText() const {
        QStringList parts;
        for (const QWidget* item : bar_->items()) {
            const auto* button = qobject_cast<const QAbstractButton*>(item);
            // A label or a gap gives a null `button`, which the check skips, so a "+" can follow
            // only a button that is checked.
            parts << textOf(item) + (button && button->isChecked() ? QStringLiteral("+") : "");
        }
        return parts.join(u' ');
    }
    // Matches the bare text, without the "+" of `itemsText()`, and gives null when no chip has it.
    // Look a chip up again after each change, since a rebuild of the card replaces the chips.
    QAbstractButton* chip(const QString& text) const {
        for (QWidget* item : bar_->items()) {
            if (auto* button = qobject_cast<QAbstractButton*>(item);
                button && button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }
    void tap(const QString& text) {
        QAbstractButton* button = chip(text);
        // A failed ASSERT returns from `tap` alone. The calling test runs on, so the message names
        // the chip that was missing.
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget host_;
    LassoOptionsBar* bar_ = new LassoOptionsBar(sharedController_, &host_);
};

TEST_F(LassoOptionsBarTest, ShowsWithTheLassoAndGivesWayToItsGesture) {
    EXPECT_TRUE(bar_->items().isEmpty());
    EXPECT_EQ(bar_->size(), QSize(0, 0)) << "not the lasso";

    controller_.setTool(BoardTool::lasso);
    // Nine chips, two labels and two gaps make the 13 items counted below. Each group starts with
    // one chip highlighted: free-form, everything, and snapping on.
    EXPECT_EQ(itemsText(), QStringLiteral("حر+ مستطيل _ تحديد: الكل+ الخطوط الصور النصوص الأشكال "
                                          "_ الالتصاق: مفعّل+ إيقاف"));
    EXPECT_EQ(bar_->items().size(), 13);
    EXPECT_EQ(bar_->geometry().top(), LassoOptionsBar::kTop);
    EXPECT_EQ(bar_->width(), 1000);
    // Beside the card the strip lets presses reach what lies under it.
    EXPECT_EQ(host_.childAt(QPoint(5, LassoOptionsBar::kTop + 20)), nullptr);
    // The card's geometry is relative to the bar, so adding `bar_->pos()` turns its centre into a
    // point of `host_`, which is what `childAt` takes.
    EXPECT_NE(host_.childAt(bar_->card()->geometry().center() + bar_->pos()), nullptr);

    controller_.setSelection({}, {QStringLiteral("s")});
    controller_.copySelection();
    // Copying adds the paste chip at the end: 13 + 1 = 14. The tap then adds one element to the
    // two on the page, hence 3.
    ASSERT_EQ(bar_->items().size(), 14);
    EXPECT_EQ(textOf(bar_->items().last()), QStringLiteral("لصق"));
    tap(QStringLiteral("لصق"));
    EXPECT_EQ(controller_.currentPageElements().size(), 3);

    // A lasso drawn on empty board: gone while it is drawn, back at the release.
    controller_.clearSelectionAndNotify();
    // The press at (600, 500) is clear of "s" and "t", which both lie between y 100 and 160, so it
    // starts a lasso and not a move of a shape.
    controller_.handlePointerDown(QPointF(600, 500), 0.5);
    controller_.handlePointerMove(QPointF(700, 520), 0.5);
    controller_.handlePointerMove(QPointF(650, 600), 0.5);
    // Sends every topic in the middle of the gesture, so the bar has surely been told of the state
    // it is checked against.
    controller_.notifyIfAlive(allTopics);
    EXPECT_FALSE(controller_.paint().lassoPath.isEmpty());
    EXPECT_TRUE(bar_->items().isEmpty());
    EXPECT_EQ(bar_->size(), QSize(0, 0));
    controller_.handlePointerUp();
    // 14 and not 13, because the clipboard still holds the copy made above.
    EXPECT_EQ(bar_->items().size(), 14);
}

TEST_F(LassoOptionsBarTest, ChipsSetTheRunsValuesAndKeepTheSelection) {
    controller_.setTool(BoardTool::lasso);
    // Selected before the first tap, so that the check near the end shows the selection lived
    // through three changes of the options.
    controller_.setSelection({}, {QStringLiteral("s")});
    tap(QStringLiteral("مستطيل"));
    EXPECT_EQ(settings_.selectMode, SelectMode::rect);
    // The tap must reach both places: the stored settings and the paint state.
    EXPECT_EQ(controller_.paint().selectMode, SelectMode::rect);
    tap(QStringLiteral("الصور"));
    EXPECT_EQ(settings_.selectFilter, SelectFilter::images);
    tap(QStringLiteral("إيقاف"));
    EXPECT_FALSE(settings_.snapping);
    // Within each group the highlight has moved from the old chip to the tapped one, so a group
    // never shows two.
    EXPECT_EQ(itemsText(), QStringLiteral("حر مستطيل+ _ تحديد: الكل الخطوط الصور+ النصوص الأشكال "
                                          "_ الالتصاق: مفعّل إيقاف+"));
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{QStringLiteral("s")});
    tap(QStringLiteral("مفعّل"));
    EXPECT_TRUE(settings_.snapping);
}

TEST_F(LassoOptionsBarTest, TheCardIsRebuiltOnlyWhenWhatItShowsChanges) {
    controller_.setTool(BoardTool::lasso);
    // A QPointer turns null when its widget is deleted. With a plain pointer, a new card allocated
    // at the old address would pass for the old one.
    QPointer<QWidget> card = bar_->card();
    const QList<QWidget*> items = bar_->items();
    ASSERT_TRUE(card);
    const QRect geometry = bar_->geometry();
    // Panning, zooming, settling and selecting all change the controller but nothing the bar
    // shows, so card, items and geometry must stay the very same. The settle delay passes on
    // manual time, without a real wait.
    controller_.panView(QPointF(40, 25));
    controller_.zoomAbout(QPointF(500, 400), 1.5);
    timers_.advance(BoardController::settleDelay);
    controller_.setSelection({}, {QStringLiteral("s")});
    EXPECT_EQ(bar_->card(), card.data());
    EXPECT_EQ(bar_->items(), items);
    EXPECT_EQ(bar_->geometry(), geometry);

    // A chip, something copied and the UI language each change what it shows.
    const auto rebuilt = [&] {
        const bool fresh = bar_->card() != card.data();
        card = bar_->card();
        return fresh;
    };
    tap(QStringLiteral("مستطيل"));
    EXPECT_TRUE(rebuilt()) << "a chip";
    EXPECT_TRUE(chip(QStringLiteral("مستطيل"))->isChecked());
    // This has something to copy because "s" is still selected from above; the tap on the chip
    // kept the selection.
    controller_.copySelection();
    EXPECT_TRUE(rebuilt()) << "the clipboard";
    EXPECT_EQ(bar_->items().size(), 14);
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_TRUE(rebuilt()) << "the language";
    EXPECT_EQ(textOf(bar_->items().first()), translate(u"حر"));
    controller_.panView(QPointF(-40, 0));
    EXPECT_FALSE(rebuilt());
}

TEST_F(LassoOptionsBarTest, TurningSnappingOffRemovesTheGuidesShown) {
    // A drag of "t" whose left edge lands on the centre of "s" shows a guide.
    ElementPtr moving = controller_.currentPageElements()[1];
    controller_.transform().beginTransform(moving, TransformKind::move, QPointF(440, 130));
    // The pointer goes 254 to the left, which takes the left edge from 400 to 146. That is 6 from
    // the centre of "s" at 100 + 80 / 2 = 140, near enough to snap.
    controller_.transform().dragElement(QPointF(440 - 254, 130));
    // Without a guide at this point the check after switching off would pass for nothing, so the
    // test stops here.
    ASSERT_FALSE(controller_.paint().snapGuides.isEmpty());
    // No further drag follows, so the switch itself has to clear the guides.
    controller_.setSnappingEnabled(false);
    EXPECT_TRUE(controller_.paint().snapGuides.isEmpty());
    controller_.transform().abandonTransform();
}

TEST_F(LassoOptionsBarTest, ItemsFlowInTheTextDirectionAndWrapOntoCentredRows) {
    controller_.setTool(BoardTool::lasso);
    // Maps every item to `host_`, so that items and card are compared in one coordinate system.
    // The rects are a snapshot: take them again after a language change or a resize.
    const auto positions = [this] {
        QList<QRect> rects;
        for (const QWidget* item : bar_->items()) {
            rects << QRect(item->mapTo(&host_, QPoint(0, 0)), item->size());
        }
        return rects;
    };
    // Arabic: one row, each item left of the one before it, the row centred in the canvas.
    QList<QRect> rects = positions();
    for (qsizetype i = 1; i < rects.size(); ++i) {
        EXPECT_NEAR(rects[i].center().y(), rects[0].center().y(), 1) << "one row, " << i;
        EXPECT_LT(rects[i].right(), rects[i - 1].left()) << i;
    }
    const QRect card = QRect(bar_->card()->mapTo(&host_, QPoint(0, 0)), bar_->card()->size());
    EXPECT_NEAR(card.center().x(), 500, 1);

    uiLanguage().setValue(QStringLiteral("en"));
    rects = positions();
    EXPECT_EQ(textOf(bar_->items().first()), translate(u"حر"));
    for (qsizetype i = 1; i < rects.size(); ++i) {
        EXPECT_GT(rects[i].left(), rects[i - 1].right()) << "left to right in English, " << i;
    }

    // Narrow: several rows, each centred in the card, none wider than the canvas.
    uiLanguage().setValue(QStringLiteral("ar"));
    // Only the host is resized here; the bar has to follow its parent's width by itself.
    host_.resize(260, 800);
    rects = positions();
    QList<QList<QRect>> rows;
    for (const QRect& r : rects) {
        // A new row starts when an item lies wholly below the first item of the current row. If
        // that one spans y 0 to 29, an item at top 4 stays in the row and one at top 36 opens the
        // next.
        if (rows.isEmpty() || r.top() > rows.last().first().bottom()) {
            rows.append(QList<QRect>());
        }
        rows.last().append(r);
    }
    ASSERT_GE(rows.size(), 3);
    const QRect narrowCard = QRect(bar_->card()->mapTo(&host_, QPoint(0, 0)), bar_->card()->size());
    EXPECT_LE(narrowCard.width(), 260);
    for (const QList<QRect>& row : rows) {
        const int left = std::min_element(row.begin(), row.end(), [](auto& a, auto& b) {
                             return a.left() < b.left();
                         })->left();
        const int right = std::max_element(row.begin(), row.end(), [](auto& a, auto& b) {
                              return a.right() < b.right();
                          })->right();
        // The tolerance of 2 takes up the rounding of the integer halves on both sides.
        EXPECT_LE(std::abs((left + right) / 2 - narrowCard.center().x()), 2) << "centred row";
        EXPECT_GE(left, narrowCard.left());
        EXPECT_LE(right, narrowCard.right());
        EXPECT_LT(row.last().right(), row.first().left() + 1) << "right to left in a row";
    }
}

}  // namespace
}  // namespace velnor
