#pragma once

#include "model/enums.h"
#include "ui/toggle_switch.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace velnor {

class BoardController;
class ContinuousSlider;
class ToolBar;

// The diameter of the eraser's size ring for an eraser of `size`.
double eraserRingDiameter(double size);

// One row of the ink panel: an optional leading view, the label taking the free width and
// the value text; under them a continuous slider from `minimum` to `maximum`. Moving the
// thumb calls `change`, letting go calls `release`.
class InkSliderRow : public QWidget {
    Q_OBJECT

public:
    InkSliderRow(const QString& label, std::function<void(double)> change, double minimum,
                 double maximum, QWidget* leading = nullptr, std::function<void()> release = {},
                 QWidget* parent = nullptr);

    // The thumb at `value` (clamped into the range) and the text beside the label.
    void showValue(double value, const QString& valueText);
    ContinuousSlider* slider() const { return slider_; }
    QLabel* label() const { return label_; }
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* label_;
    QLabel* value_;
    ContinuousSlider* slider_;
};

// The eraser's size: a navy ring of eraserRingDiameter in a 28-unit box.
class EraserSizeRing : public QWidget {
public:
    explicit EraserSizeRing(QWidget* parent = nullptr);
    void setEraserSize(double size);
    double diameter() const { return eraserRingDiameter(size_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_ = 18;
};

// A sample text under the two highlighter bands, drawn at the highlighter's opacity.
class HighlighterPreview : public QWidget {
public:
    explicit HighlighterPreview(QWidget* parent = nullptr);
    void setLook(QColor colour, double opacity);
    QColor colour() const { return colour_; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    double opacity_ = 0.4;
};

// The program's switch, which here never takes the keyboard focus: the board keeps its keys.
class InkSwitch : public ToggleSwitch {
public:
    explicit InkSwitch(QWidget* parent = nullptr);
};

// The card beside the pill with the settings of the current tool: thickness for the ink
// tools, opacity and its preview for the highlighter, radius and whole-stroke erasing for
// the eraser, font and size for the text tool. 280 wide, laid out in the UI direction,
// headed by the tool's name and a close cross. Every change goes straight to the
// controller. The rows are built again only when the tool or the UI language changes, so a
// drag keeps its slider. UI thread.
class InkPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 280;

    InkPanel(std::shared_ptr<BoardController> controller, ToolBar& toolBar,
             QWidget* parent = nullptr);

    void refresh();

    QLabel* heading() const { return heading_; }
    QAbstractButton* closeButton() const { return close_; }
    const QList<InkSliderRow*>& sliderRows() const { return sliderRows_; }
    EraserSizeRing* eraserRing() const { return eraserRing_; }
    HighlighterPreview* highlighterPreview() const { return highlighterPreview_; }
    InkSwitch* wholeStrokeSwitch() const { return wholeStroke_; }
    QComboBox* fontBox() const { return fontBox_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows(BoardTool tool);
    void clearRows();
    void showValues();

    std::shared_ptr<BoardController> controller_;
    QPointer<ToolBar> toolBar_;
    QVBoxLayout* column_;
    QLabel* heading_;
    QAbstractButton* close_;
    QWidget* rows_ = nullptr;
    QList<InkSliderRow*> sliderRows_;
    EraserSizeRing* eraserRing_ = nullptr;
    HighlighterPreview* highlighterPreview_ = nullptr;
    InkSwitch* wholeStroke_ = nullptr;
    QComboBox* fontBox_ = nullptr;
    std::optional<BoardTool> shownTool_;
    QList<std::function<void()>> updaters_;
};

}  // namespace velnor
