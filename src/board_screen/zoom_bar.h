#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <memory>

namespace velnor {

class BoardController;

// The zoom as the zoom bar shows it: round(zoom x 100) followed by "%".
QString zoomPercentText(double zoom);

// The small zoom bar over the board: zoom out (x 0.8), the zoom in percent, whose tap fits
// the page into the view, and zoom in (x 1.25), both about the view's centre. Always laid
// out left to right, in a white rounded bar with a light grey border. Its buttons never take
// the keyboard focus, so the board's shortcuts keep working after a click on them. Follows
// every notification of the controller (each pan step among them), touching the label only
// when its text changes. UI thread.
class ZoomBar : public QWidget {
    Q_OBJECT

public:
    static constexpr double zoomOutFactor = 0.8;
    static constexpr double zoomInFactor = 1.25;

    explicit ZoomBar(std::shared_ptr<BoardController> controller, QWidget* parent = nullptr);

    QAbstractButton* zoomOutButton() const { return zoomOut_; }
    QAbstractButton* percentButton() const { return percent_; }
    QAbstractButton* zoomInButton() const { return zoomIn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::shared_ptr<BoardController> controller_;
    QAbstractButton* zoomOut_;
    QAbstractButton* percent_;
    QAbstractButton* zoomIn_;
};

}  // namespace velnor
