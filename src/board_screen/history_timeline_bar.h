#pragma once

#include "store/panel_layout_store.h"

#include <QAbstractSlider>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace velnor {

class BoardController;

// The time slider's track: 0 (the page's starting point) to the newest entry, which stands
// for the live page. Painted in the board screen's palette; a press or drag jumps to the
// step under the pointer and reports it through userMoved(), never a value set in code.
class TimelineSlider : public QAbstractSlider {
    Q_OBJECT

public:
    static constexpr int trackHeight = 6;
    static constexpr int thumbRadius = 9;

    explicit TimelineSlider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The value under `x` (widget coordinates), rounded to the nearest step.
    int valueAt(double x) const;
    // Where the thumb's centre sits for `value`.
    double xFor(int value) const;

Q_SIGNALS:
    void userMoved(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveTo(double x);
    bool dragging_ = false;
};

// The bar over the board that scrubs through the current page's history: the start label,
// the slider, the shown entry's age and its actions (hide the bar while live; restore this
// version and back to now while an entry is shown). Shows the controller's state at its last
// notification and follows the UI language. As large as its content (a rounded 44-high
// surface, width from the window's, plus a shadow margin), for a FloatingPanel to hold.
// The controller is shared with the board screen; `store` must outlive the bar. UI thread.
class HistoryTimelineBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 44;
    static constexpr int minBarWidth = 240;
    static constexpr int maxBarWidth = 560;
    static constexpr int shadowMargin = 6;

    HistoryTimelineBar(std::shared_ptr<BoardController> controller, PanelLayoutStore& store,
                       QWidget* parent = nullptr);
    ~HistoryTimelineBar() override;

    // The bar's width on a screen `screenWidth` wide: 32 less, kept within 240..560.
    static int barWidthFor(int screenWidth);

    QSize sizeHint() const override;

    TimelineSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QToolButton* hideButton() const { return hideButton_; }
    QToolButton* restoreButton() const { return restoreButton_; }
    QToolButton* backToNowButton() const { return backToNowButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The texts, icons and direction of the UI language.
    void retranslate();
    // The state of the controller's last notification.
    void rebuild();
    void sliderMoved(int value);

    std::shared_ptr<BoardController> controller_;
    PanelLayoutStore* store_;
    QLabel* startLabel_ = nullptr;
    TimelineSlider* slider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QToolButton* hideButton_ = nullptr;
    QToolButton* restoreButton_ = nullptr;
    QToolButton* backToNowButton_ = nullptr;
};

}  // namespace velnor
