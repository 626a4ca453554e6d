#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace velnor {

class BoardController;
class PresentationPointerTrail;

enum class PresentationKeyAction { nextPage, previousPage, showControls };

// What a key press or repeat does while presenting: the arrows by text direction, Down and
// Space forward, Up back, Escape shows the controls. Keys held with Ctrl, Alt or Meta, and
// every other key, do nothing.
std::optional<PresentationKeyAction> presentationKeyAction(int key, Qt::KeyboardModifiers modifiers,
                                                           Qt::LayoutDirection direction);

// A press held under 350 ms that ended under 20 px from where it began.
bool isPresentationTap(std::int64_t heldMs, double movedPx);
// A press this close to the top edge shows the controls at once.
constexpr double presentationTopBand = 72;

// The pointer trail drawn over the board. It takes no pointer input, so every press, touch
// and pen reaches the canvas below, and repaints only the region the old and the new points
// cover: the canvas behind is repainted wherever this transparent widget updates.
class PointerTrailView : public QWidget {
    Q_OBJECT

public:
    static constexpr double width = 6;
    static constexpr QRgb colour = 0xFFFF3B30;

    PointerTrailView(const PresentationPointerTrail& trail, QWidget* parent);

    // The region the points painted last cover; empty without points.
    QRect paintedRect() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trailChanged();

    const PresentationPointerTrail& trail_;
    QRect painted_;
};

struct PresentationOverlayActions {
    std::function<void()> exit;
    std::function<void(int)> step;  // +1 or -1, from a step button
};

// The controls of presentation mode, each its own small widget over `area` so the board
// between them keeps its input: the exit button (always, dimmed), the end bar and the step
// buttons (while the controls show), and the page counter (while flashed). Boards of one
// page have neither step buttons nor counter. Placed in the UI direction whenever the area
// resizes; follows the controller's page and the UI language. UI thread.
class PresentationOverlay : public QObject {
    Q_OBJECT

public:
    static constexpr int fadeMs = 250;
    static constexpr double exitOpacity = 0.55;
    static constexpr int stepButtonSize = 52;

    PresentationOverlay(QWidget* area, std::shared_ptr<BoardController> controller,
                        PresentationOverlayActions actions);
    ~PresentationOverlay() override;

    void setControlsShown(bool shown);
    void setPageCounterShown(bool shown);
    // Takes the widgets off the screen at once; they are deleted with the overlay.
    void hideAll();

    QPushButton* exitButton() const { return exit_; }
    QPushButton* endBar() const { return endBar_; }
    QAbstractButton* nextButton() const { return next_; }
    QAbstractButton* previousButton() const { return previous_; }
    QLabel* pageCounter() const { return counter_; }
    QGraphicsOpacityEffect* exitOpacityEffect() const { return exitEffect_; }
    QPropertyAnimation* endBarFade() const { return endBarFade_; }
    QPropertyAnimation* pageCounterFade() const { return counterFade_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void refresh();
    void place();
    void fade(QPropertyAnimation* animation, QWidget* widget, bool shown);

    QWidget* area_;
    std::shared_ptr<BoardController> controller_;
    PresentationOverlayActions actions_;
    bool controlsShown_ = false;
    bool counterShown_ = false;
    QPointer<QPushButton> exit_;
    QPointer<QPushButton> endBar_;
    QPointer<QAbstractButton> next_;
    QPointer<QAbstractButton> previous_;
    QPointer<QLabel> counter_;
    QGraphicsOpacityEffect* exitEffect_ = nullptr;
    QPropertyAnimation* endBarFade_ = nullptr;
    QPropertyAnimation* counterFade_ = nullptr;
};

}  // namespace velnor
