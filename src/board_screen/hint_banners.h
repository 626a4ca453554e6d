#pragma once

#include "board_screen/tool_hint.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>

namespace velnor {

class BoardController;

// A banner over the board view (its parent), centred horizontally 72 px below the view's
// top and sized to its content, so the board beside it keeps its input. It follows the
// view's size. UI thread.
class BoardHintBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTop = 72;
    static constexpr int kSideRoom = 16;  // kept free on either side in a narrow view

protected:
    BoardHintBanner(std::shared_ptr<BoardController> controller, QWidget* view, QColor textColour);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Sizes the banner to its content (wrapping the text in a narrow view) and centres it.
    void place();

    std::shared_ptr<BoardController> controller_;
    QLabel* label_;
};

// What the current mode expects of the user (tool_hint.h): on a dark navy banner, white
// text and, for the eyedropper, a close button that disarms it. Hidden while no hint holds.
// A banner without the close button lets every pointer event (mouse, touch, pen) through to
// the canvas under it; the eyedropper's takes the events that fall on it (the canvas is no
// parent of the banner, so nothing it leaves unhandled goes there). Refreshed on
// every notification of the controller and every change of the UI language.
class ToolHintBanner final : public BoardHintBanner {
    Q_OBJECT

public:
    ToolHintBanner(std::shared_ptr<BoardController> controller, QWidget* view);

    std::optional<ToolHint> shownHint() const { return shown_; }
    QLabel* label() const { return label_; }
    QAbstractButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QAbstractButton* cancel_;
    std::optional<ToolHint> shown_;
};

// While the controller is in connector mode: a white banner with the connector hint and a
// cancel chip that leaves the mode (cancelConnectorMode). Hidden otherwise. Refreshed on
// every notification of the controller and every change of the UI language.
class ConnectorHintBanner final : public BoardHintBanner {
    Q_OBJECT

public:
    ConnectorHintBanner(std::shared_ptr<BoardController> controller, QWidget* view);

    QLabel* label() const { return label_; }
    QAbstractButton* cancelChip() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QAbstractButton* cancel_;
};

}  // namespace velnor
