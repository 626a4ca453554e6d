/*
 * Checks that callAfterNextPaint holds its callback back while the widget is hidden, runs it one
 * time after a paint, and drops it when the widget is destroyed first. An event filter counts
 * paints, and the callback records that count when it runs.
 */
#include "ui/after_paint.h"

#include "support/run_sync.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Counts the paints of the widget it watches; installed first, it sees each before the
// callback's own filter does.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for a paint and 0 otherwise; returning false lets the event go on
        // to the widget.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(AfterNextPaint, RunsOnceAfterTheFirstFrameAndNeverForAWidgetGoneFirst) {
    QWidget widget;
    widget.resize(120, 80);
    PaintCounter counter;
    widget.installEventFilter(&counter);
    int calls = 0;
    int paintsAtCall = -1;
    callAfterNextPaint(&widget, [&] {
        ++calls;
        paintsAtCall = counter.paints;
    });
    // Hidden, it is never painted.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(calls, 0);

    widget.show();
    test::runUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_GE(paintsAtCall, 1) << "after the frame, not before it";
    const int paints = counter.paints;
    // repaint() paints at once, and the raised count proves a second frame happened before "once"
    // is checked.
    widget.repaint();
    EXPECT_GT(counter.paints, paints);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1) << "once";

    auto gone = std::make_unique<QWidget>();
    bool called = false;
    callAfterNextPaint(gone.get(), [&] { called = true; });
    gone->show();
    // Destroyed before the event loop turns again, with the callback still pending.
    gone.reset();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velnor
