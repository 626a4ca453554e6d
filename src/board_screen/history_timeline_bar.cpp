/*
 * Shows the board's history as a slider with a time label and buttons, and lets the user preview,
 * restore or leave an earlier snapshot. The slider turns mouse positions into values and reports
 * only the user's own moves, which the bar passes to the controller as a preview index. The
 * controller holds the state: its content and history notifications run rebuild, which sets
 * slider, label and buttons from it. Values written by rebuild do not come back as user moves, so
 * the two directions form no loop. Hiding the bar is only recorded in the layout store.
 */
#include "board_screen/history_timeline_bar.h"
#include "editor/board_controller.h"

#include "base/translation.h"
#include "board_screen/painted_icon.h"
#include "render/painted_icons.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

const QColor kAmberOverlay(0x22F2A900);
const QColor kTrack(0xFFDDE3EE);
constexpr int kSurfaceRadius = 22;
constexpr int kOverlayRadius = 18;

}  // namespace

// ---- TimelineSlider ----

TimelineSlider::TimelineSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::NoFocus);
    setSingleStep(1);
    setPageStep(1);
    // Makes Qt repaint on enter and leave, which the circle drawn while the mouse is over the
    // slider depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height is 2 * 18 + 4 = 40, so the circle of radius kOverlayRadius around the thumb fits with
// 2 px to spare above and below.
QSize TimelineSlider::sizeHint() const {
    return {160, 2 * kOverlayRadius + 4};
}

QSize TimelineSlider::minimumSizeHint() const {
    return {4 * thumbRadius, 2 * kOverlayRadius + 4};
}

// Maps a value to the thumb's centre, which stays thumbRadius away from both edges. In a range of
// 0 to 4, value 1 lies a quarter of the span from the start, measured from the right edge in a
// right-to-left layout. An empty range puts the thumb at the end instead of dividing by zero.
double TimelineSlider::xFor(int value) const {
    const double span = std::max(0.0, double(width()) - 2.0 * thumbRadius);
    const int range = maximum() - minimum();
    const double share = range > 0 ? double(value - minimum()) / range : 1.0;
    const double fromStart = thumbRadius + share * span;
    return isRightToLeft() ? width() - fromStart : fromStart;
}

// The inverse of xFor, rounded to the nearest step: a share of 0.4 in a range of 0 to 4 gives 1.6,
// hence 2. The span is at least 1 to keep the division valid in a very narrow widget, and the
// clamp turns positions beyond the track into its first or last value.
int TimelineSlider::valueAt(double x) const {
    const double span = std::max(1.0, double(width()) - 2.0 * thumbRadius);
    const double fromStart = isRightToLeft() ? width() - x : x;
    const double share = std::clamp((fromStart - thumbRadius) / span, 0.0, 1.0);
    return minimum() + int(std::lround(share * (maximum() - minimum())));
}

// Paints from back to front: track, amber part, step marks, circle and thumb, each covering what
// lies below it.
void TimelineSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.45);
    }
    const double cy = height() / 2.0;
    const double start = xFor(minimum());
    const double end = xFor(maximum());
    const double thumb = xFor(value());
    const double half = trackHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kTrack);
    // In a right-to-left layout the start lies to the right of the end, hence min and max. The
    // extra half track height at both ends makes room for the round caps.
    p.drawRoundedRect(QRectF(QPointF(std::min(start, end) - half, cy - half),
                             QPointF(std::max(start, end) + half, cy + half)),
                      half, half);
    p.setBrush(kAmber);
    p.drawRoundedRect(QRectF(QPointF(std::min(start, thumb) - half, cy - half),
                             QPointF(std::max(start, thumb) + half, cy + half)),
                      half, half);
    // One mark a step, while the steps are far enough apart to tell.
    const int steps = maximum() - minimum();
    // A 300 px span still gets its marks with 50 steps (6 px each) but not with 51. The test for
    // steps > 0 also guards the division.
    if (isEnabled() && steps > 0 && std::abs(end - start) / steps >= 6) {
        for (int i = minimum(); i <= maximum(); ++i) {
            QColor mark = kNavy;
            mark.setAlphaF(0.3);
            p.setBrush(mark);
            p.drawEllipse(QPointF(xFor(i), cy), 1.0, 1.0);
        }
    }
    if (isEnabled() && (dragging_ || underMouse())) {
        p.setBrush(kAmberOverlay);
        p.drawEllipse(QPointF(thumb, cy), kOverlayRadius, kOverlayRadius);
    }
    p.setBrush(kAmber);
    p.drawEllipse(QPointF(thumb, cy), thumbRadius, thumbRadius);
}

// userMoved is emitted here alone, once for each change of value, so pixels within the same step
// cause no further previews. Setting the value from code does not emit it.
void TimelineSlider::moveTo(double x) {
    const int v = valueAt(x);
    if (v == value()) {
        return;
    }
    setValue(v);
    Q_EMIT userMoved(v);
}

void TimelineSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    dragging_ = true;
    setSliderDown(true);
    moveTo(event->position().x());
    // moveTo repaints only if the value changes, yet the pressed state has to show even when the
    // press hits the current step.
    update();
}

// Qt keeps sending moves to the pressed widget when the pointer leaves it, so x can lie outside;
// valueAt clamps it.
void TimelineSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    event->accept();
    moveTo(event->position().x());
}

// The press and the moves have already applied the value, so the release only ends the drag and
// repaints.
void TimelineSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    event->accept();
    dragging_ = false;
    setSliderDown(false);
    update();
}

// ---- HistoryTimelineBar ----

HistoryTimelineBar::HistoryTimelineBar(std::shared_ptr<BoardController> controller,
                                       PanelLayoutStore& store, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), store_(&store) {
    setObjectName(QStringLiteral("historyTimelineBar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The widget is larger than the visible card by shadowMargin on each side, as the shadow is
    // painted inside the widget. paintEvent and sizeHint count on the same margin.
    row->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    row->setSpacing(0);
    row->addSpacing(14);

    startLabel_ = new QLabel(this);
    QFont startFont = startLabel_->font();
    startFont.setPixelSize(12);
    startLabel_->setFont(startFont);
    QPalette startPalette = startLabel_->palette();
    startPalette.setColor(QPalette::WindowText, kSlate);
    startLabel_->setPalette(startPalette);
    row->addWidget(startLabel_);

    slider_ = new TimelineSlider(this);
    row->addWidget(slider_, 1);

    timeLabel_ = new QLabel(this);
    QFont timeFont = timeLabel_->font();
    timeFont.setPixelSize(13);
    timeFont.setWeight(QFont::DemiBold);
    timeLabel_->setFont(timeFont);
    QPalette timePalette = timeLabel_->palette();
    timePalette.setColor(QPalette::WindowText, kNavy);
    timeLabel_->setPalette(timePalette);
    timeLabel_->setAlignment(Qt::AlignCenter);
    // Texts up to this width leave the slider's length unchanged as the label switches between
    // times.
    timeLabel_->setMinimumWidth(64);
    row->addWidget(timeLabel_);

    // All three buttons exist from the start; rebuild shows either the hide button or the pair for
    // a preview.
    hideButton_ = chrome::iconButton(this, chrome::denseButtonSize);
    hideButton_->setIconSize(QSize(18, 18));
    restoreButton_ = chrome::iconButton(this, chrome::denseButtonSize);
    restoreButton_->setIconSize(QSize(20, 20));
    backToNowButton_ = chrome::iconButton(this, chrome::denseButtonSize);
    backToNowButton_->setIconSize(QSize(20, 20));
    row->addWidget(hideButton_);
    row->addWidget(restoreButton_);
    row->addWidget(backToNowButton_);
    row->addSpacing(4);

    connect(slider_, &TimelineSlider::userMoved, this, &HistoryTimelineBar::sliderMoved);
    connect(hideButton_, &QToolButton::clicked, this, [this] { store_->setTimelineLayout(false); });
    connect(restoreButton_, &QToolButton::clicked, this, [this] { controller_->restoreHistory(); });
    connect(backToNowButton_, &QToolButton::clicked, this,
            [this] { controller_->previewHistory(std::nullopt); });
    for (Notifier* topic : {&controller_->contentChanges(), &controller_->historyChanges()}) {
        connect(topic, &Notifier::changed, this, &HistoryTimelineBar::rebuild);
    }
    // The time label is translated too but depends on the history, so rebuild must follow
    // retranslate.
    watchUiLanguage(this, [this] {
        retranslate();
        rebuild();
    });
}

HistoryTimelineBar::~HistoryTimelineBar() = default;

// Below minBarWidth + 32 the bar stops shrinking and keeps minBarWidth, even if the screen is
// narrower.
int HistoryTimelineBar::barWidthFor(int screenWidth) {
    return std::clamp(screenWidth - 32, minBarWidth, maxBarWidth);
}

// Inside a window the width of that window counts; a bar that is its own window goes by the
// screen. With neither, the starting value of maxBarWidth + 32 yields exactly maxBarWidth.
QSize HistoryTimelineBar::sizeHint() const {
    const QWidget* top = window();
    int screenWidth = maxBarWidth + 32;
    if (top && top != this) {
        screenWidth = top->width();
    } else if (screen()) {
        screenWidth = screen()->geometry().width();
    }
    return {barWidthFor(screenWidth) + 2 * shadowMargin, barHeight + 2 * shadowMargin};
}

// The direction set here also reaches the slider as a child, which mirrors its track by it. The
// icons are made again because the fast-forward glyph takes the direction as an argument.
void HistoryTimelineBar::retranslate() {
    const bool rtl = uiTextDirection() == Qt::RightToLeft;
    setLayoutDirection(uiTextDirection());
    startLabel_->setText(translate(u"بداية"));
    hideButton_->setToolTip(translate(u"إخفاء شريط الزمن"));
    restoreButton_->setToolTip(translate(u"استعادة هذه النسخة"));
    backToNowButton_->setToolTip(translate(u"العودة إلى الآن"));
    hideButton_->setIcon(paintedIcon(ToolGlyphPainter{ToolGlyph::close, kGreyBlue}, QSize(18, 18)));
    restoreButton_->setIcon(
        paintedIcon(ToolGlyphPainter{ToolGlyph::restore, kNavy}, QSize(20, 20)));
    backToNowButton_->setIcon(
        paintedIcon(ToolGlyphPainter{ToolGlyph::fastForward, kNavy, rtl}, QSize(20, 20)));
}

// With 5 snapshots and no preview, last and v are both 4 and the label says now; a preview of 2
// shows that snapshot's time. With no snapshots, last is -1 and v is 0, which counts as live, so
// the empty list is never indexed.
void HistoryTimelineBar::rebuild() {
    const QList<HistorySnapshot>& history = controller_->currentHistory();
    const int last = int(history.size()) - 1;
    const std::optional<int> shown = controller_->previewIndex();
    const int v = std::clamp(shown.value_or(last), 0, std::max(last, 0));
    const bool usable = history.size() >= 2 && !controller_->readOnly();
    {
        const QSignalBlocker quiet(slider_);
        if (usable) {
            // The range goes first because setValue clamps to it: with the old range still 0 to 3,
            // a value of 5 would end up as 3.
            slider_->setRange(0, last);
            slider_->setValue(v);
        } else {
            // With fewer than two snapshots or a read-only board, the disabled slider rests with
            // its thumb at the end.
            slider_->setRange(0, 1);
            slider_->setValue(1);
        }
    }
    slider_->setEnabled(usable);
    slider_->update();

    const bool live = !shown || v >= last;
    timeLabel_->setText(live ? translate(u"الآن")
                             : controller_->relativeTimeText(history[v].timeMs));
    hideButton_->setVisible(!shown);
    restoreButton_->setVisible(shown.has_value());
    backToNowButton_->setVisible(shown.has_value());
}

// With 5 snapshots, value 4 ends the preview and value 2 previews index 2. The last index is read
// from the controller at the time of the move, not taken from the slider's range.
void HistoryTimelineBar::sliderMoved(int value) {
    const int last = int(controller_->currentHistory().size()) - 1;
    if (value >= last) {
        controller_->previewHistory(std::nullopt);  // the right end is the live page
    } else {
        controller_->previewHistory(value);
    }
}

void HistoryTimelineBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes the shadow margin off again, so the card fills just the area the layout gives to the
    // content.
    const QRectF surface =
        QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    chrome::paintCard(p, surface, kSurfaceRadius, shadowMargin);
}

}  // namespace velnor
