// The chip of the colour, width and template rows, painted into an image.
#include "ui/choice_chip.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Sizes the chip to its current hint each time, so a hint that grew with the selection would show.
// The white ground is what a translucent border blends with.
QImage grab(ChoiceChip& chip) {
    chip.resize(chip.sizeHint());
    QImage image(chip.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    chip.render(&image);
    return image;
}

TEST(ChoiceChipTest, SelectionDrawsAWideBlueBorderWithoutMovingTheLabel) {
    ChoiceChip chip(QStringLiteral("Yellow"), QColor(0xFF, 0xF1, 0x76), QColor(0x21, 0x21, 0x21));
    const QSize idleSize = chip.sizeHint();
    const int midY = idleSize.height() / 2;

    const QImage idle = grab(chip);
    // One faint line at the edge, then the swatch.
    EXPECT_LT(qGray(idle.pixel(0, midY)), 255);
    // An alpha of 0x33 is a fifth of black, so white drops from 255 to about 204, inside both
    // limits.
    EXPECT_GT(qGray(idle.pixel(0, midY)), 150) << "0x33000000 over white is light grey";
    EXPECT_EQ(QColor(idle.pixel(2, midY)), QColor(0xFF, 0xF1, 0x76));

    chip.setSelected(true);
    EXPECT_EQ(chip.sizeHint(), idleSize);
    const QImage selected = grab(chip);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(QColor(selected.pixel(x, midY)), QColor::fromRgba(ChoiceChip::selectedBorder))
            << "column " << x;
    }
    // The wide border covers columns 0 to 2, of which column 2 showed the swatch before. Column 3
    // is left unchecked.
    EXPECT_EQ(QColor(selected.pixel(4, midY)), QColor(0xFF, 0xF1, 0x76));

    // The label is drawn in its colour.
    bool darkText = false;
    for (int x = 0; x < selected.width() && !darkText; ++x) {
        for (int y = 0; y < selected.height() && !darkText; ++y) {
            // The label's 0x21 is below the limit of 0x40, while the yellow swatch has a qGray of
            // 226 and cannot be taken for text.
            darkText = qGray(selected.pixel(x, y)) < 0x40;
        }
    }
    EXPECT_TRUE(darkText);

    QSignalSpy clicks(&chip, &QAbstractButton::clicked);
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(chip.selected()) << "the row decides; a tap only reports";
    EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace velnor
