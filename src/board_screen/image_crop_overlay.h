#pragma once

#include "board_screen/image_crop_geometry.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace velnor {

class BoardController;

// The crop overlay over the whole board view while a picture is cropped: it dims everything
// outside the crop rectangle, draws its thirds, border and eight handles, and takes every
// pointer event (mouse, touch, pen and wheel), so the canvas below gets none. One pointer
// drags at a time; a drag ends when the picture moves on screen (a zoom or pan) while it
// runs. The action bar's "تم" gives the crop (fractions of the picture's box) to `done`,
// "إلغاء" runs `cancel`. Lays itself out again whenever the controller notifies or the UI
// language changes. Each overlay starts with the whole picture. UI thread.
class ImageCropOverlay : public QWidget {
    Q_OBJECT

public:
    ImageCropOverlay(std::shared_ptr<BoardController> controller, std::function<void(QRectF)> done,
                     std::function<void()> cancel, QWidget* parent);
    ~ImageCropOverlay() override;

    // The crop as fractions: QRectF(QPointF(left, top), QPointF(right, bottom)).
    QRectF crop() const { return crop_; }
    QWidget* actionBar() const { return bar_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool dragging() const { return activePointer_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void pointerDown(qint64 pointer, QPointF position);
    void pointerMove(qint64 pointer, QPointF position);
    void pointerUp(qint64 pointer);

    std::shared_ptr<BoardController> controller_;
    std::function<void(QRectF)> onDone_;
    std::function<void()> onCancel_;
    QWidget* bar_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QRectF crop_{0, 0, 1, 1};
    std::optional<qint64> activePointer_;
    QPointF dragStart_;
    QRectF startRect_;
    QRectF startElement_;  // E at the press: the drag ends when it changes
    CropDrag drag_;
};

}  // namespace velnor
