#pragma once

#include "ui/result_slot.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace velnor {

// Whether a tap on the scrim closes a modal without a value.
enum class OutsideTap { closes, staysOpen };

// Whether Escape or the back key closes a modal without a value: only where a tap outside
// does too (a progress dialog stays), or always, as the modal's own cancel does (a dialog
// that a stray tap must not cancel, holding typed text).
enum class BackKey { asOutsideTap, cancels };

enum class ModalKind { dialog, sheet };

// A modal layer over a whole window: a scrim that takes all pointer input and keeps
// keyboard focus and window shortcuts from the widgets below, and a panel with the content,
// centred for a dialog or along the bottom for a sheet. Follows the window's size and, like
// every widget, the layout direction of the UI language. Deletes itself, and the content
// with it, from the event loop after closing. UI thread.
class ModalOverlay : public QWidget {
    Q_OBJECT

public:
    // Shows `content` (taking ownership) over the window of `context` and resumes with the
    // value it closes with; invalid when it closes without one or the window goes away.
    static QCoro::Task<QVariant> run(QWidget* context, QWidget* content, ModalKind kind,
                                     OutsideTap outsideTap,
                                     BackKey backKey = BackKey::asOutsideTap);

    // The overlay holding `widget`, or null.
    static ModalOverlay* of(const QWidget* widget);
    // The overlay open over the window of `widget` (shown and not closed yet), or null.
    static ModalOverlay* openOver(const QWidget* widget);
    // Runs `run` once no overlay is open over the window of `context`: now, or from the event
    // loop after the last open one went away. Never when `guard` or `context` is gone by then.
    static void whenNoneOpen(QWidget* context, QObject* guard, std::function<void()> run);

    ~ModalOverlay() override;

    ModalKind kind() const { return kind_; }
    OutsideTap outsideTap() const { return outsideTap_; }
    BackKey backKey() const { return backKey_; }
    QWidget* panel() const { return panel_; }
    // The colour laid over the window; black at 54 % unless set.
    void setScrim(QColor colour);
    // The least room a dialog keeps from the window's left and right and from its top and
    // bottom edges; 40 and 24 unless set.
    void setDialogInsets(int horizontal, int vertical);
    // Sizes a dialog to these shares of the window's width and height (each in (0, 1]),
    // whatever its content asks for, so that content laid out for the room it gets (a grid
    // of pages) can take most of a large window.
    void setDialogShare(qreal width, qreal height);

    // Hides the overlay and resumes the shower with `result` (invalid: nothing), inside this
    // call. False, doing nothing, once closed.
    bool closeWith(QVariant result = {});

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ModalOverlay(QWidget* window, QWidget* content, ModalKind kind, OutsideTap outsideTap,
                 BackKey backKey, ResultSlot* result);

    void open();
    void layOutPanel();
    bool isOutsidePanel(const QPointF& position) const;
    bool focusInside(QWidget* from, bool next);

    ModalKind kind_;
    OutsideTap outsideTap_;
    BackKey backKey_;
    ResultSlot* result_;
    QWidget* panel_;
    QPointer<QWidget> previousFocus_;
    bool pressedOutside_ = false;
    QColor scrim_;
    int dialogInsetX_;
    int dialogInsetY_;
    // Not set: the dialog is as large as its content within the insets.
    std::optional<QSizeF> dialogShare_;
};

template <typename T = QVariant>
QCoro::Task<std::optional<T>> showModalDialog(QWidget* context, QWidget* content,
                                              OutsideTap outsideTap,
                                              BackKey backKey = BackKey::asOutsideTap) {
    const QVariant result =
        co_await ModalOverlay::run(context, content, ModalKind::dialog, outsideTap, backKey);
    co_return resultAs<T>(result);
}

template <typename T = QVariant>
QCoro::Task<std::optional<T>> showModalSheet(QWidget* context, QWidget* content,
                                             OutsideTap outsideTap) {
    const QVariant result =
        co_await ModalOverlay::run(context, content, ModalKind::sheet, outsideTap);
    co_return resultAs<T>(result);
}

// Closes the modal that holds `widget` with `result` (invalid: nothing); the content's
// buttons call it. False when `widget` is in no open modal.
bool closeModal(const QWidget* widget, QVariant result = {});

}  // namespace velnor
