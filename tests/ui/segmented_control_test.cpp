/*
 * Runs one SegmentedControl through taps, keys and calls from code, and after each step checks
 * that a single segment is checked and which indices were signalled. A user's choice emits
 * `chosen`, while a change made through setCurrent() stays silent.
 */
#include "ui/segmented_control.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace velnor {
namespace {

// The checked segments, and whether exactly those carry the check mark.
QList<int> checked(const SegmentedControl& control) {
    QList<int> indices;
    // segment() gives null past the last index, which ends the loop without a separate count.
    for (int i = 0; control.segment(i); ++i) {
        const QAbstractButton* segment = control.segment(i);
        EXPECT_EQ(segment->isChecked(), !segment->icon().isNull()) << i;
        if (segment->isChecked()) {
            indices << i;
        }
    }
    return indices;
}

TEST(SegmentedControl, ExactlyOneSegmentIsCheckedWhateverHappens) {
    QPixmap tick(16, 16);
    tick.fill(Qt::black);
    SegmentedControl control({"off", "auto", "pen only"}, QIcon(tick));
    control.resize(300, 40);
    control.show();
    QSignalSpy chosen(&control, &SegmentedControl::chosen);
    EXPECT_EQ(checked(control), QList<int>{0});
    EXPECT_EQ(control.current(), 0);

    struct Step {
        const char* what;
        std::function<void()> act;
        int current;
        QList<int> chosen;
    };
    // The steps share one control, so each starts where the last one ended. The second tap on
    // segment 2 changes nothing yet emits 2 again; setCurrent(1) moves silently, and 3 and -1 are
    // ignored, leaving 1.
    const Step steps[] = {
        {"a tap on another segment",
         [&] { QTest::mouseClick(control.segment(2), Qt::LeftButton); },
         2,
         {2}},
        {"a tap on the checked segment",
         [&] { QTest::mouseClick(control.segment(2), Qt::LeftButton); },
         2,
         {2}},
        {"set from outside", [&] { control.setCurrent(1); }, 1, {}},
        {"an index out of range", [&] { control.setCurrent(3); }, 1, {}},
        {"no index", [&] { control.setCurrent(-1); }, 1, {}},
        {"space on a segment",
         [&] {
             control.segment(0)->setFocus();
             QTest::keyClick(control.segment(0), Qt::Key_Space);
         },
         0,
         {0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        chosen.clear();
        step.act();
        EXPECT_EQ(checked(control), QList<int>{step.current});
        EXPECT_EQ(control.current(), step.current);
        QList<int> emitted;
        // The spy holds one argument list per emission, with the index as first argument.
        for (const QList<QVariant>& args : chosen) {
            emitted << args.at(0).toInt();
        }
        EXPECT_EQ(emitted, step.chosen);
    }
}

}  // namespace
}  // namespace velnor
