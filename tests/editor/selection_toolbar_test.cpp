// The selection tool bar: its entries for a table of selections (without widgets), and the
// bar itself offscreen, found by its labels and clicked: visibility, placement, order in
// both languages, the buttons' look and the commands the entries run.
#include "editor/selection_toolbar.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/toolbar_buttons.h"
#include "render/icon_font.h"

#include "editor/test_elements.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QRawFont>
#include <QTest>

#include <algorithm>

namespace velnor {
namespace {

using test::pictureAt;
using test::shapeAt;
using test::twoCellTable;

std::shared_ptr<TextElement> midPageTextBox(const char* id) {
    auto t = std::make_shared<TextElement>();
    t->id = QString::fromLatin1(id);
    t->x = 100;
    t->y = 400;
    t->width = 100;
    t->height = 40;
    return t;
}

StrokePtr strokeBelow(const char* id, bool locked = false) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{20, 600, 0.5}, StrokePoint{80, 640, 0.5}};
    s->locked = locked;
    return s;
}

// The entries as numbers, "-" after a greyed one: "1- 2 3".
QString numbersOf(const QList<SelectionToolbarEntry>& entries) {
    QStringList parts;
    for (const SelectionToolbarEntry& e : entries) {
        const bool greyed = e.chips.isEmpty() && e.menu.isEmpty() && !e.action;
        parts << QString::number(e.number) + (greyed ? QStringLiteral("-") : QString());
    }
    return parts.join(u' ');
}

QString labelOf(const QList<SelectionToolbarEntry>& entries, int number) {
    for (const SelectionToolbarEntry& e : entries) {
        if (e.number == number) {
            return e.label;
        }
    }
    return QString();
}

class SelectionToolbarTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    SelectionToolbarTest() {
        controller_.setViewport(QSizeF(1000, 800));
        controller_.setTool(BoardTool::lasso);
        std::vector<std::unique_ptr<EditorPage>> pages;
        // Apart from each other, so that only the stacked pair overlaps.
        const QList<ElementPtr> elements{
            pictureAt("pic", QRectF(400, 300, 200, 100)),
            pictureAt("turned", QRectF(700, 50, 200, 100), 90),
            pictureAt("full", QRectF(700, 230, 200, 100), 360),
            pictureAt("pdf", QRectF(700, 350, 200, 100), 0, false, std::nullopt,
                      QStringLiteral("d.pdf")),
            pictureAt("eq", QRectF(100, 180, 200, 100), 0, false, QStringLiteral("x^2")),
            pictureAt("leq", QRectF(350, 450, 100, 60), 0, true, QStringLiteral("x")),
            pictureAt("lp", QRectF(350, 550, 100, 60), 0, true),
            pictureAt("st1", QRectF(800, 600, 100, 80)),
            pictureAt("st2", QRectF(800, 600, 100, 80)),
            shapeAt("sh", QRectF(100, 100, 80, 60)),
            midPageTextBox("tx"),
            twoCellTable("th", 600, 500, true),
            twoCellTable("tn", 600, 500, false),
            std::make_shared<ConnectorElement>(QStringLiteral("cn"), ConnectorEnd{0, 700},
                                               ConnectorEnd{200, 700}),
        };
        pages.push_back(
            controller_.newEditorPage({strokeBelow("s"), strokeBelow("ls", true)}, elements));
        controller_.replacePages(std::move(pages), 0);
    }
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }

    void select(QSet<QString> strokes, QSet<QString> elements) {
        controller_.setSelection(std::move(strokes), std::move(elements));
    }
    QList<SelectionToolbarEntry> entries() {
        return selectionToolbarEntries(controller_, callbacks_);
    }

    SelectionToolbarCallbacks callbacks_{[this] { ++crops_; },
                                         [this](ImageElement* e) { edited_ = e->id; }};
    int crops_ = 0;
    QString edited_;
};

TEST_F(SelectionToolbarTest, EntriesFollowTheSelection) {
    struct Case {
        const char* name;
        QSet<QString> strokes;
        QSet<QString> elements;
        const char* numbers;
    } cases[] = {
        {"a plain picture", {}, {"pic"}, "1 2 3 4- 13 14 15 16- 19 20 21"},
        {"a turned picture resets", {}, {"turned"}, "1 2 3 4 13 14 15 16- 19 20 21"},
        {"a whole turn is no turn", {}, {"full"}, "1 2 3 4- 13 14 15 16- 19 20 21"},
        {"a PDF page is a picture", {}, {"pdf"}, "1 2 3 4- 13 14 15 16- 19 20 21"},
        {"an equation", {}, {"eq"}, "13 14 15 16- 18 19 20 21"},
        {"a locked equation still edits", {}, {"leq"}, "14 15 16- 18 19 20- 21"},
        {"a locked picture", {}, {"lp"}, "14 15 16- 19 20- 21"},
        {"a shape has no own entries", {}, {"sh"}, "13 14 15 16- 19 20 21"},
        {"a text box turns", {}, {"tx"}, "5 6- 13 14 15 16- 19 20 21"},
        {"a table", {}, {"th"}, "5 6- 7 8 9 10 11 13 14 15 16- 19 20 21"},
        {"a connector", {}, {"cn"}, "12 13 14 15 16- 19 20 21"},
        {"strokes only: no arrange", {"s"}, {}, "14 15 16- 19 20 21"},
        {"locked strokes", {"ls"}, {}, "14 15 16- 19 20- 21"},
        {"two elements: no element entries", {}, {"pic", "sh"}, "13 14 15 16- 19 20 21"},
        {"stacked pictures offer the next", {}, {"st2"}, "1 2 3 4- 13 14 15 16- 17 19 20 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.strokes, c.elements);
        EXPECT_EQ(numbersOf(entries()), QString::fromLatin1(c.numbers));
    }

    select({}, {QStringLiteral("lp")});
    EXPECT_EQ(labelOf(entries(), 19), QStringLiteral("فك القفل"));
    select({QStringLiteral("s"), QStringLiteral("ls")}, {});
    EXPECT_EQ(labelOf(entries(), 19), QStringLiteral("قفل"));
    entries()[3].action();  // 14 15 16 19: lock the unlocked one
    ASSERT_EQ(controller_.currentUndoStack().size(), 1u);
    EXPECT_NE(dynamic_cast<const ReplaceStrokesCommand*>(controller_.currentUndoStack()[0].get()),
              nullptr);
    EXPECT_EQ(labelOf(entries(), 19), QStringLiteral("فك القفل"));
    controller_.undo();
    select({}, {QStringLiteral("th")});
    EXPECT_EQ(labelOf(entries(), 11), QStringLiteral("رأس الجدول: تشغيل"));
    select({}, {QStringLiteral("tn")});
    EXPECT_EQ(labelOf(entries(), 11), QStringLiteral("رأس الجدول: إيقاف"));

    // Without the screen's callbacks the crop and the equation entries are greyed; with
    // them they reach the screen.
    select({}, {QStringLiteral("eq")});
    entries()[4].action();
    EXPECT_EQ(edited_, QStringLiteral("eq"));
    select({}, {QStringLiteral("pic")});
    entries()[0].action();
    EXPECT_EQ(crops_, 1);
    EXPECT_EQ(numbersOf(selectionToolbarEntries(controller_, {})).left(3), QStringLiteral("1- "));
    select({}, {QStringLiteral("eq")});
    EXPECT_TRUE(numbersOf(selectionToolbarEntries(controller_, {})).contains(u"18-"));

    // Paste with something copied; read-only keeps only what changes nothing.
    settings_.clipboard.strokes = {strokeBelow("copied")};
    select({}, {QStringLiteral("pic")});
    EXPECT_EQ(numbersOf(entries()), QStringLiteral("1 2 3 4- 13 14 15 16 19 20 21"));
    controller_.setReadOnly(true);
    EXPECT_EQ(numbersOf(entries()), QStringLiteral("14 15 19 20 21"));
}

TEST_F(SelectionToolbarTest, TheConnectorRowAndItsChips) {
    select({}, {QStringLiteral("cn")});
    const QList<SelectionToolbarEntry> list = entries();
    ASSERT_EQ(list.first().number, 12);
    QStringList chips;
    for (const ToolbarChip& chip : list.first().chips) {
        chips << chip.label + (chip.highlighted ? QStringLiteral("+") : QString()) +
                     (chip.action ? QString() : QStringLiteral("(label)"));
    }
    EXPECT_EQ(chips.join(u' '),
              QStringLiteral("نمط:(label) مستقيم+ زاوية منحني سهم:(label) بسهم+ بدون"));
    // The highlighted chip still records a step.
    list.first().chips[1].action();
    EXPECT_EQ(controller_.currentUndoStack().size(), 1u);
    list.first().chips[6].action();
    const auto* c = elementAs<ConnectorElement>(controller_.currentPageElements().last().get());
    EXPECT_FALSE(c->arrow);
    EXPECT_EQ(controller_.currentUndoStack().size(), 2u);
}

TEST_F(SelectionToolbarTest, EveryIconIsInTheIconFont) {
    const QRawFont font = QRawFont::fromFont(iconFont(24));
    ASSERT_TRUE(font.isValid());
    namespace i = toolbar_icons;
    for (const char16_t glyph :
         {i::crop, i::rotateRight, i::screenRotation, i::restartAlt, i::tableRows, i::viewColumn,
          i::removeCircle, i::title, i::copyAll, i::contentCopy, i::contentPaste, i::layers,
          i::functions, i::lock, i::lockOpen, i::deleteIcon, i::close}) {
        EXPECT_TRUE(font.supportsCharacter(QChar(glyph))) << std::hex << int(glyph);
    }
}

// The darkest pixel of a widget drawn on white.
QRgb darkestPixel(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < qGray(darkest)) {
                darkest = image.pixel(x, y);
            }
        }
    }
    return darkest & 0xFFFFFF;
}

TEST(ToolbarButtons, EntriesAndChipsLookAsTheyShould) {
    QWidget parent;
    int taps = 0;
    QAbstractButton* active = toolbarEntryButton(
        toolbar_icons::lock, QStringLiteral("قفل"), [&] { ++taps; }, &parent);
    QAbstractButton* greyed =
        toolbarEntryButton(toolbar_icons::deleteIcon, QStringLiteral("حذف"), {}, &parent);
    QAbstractButton* wide = toolbarEntryButton(
        toolbar_icons::close, QStringLiteral("a label long enough to need two lines"), {}, &parent);
    for (QAbstractButton* b : {active, greyed, wide}) {
        b->resize(b->sizeHint());
        EXPECT_GE(b->width(), kToolbarEntryMinWidth);
    }
    EXPECT_EQ(darkestPixel(*active), kToolbarNavy & 0xFFFFFF);
    EXPECT_EQ(darkestPixel(*greyed), kToolbarGreyed & 0xFFFFFF);
    EXPECT_FALSE(greyed->isEnabled());
    QTest::mouseClick(active, Qt::LeftButton);
    QTest::mouseClick(greyed, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    QAbstractButton* on = hintChip(
        QStringLiteral("مستقيم"), true, [&] { ++taps; }, &parent);
    QAbstractButton* off = hintChip(QStringLiteral("زاوية"), false, {}, &parent);
    for (QAbstractButton* chip : {on, off}) {
        chip->resize(chip->sizeHint());
    }
    QImage image(on->size(), QImage::Format_ARGB32);
    on->render(&image);
    EXPECT_EQ(image.pixel(6, on->height() / 2), kToolbarNavy);
    image = QImage(off->size(), QImage::Format_ARGB32);
    off->render(&image);
    EXPECT_EQ(image.pixel(6, off->height() / 2), kChipIdleFill);
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_EQ(taps, 2);
    EXPECT_TRUE(on->isChecked()) << "a tap leaves the highlight to the controller";
    EXPECT_FALSE(off->isChecked());
}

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
    EXPECT_EQ(controller_.currentUndoStack().size(), 3u);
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
    EXPECT_EQ(controller_.currentUndoStack().size(), 1u);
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
