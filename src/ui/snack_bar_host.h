#pragma once

#include "base/timer.h"
#include "ui/snack_queue.h"

#include <QWidget>

class QLabel;

namespace velnor {

// The snack bar of one window: a bar along the bottom edge, the window's width, showing
// the current message of its queue as plain text (messages often carry outside text, which
// must never render as markup). Stays below open modals. UI thread.
class SnackBarHost : public QWidget {
    Q_OBJECT

public:
    // Lives as a child of the top-level widget `window` and follows its size; `timers` (the
    // messages' durations) must outlive it.
    SnackBarHost(QWidget* window, TimerSource& timers);

    // The host of `widget`'s window, or null.
    static SnackBarHost* of(const QWidget* widget);

    SnackQueue& messages() { return queue_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void layOut();

    SnackQueue queue_;
    QLabel* label_;
};

// Shows `text` at once in the snack bar of `state`'s window, in place of the message shown;
// nothing when the state is gone or its window has no snack bar.
void showSnackForState(const QWidget* state, const QString& text);
// Queues `text` behind the message shown in the snack bar of `context`'s window; nothing
// when its window has no snack bar.
void showSnack(const QWidget* context, const QString& text);

}  // namespace velnor
