// The selection tool bar's entries for a table of selections, without widgets, and the
// look of its buttons and chips.
#include "editor/selection_toolbar_entries.h"

#include "editor/board_controller.h"
#include "editor/toolbar_buttons.h"
#include "render/icon_font.h"

#include "editor/selection_toolbar_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QRawFont>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace velnor {
namespace {

using test::SelectionToolbarTest;
using test::strokeBelow;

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
    const auto lockedStrokes = [this] {
        QStringList ids;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            ids << s->id + (s->locked ? QStringLiteral("*") : QString());
        }
        return ids.join(u' ');
    };
    entries()[3].action();  // 14 15 16 19: lock the unlocked one
    ASSERT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(lockedStrokes(), QStringLiteral("s* ls*"));
    EXPECT_EQ(labelOf(entries(), 19), QStringLiteral("فك القفل"));
    controller_.undo();
    EXPECT_EQ(lockedStrokes(), QStringLiteral("s ls*")) << "undo unlocks only the stroke locked";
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
    EXPECT_EQ(controller_.undoDepth(), 1);
    list.first().chips[6].action();
    const auto* c = elementAs<ConnectorElement>(controller_.currentPageElements().last().get());
    EXPECT_FALSE(c->arrow);
    EXPECT_EQ(controller_.undoDepth(), 2);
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

}  // namespace
}  // namespace velnor
