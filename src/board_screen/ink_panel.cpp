/*
 * Shows the settings of the board's current tool as a card of sliders, a switch and a font list.
 * refresh() reads the tool from the controller, rebuilds the rows when it differs from the one
 * shown, and then runs the updaters, closures that copy the controller's values into the widgets.
 * Edits go the other way, from a widget's signal straight to the controller. The panel itself
 * calls refresh() only from its language watcher, so whoever changes the controller's values has
 * to see that it is called.
 */
#include "board_screen/ink_panel.h"

#include "base/translation.h"
#include "board_screen/tool_bar.h"
#include "board_screen/tool_list.h"
#include "editor/board_controller.h"
#include "editor/board_ink_settings.h"
#include "editor/eraser_tool.h"
#include "editor/ink_settings.h"
#include "editor/text_tool.h"
#include "render/painted_icons.h"
#include "ui/chrome.h"
#include "ui/continuous_slider.h"
#include "ui/language_scope.h"
#include "ui/remove_later.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

using namespace chrome;

constexpr QRgb kTrackRest = ToggleSwitch::kTrackOff;
constexpr int kCardRadius = 18;
constexpr int kNarrowShadowRoom = 6;
constexpr int kCloseGlyphSize = 18;

// name() gives the colour as #RRGGBB, without alpha, which a style sheet can take.
QString navyText() {
    return QStringLiteral("color: %1;").arg(QColor::fromRgba(navy).name());
}

// lround takes halves away from zero, so 2.5 reads as 3.
QString roundedText(double value) {
    return QString::number(std::lround(value));
}

// A row of a label taking the free width and `control` at its end.
QWidget* labelledRow(const QString& text, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, row);
    label->setFont(fontOfPixels(label->font(), 13.5));
    label->setStyleSheet(navyText());
    line->addWidget(label, 1);
    // The caller may pass a control without a parent; from here the row owns it and it is deleted
    // with the row.
    control->setParent(row);
    line->addWidget(control);
    return row;
}

}  // namespace

// Scales a size of 80 to a ring of 26 and 40 to one of 13. Sizes below about 18.5 would fall under
// 6 and all give a ring of 6, which keeps it visible.
double eraserRingDiameter(double size) {
    return std::clamp(size / 80.0 * 26.0, 6.0, 26.0);
}

// ---- a slider row ----

InkSliderRow::InkSliderRow(const QString& label, std::function<void(double)> change, double minimum,
                           double maximum, QWidget* leading, std::function<void()> release,
                           QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(label, this)),
      value_(new QLabel(this)),
      slider_(new ContinuousSlider(this)) {
    setObjectName(QStringLiteral("inkSliderRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    // The row takes over the leading widget, so it may be created without a parent. With none, the
    // label starts at the edge.
    if (leading) {
        leading->setParent(this);
        line->addWidget(leading);
        line->addSpacing(8);
    }
    label_->setFont(fontOfPixels(label_->font(), 13.5));
    label_->setStyleSheet(navyText());
    // The stretch goes to the label, which pushes the value to the far end of the line.
    line->addWidget(label_, 1);
    value_->setFont(fontOfPixels(value_->font(), 13, QFont::DemiBold));
    value_->setStyleSheet(navyText());
    line->addWidget(value_);
    column->addLayout(line);

    slider_->setRange(minimum, maximum);
    slider_->setTrackHeight(4);
    slider_->setThumbColor(QColor::fromRgba(navy));
    ContinuousSlider* slider = slider_;
    // The painter asks the slider for its value and direction while painting, so the filled part
    // follows both without being set again.
    slider_->setTrackPainter([slider](QPainter& p, const QRectF& track) {
        const double radius = track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kTrackRest));
        p.drawRoundedRect(track, radius, radius);
        const double thumb = slider->positionOf(slider->value());
        QRectF active = track;
        // In a right-to-left layout the filled part runs from the thumb to the right end. On a
        // track from 0 to 200 with the thumb at 50 it covers 50 to 200 there, and 0 to 50
        // otherwise.
        if (slider->layoutDirection() == Qt::RightToLeft) {
            active.setLeft(thumb);
        } else {
            active.setRight(thumb);
        }
        p.setBrush(QColor::fromRgba(amber));
        p.drawRoundedRect(active, radius, radius);
    });
    column->addWidget(slider_);
    // change is called without a test and must not be empty. release may be empty, and then
    // nothing is connected for it.
    connect(slider_, &ContinuousSlider::valueChanged, this, [change](double v) { change(v); });
    if (release) {
        connect(slider_, &ContinuousSlider::released, this, [release](double) { release(); });
    }
}

// The caller formats the text, since the row does not know its unit: an opacity of 0.3 reads 30%
// while a width of 12.4 reads 12.
void InkSliderRow::showValue(double value, const QString& valueText) {
    slider_->setValue(value);
    value_->setText(valueText);
}

// ---- the eraser ring ----

EraserSizeRing::EraserSizeRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("eraserSizeRing"));
    // The largest ring, 26 plus a pen of 1.5, spans 27.5 and so just fits into 28.
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EraserSizeRing::setEraserSize(double size) {
    // refresh() sends the size again even when it is the same, so only a real change repaints.
    if (size != size_) {
        size_ = size;
        update();
    }
}

void EraserSizeRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(navy), 1.5));
    p.setBrush(Qt::NoBrush);
    const double d = diameter();
    // The centre is at 14, so a diameter of 13 draws from 7.5 to 20.5.
    p.drawEllipse(QRectF(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d)));
}

// ---- the highlighter preview ----

HighlighterPreview::HighlighterPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("highlighterPreview"));
    setFixedHeight(32);  // 30 and the 2 above it
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HighlighterPreview::setLook(QColor colour, double opacity) {
    if (colour != colour_ || opacity != opacity_) {
        colour_ = colour;
        opacity_ = opacity;
        update();
    }
}

void HighlighterPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide border on whole pixels: at a width of 200 the box runs
    // from 0.5 to 199.5 and from 2.5 to 31.5.
    const QRectF box = QRectF(0, 2, width(), 30).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(divider), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 8, 8);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    // Set after the border is drawn, so that the border keeps its full width while the bands are
    // cut at the rounded corners.
    p.setClipPath(clip);
    p.setPen(QColor::fromRgba(navy));
    p.setFont(fontOfPixels(font(), 13));
    p.drawText(box, Qt::AlignCenter, translate(u"نص تحت التمييز"));
    // The order matters here: the text is already drawn at full strength, and the opacity applies
    // only to the bands laid over it. The translation makes the box's corner the origin for the
    // bands; the clip was set earlier and does not move with it.
    p.setOpacity(opacity_);
    p.translate(box.topLeft());
    HighlighterBandsPainter{colour_}.paint(p, box.size());
}

// ---- the switch ----

InkSwitch::InkSwitch(QWidget* parent) : ToggleSwitch(parent) {
    setObjectName(QStringLiteral("inkSwitch"));
    // Clicking the switch does not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
}

// ---- the panel ----

InkPanel::InkPanel(std::shared_ptr<BoardController> controller, ToolBar& toolBar, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      toolBar_(&toolBar),
      column_(new QVBoxLayout(this)),
      heading_(new QLabel(this)) {
    setObjectName(QStringLiteral("inkPanel"));
    // The widget is wider than the visible card by the shadow's room on both sides. The margins
    // below add the same room to the inner padding, and paintEvent insets the card by it, so the
    // three must change together.
    setFixedWidth(cardWidth + 2 * kNarrowShadowRoom);
    setLayoutDirection(uiTextDirection());
    column_->setContentsMargins(kNarrowShadowRoom + 14, kNarrowShadowRoom + 10,
                                kNarrowShadowRoom + 14, kNarrowShadowRoom + 12);
    column_->setSpacing(10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* top = new QHBoxLayout;
    heading_->setObjectName(QStringLiteral("inkPanelHeading"));
    heading_->setFont(fontOfPixels(heading_->font(), 14, QFont::Bold));
    heading_->setStyleSheet(navyText());
    top->addWidget(heading_, 1);
    auto* close = iconButton(this, 26);
    close->setObjectName(QStringLiteral("inkPanelClose"));
    close->setIconSize(QSize(kCloseGlyphSize, kCloseGlyphSize));
    close->setIcon(paintedIcon(ToolGlyphPainter{ToolGlyph::close, QColor::fromRgba(grey)},
                               QSize(kCloseGlyphSize, kCloseGlyphSize)));
    // The button asks the tool bar to close the panel and does not hide it itself.
    connect(close, &QToolButton::clicked, this, [this] {
        if (toolBar_) {
            toolBar_->closeInkPanel();
        }
    });
    close_ = close;
    top->addWidget(close_);
    column_->addLayout(top);

    watchUiLanguage(this, [this] {
        setLayoutDirection(uiTextDirection());
        // Row texts are translated only while the rows are built. Forgetting the shown tool makes
        // refresh() build them again even though the tool is the same.
        shownTool_.reset();
        refresh();
    });
}

// An empty shownTool_ is unequal to any tool, so the first call builds the rows. The values must
// come after the rebuild, because new rows start without one and their updaters are added there.
void InkPanel::refresh() {
    const BoardTool tool = controller_->paint().currentTool;
    if (shownTool_ != tool) {
        rebuildRows(tool);
    }
    showValues();
}

void InkPanel::clearRows() {
    // A row's own slider or drop-down may be what got us here: it goes from the event loop.
    if (rows_) {
        column_->removeWidget(rows_);
        removeWidgetLater(rows_);
    }
    // These pointers lead into the removed rows, so they are cleared together with them.
    rows_ = nullptr;
    sliderRows_.clear();
    eraserRing_ = nullptr;
    highlighterPreview_ = nullptr;
    wholeStroke_ = nullptr;
    fontBox_ = nullptr;
    // The updaters hold plain pointers to the old rows. If they were kept, the next showValues()
    // would write to widgets that are due for deletion.
    updaters_.clear();
}

// Replaces the rows with those of `tool`. The tests below are separate, not a chain of else, so a
// tool that passes more than one gets the rows of each, in the order they stand. Each block also
// adds an updater, which gives its widgets their values once showValues() runs.
void InkPanel::rebuildRows(BoardTool tool) {
    clearRows();
    shownTool_ = tool;
    heading_->setText(translate(toolEntryForTool(tool).label));
    close_->setToolTip(translate(u"إغلاق"));

    // One container holds all rows, so clearRows() can drop them in a single step. Adding a row to
    // its layout also makes the container the row's parent.
    rows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column_->addWidget(rows_);
    // Each lambda below holds the controller, which outlives a change in flight.
    const std::shared_ptr<BoardController> controller = controller_;
    const auto addRow = [&](InkSliderRow* row) {
        rows->addWidget(row);
        sliderRows_.append(row);
    };

    if (BoardController::isInkTool(tool)) {
        auto* width = new InkSliderRow(
            translate(u"السماكة"),
            [controller](double v) { controller->inkSettings().setInkWidth(v); }, 1, 30);
        addRow(width);
        // Reads the controller at the time it runs, so the same closure serves later refreshes.
        updaters_.append([this, width] {
            const double w = controller_->inkSettings().currentPreset().width;
            width->showValue(w, roundedText(w));
        });
    }
    if (tool == BoardTool::highlighter) {
        auto* opacity = new InkSliderRow(
            translate(u"الشفافية"),
            [controller](double v) { controller->setHighlighterOpacity(v); }, 0.15, 0.85);
        addRow(opacity);
        highlighterPreview_ = new HighlighterPreview(rows_);
        rows->addWidget(highlighterPreview_);
        updaters_.append([this, opacity] {
            const double o = controller_->highlighterOpacity();
            opacity->showValue(o, QString::number(std::lround(o * 100)) + QLatin1Char('%'));
            // Without a stored highlighter preset the preview uses a fixed colour.
            const auto preset = controller_->presets().find(BoardTool::highlighter);
            QColor colour = QColor::fromRgba(
                preset != controller_->presets().end() ? preset->second.colour : 0xFFFFEB3B);
            // The opacity is handed over separately, so the preset's own alpha is removed to keep
            // it from counting as well.
            colour.setAlpha(255);
            highlighterPreview_->setLook(colour, o);
        });
    }
    if (tool == BoardTool::eraser) {
        // Created first because the slider row takes it as its leading widget and becomes its
        // parent.
        eraserRing_ = new EraserSizeRing;
        auto* radius = new InkSliderRow(
            translate(u"نصف القطر"),
            [controller](double v) {
                // With the dynamic size on, moving the slider first calls fixEraserSize(). The
                // slider's value is set after that, so it is the one written last.
                if (controller->inkSettings().eraserSettings().eraserDynamicSize) {
                    controller->inkSettings().fixEraserSize();
                }
                controller->inkSettings().setEraserSize(v);
            },
            6, 80, eraserRing_);
        addRow(radius);

        wholeStroke_ = new InkSwitch;
        // clicked comes only from the user. The updater's setChecked() does not raise it, so
        // showing the state does not write it back to the controller.
        connect(wholeStroke_, &QAbstractButton::clicked, this,
                [controller](bool on) { controller->inkSettings().setEraseWholeStroke(on); });
        rows->addWidget(labelledRow(translate(u"مسح الخط كاملاً"), wholeStroke_, rows_));
        updaters_.append([this, radius] {
            const EraserTool& eraser = controller_->inkSettings().eraserSettings();
            radius->showValue(eraser.eraserSize, roundedText(eraser.eraserSize));
            eraserRing_->setEraserSize(eraser.eraserSize);
            wholeStroke_->setChecked(eraser.eraseWholeStrokes);
        });
    }
    if (tool == BoardTool::text) {
        fontBox_ = new QComboBox;
        fontBox_->setObjectName(QStringLiteral("fontFamilies"));
        // The board keeps its shortcuts.
        fontBox_->setFocusPolicy(Qt::NoFocus);
        for (const QString& family : fontFamilies()) {
            // The family name is stored as the item's data because the visible text can be a
            // translation: the entry for "Default" shows other words but still sends "Default".
            fontBox_->addItem(family == u"Default" ? translate(u"الخط الافتراضي") : family, family);
        }
        QComboBox* box = fontBox_;
        // activated is raised by the user's choice and not by setCurrentIndex(), so the updater
        // does not trigger it.
        connect(fontBox_, &QComboBox::activated, this, [controller, box](int index) {
            controller->inkSettings().setTextFontFamily(box->itemData(index).toString());
        });
        rows->addWidget(labelledRow(translate(u"الخط"), fontBox_, rows_));

        // The only row here with a release step: the size is applied live while the thumb moves
        // and committed once when it is let go.
        auto* size = new InkSliderRow(
            translate(u"حجم الخط"),
            [controller](double v) { controller->inkSettings().setTextSizeLive(v); }, 8, 200,
            nullptr, [controller] { controller->inkSettings().commitTextSizeChange(); });
        addRow(size);
        updaters_.append([this, size] {
            const QString family = controller_->inkSettings().textToolFontFamily();
            const int index = fontFamilies().indexOf(family);
            // indexOf gives -1 for a family that is not in the list, and the list then shows its
            // first entry.
            fontBox_->setCurrentIndex(std::max(0, index));
            const double value = controller_->textTool().textSize;
            size->showValue(value, roundedText(value));
        });
    }
    // A child created under a parent that is already visible starts hidden, so a rebuild in an
    // open panel has to show it.
    rows_->show();
}

// Runs the updaters in the order their rows were added; with no rows there is nothing to do.
void InkPanel::showValues() {
    for (const std::function<void()>& update : updaters_) {
        update();
    }
}

void InkPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is inset by the shadow's room, which leaves the shadow space inside the widget.
    paintCard(p,
              QRectF(rect()).adjusted(kNarrowShadowRoom, kNarrowShadowRoom, -kNarrowShadowRoom,
                                      -kNarrowShadowRoom),
              kCardRadius, kNarrowShadowRoom);
}

}  // namespace velnor
