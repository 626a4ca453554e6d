#include "board_screen/inkwell.h"

#include "base/clock.h"
#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/color_library_dialog.h"
#include "board_screen/floating_panel.h"
#include "board_screen/tool_bar.h"
#include "editor/board_controller.h"
#include "editor/board_ink_settings.h"
#include "editor/ink_settings.h"
#include "render/painted_icons.h"
#include "store/preferences_store.h"
#include "ui/chrome.h"
#include "ui/remove_later.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTabletEvent>

#include <algorithm>

namespace velnor {

namespace {

using namespace chrome;

constexpr int kButtonDiameter = 54;
constexpr int kDotDiameter = 24;
constexpr int kButtonGlyph = 22;
constexpr int kRingRefreshMs = 50;

// A soft shadow a little below a round item, in rings that add up to a light navy.
void paintRoundShadow(QPainter& p, const QRectF& disc, int spread) {
    p.setPen(Qt::NoPen);
    QColor ring = QColor::fromRgba(shadow);
    ring.setAlphaF(ring.alphaF() / spread);
    p.setBrush(ring);
    for (int d = spread; d >= 1; --d) {
        p.drawEllipse(disc.adjusted(-d, -d + 1.5, d, d + 1.5));
    }
}

void paintGlyph(QPainter& p, ToolGlyph glyph, QColor colour, const QRectF& box) {
    p.save();
    p.translate(box.topLeft());
    ToolGlyphPainter{glyph, colour}.paint(p, box.size());
    p.restore();
}

QRectF centredBox(const QRectF& outer, double side) {
    return QRectF(outer.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
}

}  // namespace

// ---- geometry ----

InkwellGeometry inkwellGeometry(bool open, QPointF spot, int styleCount, int swatchCount) {
    InkwellGeometry g;
    if (!open) {
        g.size = QSize(InkwellGeometry::closedSide, InkwellGeometry::closedSide);
        g.buttonBox = QRect(QPoint(0, 0), g.size);
        return g;
    }
    const bool right = spot.x() > 0.5;
    const bool low = spot.y() > 0.5;
    constexpr int far = InkwellGeometry::openSide - InkwellGeometry::closedSide;
    g.size = QSize(InkwellGeometry::openSide, InkwellGeometry::openSide);
    g.buttonBox = QRect(right ? far : 0, low ? far : 0, InkwellGeometry::closedSide,
                        InkwellGeometry::closedSide);
    const QPointF centre = QRectF(g.buttonBox).center();
    // Away from the nearest screen corner.
    const double dx = right ? -1 : 1;
    const double dy = low ? -1 : 1;
    const auto item = [&](double radius, int index, int count, double size) {
        return QRectF(fanItemPosition(centre, dx, dy, radius, index, count, size),
                      QSizeF(size, size));
    };
    if (styleCount > 0) {
        const int count = styleCount + 1;
        for (int i = 0; i < count; ++i) {
            g.styleItems.append(
                item(InkwellGeometry::styleRadius, i, count, InkwellGeometry::styleItemSize));
        }
    }
    const double radius =
        styleCount > 0 ? InkwellGeometry::colourRadius : InkwellGeometry::styleRadius;
    const int count = swatchCount + 2;
    for (int i = 0; i < count; ++i) {
        const double size =
            i < swatchCount ? InkwellGeometry::swatchSize : InkwellGeometry::roundButtonSize;
        g.colourItems.append(item(radius, i, count, size));
    }
    return g;
}

// ---- countdown ----

InkwellCountdown::InkwellCountdown(const Clock& clock, TimerSource& timers,
                                   std::function<void()> ended)
    : clock_(clock), timer_(timers), ended_(std::move(ended)) {}

void InkwellCountdown::restart() {
    startedMillis_ = clock_.monotonicMillis();
    timer_.start(duration, [this] { ended_(); });
}

void InkwellCountdown::stop() {
    timer_.cancel();
}

double InkwellCountdown::value() const {
    if (!timer_.isActive()) {
        return 0;
    }
    const double elapsed = double(clock_.monotonicMillis() - startedMillis_);
    return std::clamp(1.0 - elapsed / double(duration.count()), 0.0, 1.0);
}

// ---- the buttons ----

bool InkwellTapButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TabletPress:
            event->accept();
            setDown(true);
            return true;
        case QEvent::TabletRelease: {
            event->accept();
            const auto* tablet = static_cast<QTabletEvent*>(event);
            const bool inside = rect().contains(tablet->position().toPoint());
            if (isDown()) {
                setDown(false);
                if (inside) {
                    click();
                }
            }
            return true;
        }
        case QEvent::TabletMove:
            event->accept();
            return true;
        default:
            return QAbstractButton::event(event);
    }
}

InkwellButton::InkwellButton(QWidget* parent) : InkwellTapButton(parent) {
    setObjectName(QStringLiteral("inkwellButton"));
    setFixedSize(InkwellGeometry::closedSide, InkwellGeometry::closedSide);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void InkwellButton::setLook(Argb colour, bool eyedropperArmed, std::optional<double> countdown) {
    if (colour == colour_ && eyedropperArmed == armed_ && countdown == countdown_) {
        return;
    }
    colour_ = colour;
    armed_ = eyedropperArmed;
    countdown_ = countdown;
    update();
}

void InkwellButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (countdown_) {
        CountdownRingPainter{*countdown_}.paint(p, QSizeF(size()));
    }
    const QRectF disc = centredBox(QRectF(rect()), kButtonDiameter);
    paintRoundShadow(p, disc.adjusted(1, 1, -1, -1), 3);
    p.setPen(QPen(QColor::fromRgba(amber), 2));
    p.setBrush(QColor::fromRgba(navy));
    p.drawEllipse(disc.adjusted(1, 1, -1, -1));
    if (armed_) {
        paintGlyph(p, ToolGlyph::eyedropper, QColor::fromRgba(amber),
                   centredBox(disc, kButtonGlyph));
        return;
    }
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor::fromRgba(colour_));
    p.drawEllipse(centredBox(disc, kDotDiameter).adjusted(1, 1, -1, -1));
}

// ---- the arc items ----

InkwellItem::InkwellItem(Kind kind, int side, QWidget* parent)
    : InkwellTapButton(parent), kind_(kind) {
    setObjectName(kind == Kind::eyedropper ? QStringLiteral("inkwellEyedropper")
                  : kind == Kind::ruler    ? QStringLiteral("inkwellRuler")
                                           : QStringLiteral("inkwellItem"));
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void InkwellItem::setLook(bool on, Argb colour, StrokeStyle style) {
    if (on == on_ && colour == colour_ && style == style_) {
        return;
    }
    on_ = on;
    colour_ = colour;
    style_ = style;
    update();
}

void InkwellItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    switch (kind_) {
        case Kind::style: {
            const QRectF disc = box.adjusted(2, 2, -2, -2);
            paintRoundShadow(p, disc, 2);
            p.setPen(on_ ? QPen(QColor::fromRgba(amber), 2) : QPen(QColor::fromRgba(border), 1));
            p.setBrush(on_ ? QColor::fromRgba(navy) : QColor(Qt::white));
            p.drawEllipse(disc);
            QPainterPath clip;
            clip.addEllipse(disc.adjusted(1, 1, -1, -1));
            p.setClipPath(clip);
            p.translate(disc.topLeft());
            StylePreviewPainter{style_, QColor::fromRgba(on_ ? amber : colour_)}.paint(p,
                                                                                       disc.size());
            break;
        }
        case Kind::ruler:
            RulerToggleDialPainter{on_}.paint(p, box.size());
            paintGlyph(p, ToolGlyph::ruler, QColor::fromRgba(on_ ? amber : navy),
                       centredBox(box, 16));
            break;
        case Kind::swatch: {
            const QRectF dot = box.adjusted(3, 3, -3, -3);
            paintRoundShadow(p, dot, 2);
            if (on_) {
                p.setPen(QPen(QColor::fromRgba(navy), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(box.adjusted(1, 1, -1, -1));
            }
            const double white = on_ ? 3 : 2;
            p.setPen(QPen(Qt::white, white));
            p.setBrush(QColor::fromRgba(colour_));
            p.drawEllipse(dot.adjusted(white / 2, white / 2, -white / 2, -white / 2));
            break;
        }
        case Kind::eyedropper:
        case Kind::library: {
            const QRectF disc = box.adjusted(1.5, 1.5, -1.5, -1.5);
            paintRoundShadow(p, disc, 2);
            const bool armed = kind_ == Kind::eyedropper && on_;
            p.setPen(armed ? QPen(QColor::fromRgba(amber), 2) : QPen(QColor::fromRgba(border), 1));
            p.setBrush(armed ? QColor::fromRgba(navy) : QColor(Qt::white));
            p.drawEllipse(disc);
            if (kind_ == Kind::eyedropper) {
                paintGlyph(p, ToolGlyph::eyedropper, QColor::fromRgba(armed ? amber : navy),
                           centredBox(box, 15));
            } else {
                paintGlyph(p, ToolGlyph::add, QColor::fromRgba(navy), centredBox(box, 16));
            }
            break;
        }
    }
}

// ---- the inkwell ----

Inkwell::Inkwell(std::shared_ptr<BoardController> controller, ToolBar& toolBar,
                 PreferencesStore& preferences, TimerSource& timers)
    : controller_(std::move(controller)),
      toolBar_(&toolBar),
      preferences_(preferences),
      timers_(timers),
      countdown_(controller_->clock(), timers, [this] { closeByCountdown(); }),
      button_(new InkwellButton(this)) {
    setObjectName(QStringLiteral("inkwell"));
    setFixedSize(InkwellGeometry::closedSide, InkwellGeometry::closedSide);
    ringTicks_.setInterval(kRingRefreshMs);
    connect(&ringTicks_, &QTimer::timeout, this, &Inkwell::updateLooks);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (toolBar_) {
            toolBar_->toggleInkwell();
        }
    });
}

QPointF Inkwell::spot() const {
    if (const auto* panel = qobject_cast<const FloatingPanel*>(parentWidget())) {
        return panel->position();
    }
    return {1, 1};
}

void Inkwell::refresh() {
    if (!toolBar_) {
        return;
    }
    const bool open = toolBar_->inkwellOpen();
    const bool text = controller_->paint().currentTool == BoardTool::text;
    const QList<StrokeStyle> styles =
        open && !text ? stylesOfCategory(controller_->inkSettings().currentStrokeCategory())
                      : QList<StrokeStyle>();
    const QList<Argb> swatches =
        open ? inkwellSwatches(preferences_.recentColors()) : QList<Argb>();
    if (!builtOnce_ || open != shownOpen_ || styles != shownStyles_ || swatches != shownSwatches_) {
        builtOnce_ = true;
        shownOpen_ = open;
        shownStyles_ = styles;
        shownSwatches_ = swatches;
        rebuildItems(int(styles.size()), swatches);
    }
    if (!open) {
        countdown_.stop();
        ringTicks_.stop();
        shownTimerKey_ = -1;
    } else if (toolBar_->inkwellTimerKey() != shownTimerKey_) {
        shownTimerKey_ = toolBar_->inkwellTimerKey();
        countdown_.restart();
        ringTicks_.start();
    }
    placeItems();
    updateLooks();
}

void Inkwell::rebuildItems(int styleCount, const QList<Argb>& swatches) {
    // An item may be the one whose click got us here: they go from the event loop.
    for (InkwellItem* item : styleItems_ + colourItems_) {
        removeWidgetLater(item);
    }
    styleItems_.clear();
    colourItems_.clear();
    for (int i = 0; i < styleCount; ++i) {
        auto* item =
            new InkwellItem(InkwellItem::Kind::style, InkwellGeometry::styleItemSize, this);
        const StrokeStyle style = shownStyles_[i];
        item->setLook(false, 0xFF000000, style);
        connect(item, &QAbstractButton::clicked, this, [this, style] { pickStrokeStyle(style); });
        styleItems_.append(item);
    }
    if (styleCount > 0) {
        auto* ruler =
            new InkwellItem(InkwellItem::Kind::ruler, InkwellGeometry::styleItemSize, this);
        connect(ruler, &QAbstractButton::clicked, this, &Inkwell::toggleRuler);
        styleItems_.append(ruler);
    }
    if (shownOpen_) {
        for (const Argb colour : swatches) {
            auto* swatch =
                new InkwellItem(InkwellItem::Kind::swatch, InkwellGeometry::swatchSize, this);
            swatch->setLook(false, colour);
            connect(swatch, &QAbstractButton::clicked, this,
                    [this, colour] { applyToolbarColour(colour); });
            colourItems_.append(swatch);
        }
        auto* eyedropper =
            new InkwellItem(InkwellItem::Kind::eyedropper, InkwellGeometry::roundButtonSize, this);
        connect(eyedropper, &QAbstractButton::clicked, this, &Inkwell::toggleEyedropper);
        colourItems_.append(eyedropper);
        auto* library =
            new InkwellItem(InkwellItem::Kind::library, InkwellGeometry::roundButtonSize, this);
        connect(library, &QAbstractButton::clicked, this,
                [this] { detach(pickColourFromLibrary()); });
        colourItems_.append(library);
    }
    for (InkwellItem* item : styleItems_ + colourItems_) {
        item->show();
    }
}

void Inkwell::placeItems() {
    const InkwellGeometry g =
        inkwellGeometry(shownOpen_, spot(), int(shownStyles_.size()), int(shownSwatches_.size()));
    setFixedSize(g.size);
    button_->move(g.buttonBox.topLeft());
    for (qsizetype i = 0; i < styleItems_.size() && i < g.styleItems.size(); ++i) {
        styleItems_[i]->move(g.styleItems[i].topLeft().toPoint());
    }
    for (qsizetype i = 0; i < colourItems_.size() && i < g.colourItems.size(); ++i) {
        colourItems_[i]->move(g.colourItems[i].topLeft().toPoint());
    }
    updateMask();
}

void Inkwell::updateLooks() {
    const Argb colour = controller_->inkSettings().currentToolColour();
    const bool armed = controller_->eyedropperArmed();
    button_->setLook(colour, armed,
                     shownOpen_ ? std::optional<double>(countdown_.value()) : std::nullopt);
    button_->setToolTip(translate(u"المحبرة: النمط واللون"));
    const StrokeStyle current = controller_->inkSettings().currentPreset().style;
    for (InkwellItem* item : styleItems_) {
        if (item->kind() == InkwellItem::Kind::style) {
            item->setLook(item->style() == current, colour, item->style());
            item->setToolTip(translate(strokeStyleInfo(item->style()).label));
        } else {
            const bool shown = controller_->ruler().shown;
            item->setLook(shown, 0);
            item->setToolTip(translate(shown ? u"إخفاء المسطرة" : u"إظهار المسطرة"));
        }
    }
    for (InkwellItem* item : colourItems_) {
        switch (item->kind()) {
            case InkwellItem::Kind::swatch:
                item->setLook(item->colour() == colour, item->colour());
                break;
            case InkwellItem::Kind::eyedropper:
                item->setLook(armed, 0);
                item->setToolTip(translate(u"القطّارة: خذ لوناً من السبورة"));
                break;
            default:
                item->setToolTip(translate(u"مكتبة الألوان"));
                break;
        }
    }
}

void Inkwell::updateMask() {
    QWidget* panel = parentWidget();
    if (!panel) {
        return;
    }
    if (!shownOpen_) {
        panel->clearMask();
        return;
    }
    // Only the button and the items take input; the rest of the box belongs to the board.
    const QPoint offset = mapTo(panel, QPoint(0, 0));
    QRegion region(button_->geometry().translated(offset), QRegion::Ellipse);
    for (InkwellItem* item : styleItems_ + colourItems_) {
        region += QRegion(item->geometry().translated(offset), QRegion::Ellipse);
    }
    panel->setMask(region);
}

void Inkwell::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    updateMask();
}

void Inkwell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

InkwellItem* Inkwell::rulerToggle() const {
    return styleItems_.isEmpty() ? nullptr : styleItems_.last();
}

InkwellItem* Inkwell::eyedropperButton() const {
    return colourItems_.size() < 2 ? nullptr : colourItems_[colourItems_.size() - 2];
}

InkwellItem* Inkwell::libraryButton() const {
    return colourItems_.isEmpty() ? nullptr : colourItems_.last();
}

void Inkwell::closeByCountdown() {
    ringTicks_.stop();
    if (toolBar_) {
        toolBar_->inkwellAutoClose();
    }
}

// ---- the arc actions ----

void Inkwell::arcAction(const std::function<void(BoardController&)>& action) {
    if (toolBar_) {
        toolBar_->restartInkwellCountdown();
    }
    // A listener of the controller may remove the tool bar and this inkwell with it.
    const std::shared_ptr<BoardController> controller = controller_;
    action(*controller);
}

void Inkwell::pickStrokeStyle(StrokeStyle style) {
    arcAction([style](BoardController& c) { c.inkSettings().pickStrokeStyle(style); });
}

void Inkwell::toggleRuler() {
    arcAction([](BoardController& c) { c.setRulerShown(!c.ruler().shown); });
}

void Inkwell::applyToolbarColour(Argb colour) {
    arcAction([colour](BoardController& c) { c.inkSettings().applyToolbarColour(colour); });
}

void Inkwell::toggleEyedropper() {
    arcAction([](BoardController& c) { c.setEyedropperArmed(!c.eyedropperArmed()); });
}

QCoro::Task<> Inkwell::pickColourFromLibrary() {
    if (toolBar_) {
        toolBar_->restartInkwellCountdown();
    }
    QPointer<Inkwell> self(this);
    const std::shared_ptr<BoardController> controller = controller_;
    PreferencesStore& preferences = preferences_;
    const std::optional<Argb> picked = co_await showColorLibraryDialog(
        this, controller->inkSettings().currentToolColour(), preferences, timers_);
    if (!self || !picked || controller->disposed()) {
        co_return;
    }
    preferences.pushRecentColor(*picked);
    if (self) {
        self->applyToolbarColour(*picked);
    }
}

}  // namespace velnor
