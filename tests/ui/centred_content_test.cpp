// Buttons that keep icon and label together, and wrapped labels with a fixed line pitch, as
// drawn in both directions.
#include "ui/centred_button.h"
#include "ui/line_spaced_label.h"
#include "ui/segmented_control.h"

#include "support/test_pictures.h"

#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace velnor {
namespace {

// The test icon is a plain red square, so its ink tells apart from the label's.
QIcon redSquare() {
    // The square is exactly as large as the icon size the button test sets, 20 by 20.
    QPixmap square(20, 20);
    square.fill(Qt::red);
    return QIcon(square);
}

// Tells the icon's ink from everything else. Only nearly pure red passes: a half-blended edge
// pixel such as (255, 128, 128) fails on green and blue.
bool isRed(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

// Both rectangles are in the coordinates of the whole image, not of the searched area. A part that
// was not drawn is expected as a null rectangle, which the tests ask for with isNull().
struct Ink {
    QRect icon;
    QRect label;
};

// Where the icon and the label were drawn inside `area` of `image`.
Ink inkOf(const QImage& image, const QRect& area) {
    // Each kind of ink is copied in black onto a white image of its own, so that inkBounds sees
    // one kind at a time. The copies have the size of the source, so positions carry over
    // unchanged.
    QImage icon(image.size(), QImage::Format_ARGB32);
    QImage label(image.size(), QImage::Format_ARGB32);
    icon.fill(Qt::white);
    label.fill(Qt::white);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Red has to be tested first. Pure red has a qGray of 87 (255 * 11 / 32), below the
            // limit of 120, so the icon would otherwise count as label ink too.
            if (isRed(c)) {
                icon.setPixel(x, y, qRgb(0, 0, 0));
            } else if (qGray(c) < 120) {
                // The limit keeps light decoration out of the label: the border colour #D2D9E6
                // used below has a qGray of 216. A pale blend of red and white, such as (255, 128,
                // 128) with 171, lands in neither image.
                label.setPixel(x, y, qRgb(0, 0, 0));
            }
        }
    }
    return {test::inkBounds(icon, Qt::white, area), test::inkBounds(label, Qt::white, area)};
}

// Icon and label form one group in the middle of `area`, the icon first in reading order.
void expectOneCentredGroup(const QImage& image, const QRect& area, Qt::LayoutDirection direction) {
    const Ink ink = inkOf(image, area);
    // A failed ASSERT leaves only this function, so the calling test goes on with its next
    // combination.
    ASSERT_FALSE(ink.icon.isNull()) << "the icon is drawn";
    ASSERT_FALSE(ink.label.isNull()) << "the label is drawn";
    const bool ltr = direction == Qt::LeftToRight;
    // Counts the empty columns between the two. QRect::right() is the last column inside, hence
    // the 1: an icon in columns 100 to 119 and a label from 124 on give 124 - 119 - 1 = 4. In the
    // wrong order, or with an overlap, the result is negative and the next check fails.
    const int gap =
        ltr ? ink.label.left() - ink.icon.right() - 1 : ink.icon.left() - ink.label.right() - 1;
    EXPECT_GE(gap, 0) << "the icon comes first in reading order";
    EXPECT_LT(gap, 16) << "icon and label stay together";
    const QRect group = ink.icon.united(ink.label);
    // The 1 turns the inclusive right column into an edge, so an area from 0 to 299 has its centre
    // at 150.0. Ink seldom fills the whole box of a text, which is why the comparison allows 4
    // pixels.
    const double groupCentre = (group.left() + group.right() + 1) / 2.0;
    const double areaCentre = (area.left() + area.right() + 1) / 2.0;
    EXPECT_NEAR(groupCentre, areaCentre, 4) << "the group is centred";
}

// One label for each script. Each is drawn in both layout directions, so the order of icon and
// label must follow the widget's direction and not the script of the text.
const QString kLabels[] = {QStringLiteral("Record new"), QStringLiteral("تسجيل صوتي جديد")};

TEST(CentredButtonTest, IconAndLabelFormOneCentredGroupInBothDirections) {
    struct Row {
        const char* name;
        // Makes a fresh button for each combination, so no direction, text or style is left over
        // from the one before.
        std::function<std::unique_ptr<QAbstractButton>()> make;
    };
    const Row rows[] = {
        {"tool button with a bordered, padded style sheet",
         [] {
             auto button = std::make_unique<CentredToolButton>();
             // The padding is the same on both sides, so the middle of the padded content is still
             // the middle of the button, which is what the check measures against.
             button->setStyleSheet(
                 QStringLiteral("QToolButton { color: #14213D; border: 1px solid #D2D9E6;"
                                " border-radius: 20px; padding: 0 12px; }"
                                "QToolButton:hover { background: #F2F4F7; }"));
             return std::unique_ptr<QAbstractButton>(std::move(button));
         }},
        {"plain tool button",
         [] { return std::unique_ptr<QAbstractButton>(std::make_unique<CentredToolButton>()); }},
        {"push button",
         [] { return std::unique_ptr<QAbstractButton>(std::make_unique<CentredPushButton>()); }},
        {"push button with a style sheet aligning its text",
         [] {
             auto button = std::make_unique<CentredPushButton>();
             // Asks for left-aligned text on purpose: the group must come out centred all the
             // same.
             button->setStyleSheet(QStringLiteral(
                 "QPushButton { text-align: left; border: 1px solid #D2D9E6; padding: 0 12px; }"));
             return std::unique_ptr<QAbstractButton>(std::move(button));
         }},
    };
    // Runs on across all loops, so every combination keeps its own picture: 4 buttons, 2
    // directions and 2 labels give the numbers 0 to 15.
    int picture = 0;
    for (const Row& row : rows) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            for (const QString& label : kLabels) {
                SCOPED_TRACE(testing::Message()
                             << row.name << ", " << label.toStdString()
                             << (direction == Qt::LeftToRight ? ", ltr" : ", rtl"));
                std::unique_ptr<QAbstractButton> button = row.make();
                button->setLayoutDirection(direction);
                button->setIcon(redSquare());
                button->setIconSize(QSize(20, 20));
                button->setText(label);
                // Much wider than the icon and a short label need, so a group pushed to one side
                // would miss the centre by more than the tolerance.
                button->resize(300, 40);
                button->show();
                expectOneCentredGroup(test::drawnImage(*button), button->rect(), direction);
                test::keepPicture(*button, QStringLiteral("centred_button_%1").arg(picture++));
            }
        }
    }
}

TEST(CentredButtonTest, ALabelWithoutIconOrTooWideForTheButtonIsStillDrawn) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        CentredToolButton noIcon;
        noIcon.setLayoutDirection(direction);
        noIcon.setText(QStringLiteral("Select"));
        noIcon.resize(200, 36);
        noIcon.show();
        const QImage plain = test::drawnImage(noIcon);
        const Ink ink = inkOf(plain, plain.rect());
        ASSERT_FALSE(ink.label.isNull());
        // Without an icon the label alone is centred: half of the 200 pixels of width is 100.
        EXPECT_NEAR((ink.label.left() + ink.label.right() + 1) / 2.0, 100, 4);

        CentredToolButton narrow;
        narrow.setLayoutDirection(direction);
        narrow.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        narrow.setIcon(redSquare());
        narrow.setText(QStringLiteral("A label far wider than its button"));
        narrow.resize(60, 36);
        narrow.show();
        const QImage cramped = test::drawnImage(narrow);
        // Only the icon is required here. How much of the label fits into the 60 pixels is left
        // open.
        EXPECT_FALSE(inkOf(cramped, cramped.rect()).icon.isNull());
    }
}

TEST(CentredButtonTest, TheCheckedSegmentKeepsItsCheckMarkBesideItsLabel) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        // The red square serves as the check mark, so inkOf finds the mark as the icon.
        SegmentedControl control({QStringLiteral("تحديد"), QStringLiteral("Eraser")}, redSquare());
        control.setLayoutDirection(direction);
        control.resize(300, 40);
        control.show();
        // Going from 0 to 1 also shows that the mark leaves the segment that had it.
        for (int index : {0, 1}) {
            SCOPED_TRACE(index);
            control.setCurrent(index);
            const QImage image = test::drawnImage(control);
            // The segment's geometry is used as an area of the control's own picture, so both must
            // share one coordinate system.
            expectOneCentredGroup(image, control.segment(index)->geometry(), direction);
            // With two segments, 1 - index is the other one.
            const Ink other = inkOf(image, control.segment(1 - index)->geometry());
            EXPECT_TRUE(other.icon.isNull()) << "only the checked segment has the mark";
        }
        test::keepPicture(control, direction == Qt::LeftToRight
                                       ? QStringLiteral("segmented_control_ltr")
                                       : QStringLiteral("segmented_control_rtl"));
    }
}

// The tops of the runs of rows of `image` that hold dark ink.
QList<int> inkLineTops(const QImage& image) {
    QList<int> tops;
    // Whether the row above held ink. Only the first row of a run is noted, so ink in rows 5 to 12
    // and 29 to 36 gives 5 and 29. It starts as false, so a run that touches row 0 counts, and an
    // image without ink gives an empty list.
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            // The label's colour #757575 has a qGray of 117, so fully covered pixels pass while
            // paler edge pixels do not.
            ink = qGray(image.pixel(x, y)) < 128;
        }
        if (ink && !inside) {
            tops << y;
        }
        inside = ink;
    }
    return tops;
}

TEST(LineSpacedLabelTest, WrappedLinesStandOneAndAHalfTimesTheFontSizeApart) {
    // Words without dots or marks, so each line's ink is one run of rows, the same in every
    // line; Arabic text falls back to a font much taller than the label's own. A 16-pixel
    // font: lines 24 pixels apart, where a rich-text 150 % gave 33 and more.
    struct Row {
        const char* name;
        QString word;
        Qt::LayoutDirection direction;
    };
    const Row rows[] = {
        {"Arabic, right to left", QStringLiteral("سلام"), Qt::RightToLeft},
        {"English, left to right", QStringLiteral("moon"), Qt::LeftToRight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineSpacedLabel label;
        label.setLayoutDirection(row.direction);
        QFont font = label.font();
        font.setPixelSize(16);
        label.setFont(font);
        label.setStyleSheet(QStringLiteral("background: white; color: #757575;"));
        label.setContentsMargins(10, 0, 10, 0);
        // Twelve copies of the word are meant to need more than one line at this width; the check
        // on the number of tops makes sure of it.
        label.setText(QStringList(12, row.word).join(u' '));
        label.setFixedWidth(220);
        // The height depends on the font, the margins and the text, so it is asked for after all
        // of them are set.
        label.setFixedHeight(label.heightForWidth(220));
        label.show();

        const qreal pitch = 24;
        EXPECT_DOUBLE_EQ(label.linePitch(), pitch);
        const QImage image = test::drawnImage(label);
        const QList<int> tops = inkLineTops(image);
        ASSERT_GE(tops.size(), 2) << "the text wraps";
        // Each line takes one full pitch, the last one included: three lines give 3 * 24 = 72.
        EXPECT_EQ(label.height(), int(std::ceil(tops.size() * pitch)));
        for (int i = 1; i < tops.size(); ++i) {
            EXPECT_NEAR(tops[i] - tops[i - 1], pitch, 1) << "line " << i;
        }
        // The text starts at the reading side, inside the margins.
        const QRect ink = test::inkBounds(image, Qt::white);
        if (row.direction == Qt::RightToLeft) {
            // The last column inside the right margin is 220 - 1 - 10 = 209. The 3 pixels allow
            // for the space a glyph leaves at its side.
            EXPECT_NEAR(ink.right(), label.width() - 1 - 10, 3);
        } else {
            EXPECT_NEAR(ink.left(), 10, 3);
        }
        EXPECT_TRUE(label.hasHeightForWidth());
        // The size hint must agree with heightForWidth, or a layout would reserve a height that
        // does not suit the wrapped text.
        EXPECT_EQ(label.sizeHint().height(), label.heightForWidth(label.sizeHint().width()));
        test::keepPicture(label, row.direction == Qt::LeftToRight
                                     ? QStringLiteral("line_spaced_label_ltr")
                                     : QStringLiteral("line_spaced_label_rtl"));
        // Setting a point size replaces the pixel size. At 96 dots per inch, 12 points are 16
        // pixels and the pitch is 24 again; at other densities it scales along.
        font.setPointSize(12);
        label.setFont(font);
        EXPECT_DOUBLE_EQ(label.linePitch(), 1.5 * 12 * label.logicalDpiY() / 72.0)
            << "a point size counts in pixels of the screen";
    }
}

}  // namespace
}  // namespace velnor
