/*
 * Checks a slider that holds a double, by setting it from code and by dragging it with the mouse.
 * Values set from code are clamped and stay silent, while mouse input reports through valueChanged
 * and released, which signal spies record. The fixture puts the slider beside a text field in an
 * active window, so that the keyboard focus can be watched. It also sets the range from 0 to 2 on
 * which the expected values rest.
 */
#include "ui/continuous_slider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

class ContinuousSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window owns the layout and both widgets, so the plain pointers below stay valid for
        // the whole test and need no delete.
        auto* row = new QHBoxLayout(&window_);
        field_ = new QLineEdit(&window_);
        slider_ = new ContinuousSlider(&window_);
        row->addWidget(field_);
        row->addWidget(slider_);
        window_.resize(400, 60);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        slider_->setRange(0.0, 2.0);
    }

    QWidget window_;
    QLineEdit* field_ = nullptr;
    ContinuousSlider* slider_ = nullptr;
};

TEST_F(ContinuousSliderTest, SetValueClampsAndNeverEmits) {
    QSignalSpy changed(slider_, &ContinuousSlider::valueChanged);
    slider_->setValue(0.123456789);
    EXPECT_DOUBLE_EQ(slider_->value(), 0.123456789) << "a double, not an integer step";
    slider_->setValue(5);
    EXPECT_DOUBLE_EQ(slider_->value(), 2.0);
    // NaN compares false with both limits, so it needs handling of its own. The value stays at the
    // 2.0 it had.
    slider_->setValue(std::nan(""));
    EXPECT_DOUBLE_EQ(slider_->value(), 2.0);
    // The limits come in the wrong order and are swapped. The value of 2.0 then lies above the new
    // maximum and drops to 1.5.
    slider_->setRange(1.5, -1.0);
    EXPECT_DOUBLE_EQ(slider_->minimum(), -1.0);
    EXPECT_DOUBLE_EQ(slider_->maximum(), 1.5);
    EXPECT_DOUBLE_EQ(slider_->value(), 1.5) << "the value follows a narrowed range";
    // The spy has watched since before the first call, so the clamped values and the change of
    // range were silent as well.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ContinuousSliderTest, ADragChangesStepByStepAndTheReleaseGivesTheFinalValue) {
    struct Row {
        const char* name;
        Qt::LayoutDirection direction;
        double pressFraction;  // of the thumb's travel, from the left edge
        // A quarter of the way from the left is 0.25 * 2 = 0.5 when the range starts at the left,
        // and 2 - 0.5 = 1.5 when it starts at the right.
        double expectedAtPress;
    };
    const Row rows[] = {
        {"left to right starts at the left", Qt::LeftToRight, 0.25, 0.5},
        {"right to left starts at the right", Qt::RightToLeft, 0.25, 1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        slider_->setLayoutDirection(row.direction);
        // Set before the spies exist. Both rows start from 0, so the press surely changes the
        // value.
        slider_->setValue(0);
        QSignalSpy changed(slider_, &ContinuousSlider::valueChanged);
        QSignalSpy released(slider_, &ContinuousSlider::released);
        // Asks for the value that lies at the left end, which is 2 from right to left. So left
        // stays the smaller position and fractions count from the left in both directions.
        const double left = slider_->positionOf(row.direction == Qt::LeftToRight ? 0.0 : 2.0);
        const double right = slider_->positionOf(row.direction == Qt::LeftToRight ? 2.0 : 0.0);
        const int y = slider_->height() / 2;
        auto at = [&](double fraction) {
            // Rounding to a whole pixel shifts the value a little, which the tolerance of 0.02 at
            // the press allows for.
            return QPoint(int(std::lround(left + fraction * (right - left))), y);
        };
        QTest::mousePress(slider_, Qt::LeftButton, {}, at(row.pressFraction));
        EXPECT_NEAR(slider_->value(), row.expectedAtPress, 0.02);
        // The press alone already moves the thumb to the pointer and reports once.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(released.count(), 0);
        QTest::mouseMove(slider_, at(0.6));
        EXPECT_EQ(changed.count(), 2);
        // Far past the end: the value stops at the range's end.
        QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(slider_->width() + 50, y));
        const double end = row.direction == Qt::LeftToRight ? 2.0 : 0.0;
        EXPECT_DOUBLE_EQ(slider_->value(), end);
        ASSERT_EQ(released.count(), 1);
        // The signal carries the final value, and the last valueChanged agrees with it, so a
        // listener to either ends up with the same number.
        EXPECT_DOUBLE_EQ(released.at(0).at(0).toDouble(), end);
        EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), end);
        // A move after the release drags nothing.
        QTest::mouseMove(slider_, at(0.1));
        EXPECT_DOUBLE_EQ(slider_->value(), end);
    }
}

TEST_F(ContinuousSliderTest, ClickingItLeavesTheKeyboardFocusWhereItWas) {
    field_->setFocus();
    // Makes sure the field really had the focus; otherwise the last check would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), field_);
    QTest::mouseClick(slider_, Qt::LeftButton, {}, slider_->rect().center());
    EXPECT_EQ(slider_->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::focusWidget(), field_);
}

}  // namespace
}  // namespace velnor
