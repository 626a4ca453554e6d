// The selection tool bar offscreen, found by its labels and clicked: visibility, placement,
// order in both languages and the commands its entries run.
#include "board_screen/selection_toolbar.h"

#include "base/translation.h"
#include "editor/board_controller.h"

#include "editor/selection_toolbar_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>

namespace velnor {
namespace {

using test::SelectionToolbarTest;
using test::strokeBelow;

// The bar over a 1000 x 800 view, offscreen.
class SelectionToolbarWidgetTest : public SelectionToolbarTest {
protected:
    SelectionToolbarWidgetTest() {
        view_.resize(1000, 800);
        bar_ = new SelectionToolbar(sharedController_, callbacks_, &view_);
        view_.show();
    }

    // The visible buttons of the bar, left to right.
    QList<QAbstractButton*> buttons() {
        QList<QAbstractButton*> found;
        if (!bar_->isVisible() || !bar_->row()) {
            return found;
        }
        for (QAbstractButton* b : bar_->row()->findChildren<QAbstractButton*>()) {
            found.append(b);
        }
        std::sort(found.begin(), found.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        return found;
    }
    QStringList labels() {
        QStringList texts;
        for (QAbstractButton* b : buttons()) {
            texts << b->text() + (b->isEnabled() ? QString() : QStringLiteral("-"));
        }
        return texts;
    }
    QAbstractButton* button(QStringView label) {
        for (QAbstractButton* b : buttons()) {
            if (b->text() == label) {
                return b;
            }
        }
        ADD_FAILURE() << "no entry " << label.toString().toStdString();
        return nullptr;
    }
    // The card's rectangle in the view.
    QRect cardRect() {
        QWidget* card = bar_->findChild<QWidget*>(QStringLiteral("selectionToolbarCard"));
        return QRect(card->mapTo(&view_, QPoint(0, 0)), card->size());
    }

    QWidget view_;
    SelectionToolbar* bar_ = nullptr;
};

TEST_F(SelectionToolbarWidgetTest, ShownPlacedAndClickedInBothLanguages) {
    EXPECT_FALSE(bar_->isVisible()) << "the lasso without a selection";
    select({}, {QStringLiteral("pic")});
    ASSERT_TRUE(bar_->isVisible());
    EXPECT_EQ(labels(), (QStringList{"قص", "تدوير ٩٠°", "تدوير ١٨٠°", "إعادة الاتجاه-", "ترتيب",
                                     "تكرار", "نسخ", "لصق-", "قفل", "حذف", "إلغاء التحديد"}));
    // Centred over the picture (screen 400..600, top 300), 100 above for its handles.
    const QRect card = cardRect();
    EXPECT_NEAR(card.center().x(), 500, 1);
    EXPECT_NEAR(card.bottom() + 1, 200, 1);

    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(labels(),
              (QStringList{"Crop", "Rotate 90°", "Rotate 180°", "Reset orientation-", "Arrange",
                           "Duplicate", "Copy", "Paste-", "Lock", "Delete", "Deselect"}));
    uiLanguage().setValue(QStringLiteral("ar"));

    QTest::mouseClick(button(u"إعادة الاتجاه"), Qt::LeftButton);  // greyed: nothing
    QTest::mouseClick(button(u"قص"), Qt::LeftButton);
    EXPECT_EQ(crops_, 1);
    QTest::mouseClick(button(u"قفل"), Qt::LeftButton);
    EXPECT_TRUE(controller_.currentPageElements()[0]->locked);
    EXPECT_EQ(labels(), (QStringList{"تكرار", "نسخ", "لصق-", "فك القفل", "حذف-", "إلغاء التحديد"}));
    // Without handles above a locked picture, the small gap.
    EXPECT_NEAR(cardRect().bottom() + 1, 290, 1);
    QTest::mouseClick(button(u"فك القفل"), Qt::LeftButton);
    QTest::mouseClick(button(u"حذف"), Qt::LeftButton);
    EXPECT_EQ(controller_.currentPageElements()[0]->id, QStringLiteral("turned"));
    EXPECT_FALSE(bar_->isVisible()) << "nothing selected any more";
    EXPECT_EQ(controller_.undoDepth(), 3);
}

TEST_F(SelectionToolbarWidgetTest, HiddenWhileALassoOrADragRuns) {
    select({}, {QStringLiteral("sh")});
    ASSERT_TRUE(bar_->isVisible());
    controller_.setLassoPath({QPointF(0, 0), QPointF(10, 10)});
    EXPECT_FALSE(bar_->isVisible());
    controller_.setLassoPath({});
    EXPECT_TRUE(bar_->isVisible());

    // A drag of the selection with the lasso: gone while it runs, back at the release.
    controller_.handlePointerDown(QPointF(140, 130), 1);
    controller_.handlePointerMove(QPointF(180, 130), 1);
    EXPECT_TRUE(controller_.selectionGestureActive());
    EXPECT_FALSE(bar_->isVisible());
    controller_.handlePointerUp();
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_EQ(controller_.currentPageElements()[9]->x, 140) << "the drag was committed";

    // Deselecting from the bar hides it.
    QTest::mouseClick(button(u"إلغاء التحديد"), Qt::LeftButton);
    EXPECT_FALSE(bar_->isVisible());

    // With another tool and a selection it shows; choosing the tool clears it.
    controller_.setTool(BoardTool::pen);
    select({QStringLiteral("s")}, {});
    EXPECT_TRUE(bar_->isVisible());
    controller_.setTool(BoardTool::pan);
    EXPECT_FALSE(bar_->isVisible());
}

TEST_F(SelectionToolbarWidgetTest, APanOrZoomMovesTheBarAndLeavesItsEntriesAlone) {
    select({QStringLiteral("s")}, {});
    QWidget* row = bar_->row();
    ASSERT_TRUE(row);
    const QRect card = cardRect();
    // The stroke locked behind the bar's back: only a change of more than the view may show
    // it, so the entries a pan or a zoom finds are the ones built for the selection.
    StrokePtr unlocked = controller_.currentPageStrokes().at(0);
    ASSERT_EQ(unlocked->id, QStringLiteral("s"));
    strokeListSet(controller_.currentPageStrokes(), 0, strokeBelow("s", true));
    controller_.panView(QPointF(0, -20));
    EXPECT_EQ(cardRect(), card.translated(0, -20)) << "it follows the selection";
    controller_.zoomAbout(QPointF(50, 580), 1.25);
    timers_.advance(BoardController::settleDelay);  // and the settled redraw after them
    EXPECT_EQ(bar_->row(), row);
    EXPECT_EQ(labels(), (QStringList{"تكرار", "نسخ", "لصق-", "قفل", "حذف", "إلغاء التحديد"}));

    // A change of the board builds them again.
    controller_.notifyIfAlive(contentTopic);
    EXPECT_NE(bar_->row(), row);
    EXPECT_EQ(labels(), (QStringList{"تكرار", "نسخ", "لصق-", "فك القفل", "حذف-", "إلغاء التحديد"}));
    row = bar_->row();
    QTest::mouseClick(button(u"فك القفل"), Qt::LeftButton);
    EXPECT_NE(bar_->row(), row);
    EXPECT_EQ(labels(), (QStringList{"تكرار", "نسخ", "لصق-", "قفل", "حذف", "إلغاء التحديد"}));
    row = bar_->row();
    select({QStringLiteral("ls")}, {});
    EXPECT_NE(bar_->row(), row) << "another selection";
    EXPECT_EQ(labels(), (QStringList{"تكرار", "نسخ", "لصق-", "فك القفل", "حذف-", "إلغاء التحديد"}));

    // The clipboard is shared with other boards, which do not notify this one: even a pan
    // picks up what they copied.
    row = bar_->row();
    settings_.clipboard.strokes = {strokeBelow("copied")};
    controller_.panView(QPointF(0, 10));
    EXPECT_NE(bar_->row(), row);
    EXPECT_TRUE(button(u"لصق")->isEnabled());
}

TEST_F(SelectionToolbarWidgetTest, TheConnectorRowAndAWideRowThatScrolls) {
    select({}, {QStringLiteral("cn")});
    QAbstractButton* straight = button(u"مستقيم");
    ASSERT_NE(straight, nullptr);
    EXPECT_TRUE(straight->isChecked());
    QTest::mouseClick(straight, Qt::LeftButton);
    EXPECT_EQ(controller_.undoDepth(), 1);
    QTest::mouseClick(button(u"منحني"), Qt::LeftButton);
    EXPECT_TRUE(button(u"منحني")->isChecked());
    EXPECT_FALSE(button(u"مستقيم")->isChecked());

    // On a narrow view the card keeps 8 px from each side and its row scrolls.
    view_.resize(300, 800);
    select({}, {QStringLiteral("th")});
    const QRect card = cardRect();
    EXPECT_GE(card.left(), 8);
    EXPECT_LE(card.right() + 1, 292);
    EXPECT_GT(bar_->row()->width(), card.width());
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

TEST_F(SelectionToolbarWidgetTest, TurnsAndTheArrangeMenuActOnThePicture) {
    select({}, {QStringLiteral("pic")});
    const auto picture = [this] {
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == QStringLiteral("pic")) {
                return e;
            }
        }
        return ElementPtr();
    };
    QTest::mouseClick(button(u"تدوير ٩٠°"), Qt::LeftButton);
    EXPECT_EQ(picture()->rotation, 90);
    QTest::mouseClick(button(u"تدوير ١٨٠°"), Qt::LeftButton);
    EXPECT_EQ(picture()->rotation, 270);
    QTest::mouseClick(button(u"إعادة الاتجاه"), Qt::LeftButton);
    EXPECT_EQ(picture()->rotation, 0);

    QAbstractButton* arrange = button(u"ترتيب");
    ASSERT_TRUE(arrange);
    EXPECT_EQ(arrange->toolTip(), QStringLiteral("ترتيب"));
    QTest::mouseClick(arrange, Qt::LeftButton);
    auto* menu = arrange->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->layoutDirection(), Qt::RightToLeft);
    for (QAction* action : menu->actions()) {
        EXPECT_EQ(menu->actionGeometry(action).height(), 48) << action->text().toStdString();
    }
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("إلى الخلف"));
    menu->actions()[3]->trigger();
    EXPECT_EQ(controller_.currentPageElements().first()->id, QStringLiteral("pic"));
    menu->close();
}

}  // namespace
}  // namespace velnor
