/*
 * Shows the board's layers as a collapsible list and turns taps into calls on the board
 * controller. Rows keep no copy of layer state: a tap only calls the controller, and the new look
 * comes from LayersSection::refresh(), which runs on the controller's changed signal and passes
 * the call on to every row. The open or closed state is the one thing held here, in the section,
 * and the header reads it through a reference. Texts and reading direction are set anew at each
 * refresh, so a language switch takes the same path.
 */
#include "board_screen/layers_section.h"
#include "editor/board_controller.h"

#include "base/translation.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velnor {

namespace {

const QColor kHelpGrey(0xFF5B6678);
const QColor kRadioGrey(0xFF8793A8);
const QColor kPaleAmber(0xFFFFF1CC);
// Side of the square the radio mark is drawn in. keepRadioRoom() and paintEvent() both use it, so
// that the room left in the layout and the painted circle stay in step.
constexpr int kRadioSide = 20;

QLabel* textLabel(double points, const QColor& colour, QWidget* parent, bool wraps = false) {
    // Wrapped lines get their height from the scroll area the section lives in, which lays
    // it out by height for width.
    auto* label = new QLabel(parent);
    label->setWordWrap(wraps);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Mouse events pass through to the widget below, so a tap on a row's text counts as a click on
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPushButton* compactButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    // A tap leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 6px; color: #14213D; }") +
                          disabledButtonRule(u"QPushButton", ButtonLook::text));
    return button;
}

// Walks all strokes of the current page, and each row calls it on each refresh, so the cost is
// strokes times layers.
int strokesOnLayer(const BoardController& controller, int layer) {
    const QList<StrokePtr>& strokes = controller.currentPageStrokes().items();
    return int(std::count_if(strokes.begin(), strokes.end(),
                             [layer](const StrokePtr& stroke) { return stroke->ly == layer; }));
}

// The header: the title and a chevron, down while collapsed and up while expanded.
class SectionHeader : public QAbstractButton {
public:
    // The flag is held by reference, not copied: it must live as long as the header is painted,
    // and whoever flips it has to call update() for the chevron to turn.
    SectionHeader(const bool& expanded, QWidget* parent)
        : QAbstractButton(parent), expanded_(expanded) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        QFont titleFont = font();
        titleFont.setPointSizeF(13.5);
        titleFont.setWeight(QFont::DemiBold);
        setFont(titleFont);
    }
    QSize sizeHint() const override {
        // The 40 px cover the 32 that paintEvent() keeps from the text for the chevron, plus 8 to
        // spare.
        return {fontMetrics().horizontalAdvance(text()) + 40,
                std::max(36, fontMetrics().height() + 12)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The chevron sits at the end side. At a width of 200 it spans 172 to 196 left to right
        // with the text in 0 to 168, and 4 to 28 right to left with the text from 32.
        const QRectF chevronBox =
            rtl ? QRectF(4, 0, 24, height()) : QRectF(width() - 28, 0, 24, height());
        const QRectF textBox =
            rtl ? QRectF(32, 0, width() - 32, height()) : QRectF(0, 0, width() - 32, height());
        p.setPen(kNavy);
        p.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
        const QPointF c = chevronBox.center();
        // The tip lies dy below the centre and the arms dy above it, so the negative value turns
        // the chevron upwards.
        const double dy = expanded_ ? -3 : 3;
        QPainterPath chevron;
        chevron.moveTo(c.x() - 6, c.y() - dy);
        chevron.lineTo(c.x(), c.y() + dy);
        chevron.lineTo(c.x() + 6, c.y() - dy);
        p.setPen(QPen(kNavy, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
    }

private:
    const bool& expanded_;
};

}  // namespace

LayerRow::LayerRow(BoardController* controller, int layer, QWidget* parent)
    : QAbstractButton(parent), controller_(controller), layer_(layer) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // A button's policy would keep the row as wide as its unwrapped texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = textLabel(12.5, kNavy, this);
    // Wraps rather than lose its end, the count, beside the two buttons.
    subtitle_ = textLabel(11, kHelpGrey, this, /*wraps=*/true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    hide_ = compactButton(this);
    lock_ = compactButton(this);
    row->addWidget(hide_);
    row->addWidget(lock_);
    // Needed once here, as changeEvent() calls it only when the direction changes later.
    keepRadioRoom();
    connect(this, &QAbstractButton::clicked, this, [this] { controller_->setActiveLayer(layer_); });
    connect(hide_, &QPushButton::clicked, this, [this] { controller_->toggleLayerHidden(layer_); });
    connect(lock_, &QPushButton::clicked, this, [this] { controller_->toggleLayerLocked(layer_); });
}

// Box layouts mirror their items but not their margins: the room kept for the radio follows
// the direction by hand.
void LayerRow::keepRadioRoom() {
    // This makes 34 px. The radio takes 8 to 28 from the start edge, which leaves 6 px before the
    // texts.
    const int radioRoom = kRadioSide + 14;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    layout()->setContentsMargins(rtl ? 4 : radioRoom, 4, rtl ? radioRoom : 4, 4);
}

void LayerRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The direction is set on the whole section in LayersSection::refresh(), and Qt hands it down
    // to the rows, which learn of it here.
    if (event->type() == QEvent::LayoutDirectionChange) {
        keepRadioRoom();
    }
}

bool LayerRow::isActive() const {
    return controller_->activeLayer() == layer_;
}

void LayerRow::refresh() {
    const bool active = isActive();
    const int strokes = strokesOnLayer(*controller_, layer_);
    // Layers count from 0 in the code and from 1 on screen: layer 4 reads as 5.
    title_->setText(trArgs(u"الطبقة {0}", layer_ + 1));
    subtitle_->setText(active ? trArgs(u"ترسم عليها الآن · عدد الخطوط: {0}", strokes)
                              : trArgs(u"عدد الخطوط: {0}", strokes));
    // Both buttons name what a tap will do, not the present state: a hidden layer offers to be
    // shown.
    hide_->setText(buttonText(controller_->paint().hiddenLayers.contains(layer_)
                                  ? translate(u"إظهار")
                                  : translate(u"إخفاء")));
    lock_->setText(buttonText(controller_->lockedLayers().contains(layer_) ? translate(u"فك القفل")
                                                                           : translate(u"قفل")));
    // The radio and the background are painted by the row itself, so new label texts alone would
    // leave them stale.
    update();
}

void LayerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool active = isActive();
    if (active) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(background, kPaleAmber);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? width() - 8 - kRadioSide : 8;
    const QRectF radio(x, (height() - kRadioSide) / 2.0, kRadioSide, kRadioSide);
    const QColor colour = active ? kNavy : kRadioGrey;
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    // Inside the 20 px square the ring is 16 px across and the active layer's dot 8 px.
    p.drawEllipse(radio.adjusted(2, 2, -2, -2));
    if (active) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(radio.adjusted(6, 6, -6, -6));
    }
}

LayersSection::LayersSection(std::shared_ptr<BoardController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    header_ = new SectionHeader(expanded_, this);
    column->addWidget(header_);
    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(2);
    help_ = textLabel(12, kHelpGrey, body_, /*wraps=*/true);
    bodyColumn->addWidget(help_);
    // The highest layer comes first, so a place in rows_ is not the layer number; ask the row's
    // layer() for that.
    for (int layer = BoardController::kLayerCount - 1; layer >= 0; --layer) {
        auto* row = new LayerRow(controller_.get(), layer, body_);
        bodyColumn->addWidget(row);
        rows_.append(row);
    }
    column->addWidget(body_);
    // Has to agree with the initial value of expanded_, as the click handler below flips both
    // together.
    body_->setVisible(false);
    connect(header_, &QAbstractButton::clicked, this, [this] {
        expanded_ = !expanded_;
        body_->setVisible(expanded_);
        header_->update();
        // The section's height has changed, and the layouts around it must ask for its hint again.
        updateGeometry();
    });
    connect(controller_.get(), &Notifier::changed, this, &LayersSection::refresh);
    watchUiLanguage(this, [this] { refresh(); });
    // Header, help and rows have no text until this first call.
    refresh();
}

void LayersSection::refresh() {
    setLayoutDirection(uiTextDirection());
    header_->setText(buttonText(translate(u"متقدم: الطبقات")));
    help_->setText(
        translate(u"الطبقات مثل أوراق شفافة فوق بعضها. اختر الطبقة التي ترسم عليها، "
                  u"ويمكنك إخفاء طبقة أو قفلها دون التأثير على غيرها. لا تحتاجها في "
                  u"الاستعمال العادي."));
    // Rows are refreshed while collapsed too, so opening the section only has to show them.
    for (LayerRow* row : rows_) {
        row->refresh();
    }
}

}  // namespace velnor
