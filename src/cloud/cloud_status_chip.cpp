/*
 * Shows the cloud state as a button with a badge for every provider and a menu to sign in or out.
 * Notifiers of the service trigger rebuild, which caches the badges and the active id and refills
 * the menu; painting, sizing, tooltips and hit tests then read the cached badges. A chosen menu
 * entry travels back as a short text id, which onCloudChipSelected turns into a call on the
 * service. Mouse handling adds a long press that shows a badge's tooltip in place of the menu.
 */
#include "cloud/cloud_status_chip.h"

#include "base/detach.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/elided_text_label.h"
#include "render/painted_icons.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWidgetAction>

#include <algorithm>
#include <chrono>

namespace velnor {

namespace {

constexpr int kRowStart = 4;
constexpr int kRowTop = 6;
// The side margins belong to the cell, so neighbouring cells touch and a pointer between two
// badges still hits one of them.
constexpr int kCellWidth = kBadgeBox + 2 * kBadgeSide;
constexpr int kDot = 11;
constexpr auto kLongPress = std::chrono::milliseconds(500);

const QColor kActiveFill(0xFF1F2A44);
const QColor kInactive(0xFF9E9E9E);

// Idle and synced share the green; only cloudBadgeStateText tells them apart. The return after the
// switch serves values outside the enum.
QColor dotColour(SyncStatus status) {
    switch (status) {
        case SyncStatus::idle:
        case SyncStatus::synced:
            return QColor(0xFF2E7D32);
        case SyncStatus::syncing:
            return QColor(0xFFF57C00);
        case SyncStatus::offline:
            return QColor(0xFF9E9E9E);
        case SyncStatus::error:
            return QColor(0xFFC62828);
    }
    return QColor(0xFF9E9E9E);
}

QString twoDigits(int n) {
    // Pads to width 2 in base 10 with zeros: 7 gives "07" and 12 stays "12".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString lastSyncLine(const CloudService& cloud, const Clock& clock) {
    // Dereferences lastSync without a test, so callers must first check that it holds a value, as
    // both callers here do.
    return trArgs(u"آخر مزامنة: {0}", lastSyncText(*cloud.lastSync.value(), clock));
}

// The Arabic number forms in order: one board, two boards, the plural noun (as after 3 to 10) and
// the singular noun (as after 11). The first two express the number in words and so carry no {0}.
constexpr CountedText kBoardsNeedAttention{
    u"سبورة واحدة تحتاج إلى انتباهك", u"سبورتان تحتاجان إلى انتباهك",
    u"{0} سبورات تحتاج إلى انتباهك", u"{0} سبورة تحتاج إلى انتباهك"};

// A cloud outline for the badge of no provider.
void paintCloudGlyph(QPainter& painter, const QRectF& box, const QColor& colour) {
    // The shape is laid out on a grid of 18 units, so an 18 pixel box gives s = 1. The pen width
    // below does not scale with it.
    const qreal s = box.width() / 18.0;
    QPainterPath cloud;
    cloud.moveTo(box.left() + 5 * s, box.top() + 14 * s);
    // Qt counts angles counterclockwise from three o'clock, so negative sweeps run clockwise: up
    // the left side, over the top, then down the right side. closeSubpath draws the flat base from
    // (14, 14) back to (5, 14).
    cloud.arcTo(QRectF(box.left() + 1 * s, box.top() + 8 * s, 6 * s, 6 * s), 270, -180);
    cloud.arcTo(QRectF(box.left() + 4 * s, box.top() + 4 * s, 8 * s, 8 * s), 160, -150);
    cloud.arcTo(QRectF(box.left() + 11 * s, box.top() + 8 * s, 6 * s, 6 * s), 90, -180);
    cloud.closeSubpath();
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cloud);
}

}  // namespace

QString lastSyncText(std::int64_t utcMicros, const Clock& clock) {
    // Microseconds become the milliseconds Qt expects: 1500000 gives 1500. Both times are turned
    // to local time before their dates are compared.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMicros / 1000).toLocalTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMicros() / 1000).toLocalTime();
    const QString hhmm = twoDigits(time.time().hour()) + u':' + twoDigits(time.time().minute());
    // Compares calendar days, not elapsed hours: a sync at 23:50 looked at twenty minutes later,
    // at 00:10, already gets the full date.
    if (time.date() == now.date()) {
        return trArgs(u"اليوم {0}", hhmm);
    }
    const QDate d = time.date();
    return QString::number(d.year()) + u'/' + twoDigits(d.month()) + u'/' + twoDigits(d.day()) +
           u' ' + hhmm;
}

QString cloudBadgeStateText(bool active, SyncStatus status) {
    // Tested before the status, which describes the service as a whole: an inactive provider must
    // not report the active one's sync or error.
    if (!active) {
        return translate(u"غير متصل، اضغط للربط");
    }
    switch (status) {
        case SyncStatus::idle:
            return translate(u"متصل");
        case SyncStatus::syncing:
            return translate(u"جارٍ المزامنة");
        case SyncStatus::synced:
            return translate(u"متصل وتمت المزامنة");
        case SyncStatus::offline:
            return translate(u"متصل، لكن لا يوجد اتصال بالإنترنت");
        case SyncStatus::error:
            return translate(u"خطأ في المزامنة");
    }
    return {};
}

QList<CloudBadge> cloudStatusBadges(const CloudService& cloud, const Clock& clock) {
    QList<CloudBadge> badges;
    const std::optional<QString> active = cloud.activeProvider.value();
    const SyncStatus status = cloud.status.value();
    for (auto it = cloud.clients.cbegin(); it != cloud.clients.cend(); ++it) {
        const QString id = it.value()->id();
        const bool isActive = active && *active == id;
        QString tooltip = it.value()->displayName() + QStringLiteral(": ") +
                          cloudBadgeStateText(isActive, status);
        if (isActive && cloud.lastSync.value()) {
            tooltip += u'\n' + lastSyncLine(cloud, clock);
        }
        badges.append({id, isActive, status, tooltip});
    }
    if (badges.isEmpty()) {
        // Keeps the list from ever being empty, so the chip has a width and a tooltip even without
        // clients. paintProviderBadge draws the cloud outline for the id "none".
        badges.append({QStringLiteral("none"), false, status, translate(signInUnavailableText)});
    }
    if (const qsizetype notices = cloud.boardNotices.value().size(); notices > 0) {
        // The notices belong to no provider, so their count goes on the active badge. When none is
        // active it goes on every badge: with two signed-out providers both tooltips carry it.
        const bool anyActive = std::any_of(badges.cbegin(), badges.cend(),
                                           [](const CloudBadge& b) { return b.active; });
        for (CloudBadge& badge : badges) {
            if (badge.active || !anyActive) {
                badge.tooltip += u'\n' + trCount(kBoardsNeedAttention, notices);
            }
        }
    }
    return badges;
}

// Row order is the menu order: error, notices, last sync, sign-out, sign-ins. An empty id marks a
// row that only informs; "out" and "in:" plus a provider id are the commands onCloudChipSelected
// understands, so the two functions must change together.
QList<CloudChipMenuItem> cloudChipMenuItems(const CloudService& cloud,
                                            const std::optional<QString>& builtActive,
                                            const Clock& clock) {
    QList<CloudChipMenuItem> items;
    if (cloud.lastError.value()) {
        items.append({QString(), *cloud.lastError.value(), true});
    }
    for (const CloudBoardNotice& notice : cloud.boardNotices.value()) {
        items.append({QString(), notice.text, false, true});
    }
    if (builtActive && cloud.lastSync.value()) {
        items.append({QString(), lastSyncLine(cloud, clock), false});
    }
    if (builtActive) {
        items.append({QStringLiteral("out"), translate(u"تسجيل الخروج"), false});
    }
    for (auto it = cloud.clients.cbegin(); it != cloud.clients.cend(); ++it) {
        const QString id = it.value()->id();
        // The active provider already has the sign-out row, so no sign-in row is added for it.
        if (builtActive && *builtActive == id) {
            continue;
        }
        items.append({QStringLiteral("in:") + id,
                      trArgs(u"تسجيل الدخول عبر {0}", it.value()->displayName()), false});
    }
    if (cloud.clients.isEmpty()) {
        items.append({QString(), translate(signInUnavailableText), false});
    }
    return items;
}

void onCloudChipSelected(CloudService& cloud, const QString& value) {
    if (value == QStringLiteral("out")) {
        detach(cloud.signOutCloud());
    } else if (value.startsWith(QStringLiteral("in:"))) {
        // Drops the three characters of "in:", so "in:google" becomes "google". The calls are
        // detached because a menu handler cannot wait for them.
        detach(cloud.switchCloudProvider(value.mid(3)));
    }
}

void paintProviderBadge(QPainter& painter, QPointF cellTopLeft, const CloudBadge& badge,
                        Qt::LayoutDirection direction) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(cellTopLeft.x() + kBadgeSide, cellTopLeft.y(), kBadgeBox, kBadgeBox);
    const qreal border = 1.6;
    // A stroke is centred on its path, so the circle shrinks by half the border, 0.8 on each side,
    // to keep the whole line inside the box.
    const QRectF circle = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(badge.active ? kActiveFill : kInactive, border));
    painter.setBrush(badge.active ? QBrush(kActiveFill) : QBrush(Qt::NoBrush));
    painter.drawEllipse(circle);

    const QColor glyph = badge.active ? QColor(Qt::white) : kInactive;
    const QRectF glyphBox(box.center() - QPointF(9, 9), QSizeF(18, 18));
    if (badge.providerId == QStringLiteral("google")) {
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setWeight(QFont::ExtraBold);
        painter.setFont(font);
        painter.setPen(glyph);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("G"));
    } else if (badge.providerId == QStringLiteral("none")) {
        paintCloudGlyph(painter, glyphBox, glyph);
    } else {
        // The mark is given only a size, so the origin is moved to the glyph box first. The inner
        // save and restore keep that shift away from the status dot. Any id other than "google"
        // and "none" ends up here.
        painter.save();
        painter.translate(glyphBox.topLeft());
        MicrosoftMarkPainter{glyph}.paint(painter, glyphBox.size());
        painter.restore();
    }

    if (badge.active) {
        const bool rtl = direction == Qt::RightToLeft;
        // The dot sits at the bottom on the trailing side and reaches one pixel beyond the box.
        // With the right edge at 40, x is 40 + 1 - 11 = 30 and the dot ends at 41; right to left,
        // it starts one pixel before the left edge.
        const qreal x = rtl ? box.left() - 1 : box.right() + 1 - kDot;
        const QRectF dot(x, box.bottom() + 1 - kDot, kDot, kDot);
        const qreal ring = 1.5;
        painter.setPen(QPen(Qt::white, ring));
        painter.setBrush(dotColour(badge.status));
        painter.drawEllipse(dot.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
    painter.restore();
}

CloudStatusChip::CloudStatusChip(CloudService& cloud, const Clock& clock, TimerSource& timers,
                                 QWidget* parent)
    : QToolButton(parent), cloud_(cloud), clock_(clock), longPress_(timers) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    menu_ = new QMenu(this);
    menu_->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 10px;"
                       " padding: 8px; }"
                       "QMenu::item { padding: 7px 20px; color: %2; border-radius: 6px; }"
                       "QMenu::item:selected { background: %3; }"
                       "QMenu::item:disabled { color: %4; }")
            .arg(QColor::fromRgba(chrome::border).name(), QColor::fromRgba(chrome::navy).name(),
                 QColor(0xFFEEF2F8).name(), QColor::fromRgba(chrome::slate).name()));
    menu_->setToolTipsVisible(false);
    // The menu hangs on `clicked`, not on the press, so mouseReleaseEvent can keep it shut after a
    // long press by not calling the base class.
    connect(this, &QToolButton::clicked, this, &CloudStatusChip::openMenu);
    // These are the values the badges and menu are made from. `clients` is a plain map without a
    // signal, so a change to it shows at the next rebuild.
    for (Notifier* n :
         std::initializer_list<Notifier*>{&cloud_.status, &cloud_.activeProvider, &cloud_.lastError,
                                          &cloud_.boardNotices, &cloud_.lastSync}) {
        connect(n, &Notifier::changed, this, &CloudStatusChip::rebuild);
    }
    watchUiLanguage(this, [this] { rebuild(); });
    rebuild();
}

void CloudStatusChip::rebuild() {
    badges_ = cloudStatusBadges(cloud_, clock_);
    builtActive_.reset();
    // Taken over only when a client exists for the id; otherwise the menu would offer to sign out
    // of a provider it cannot name. Must be settled before fillMenu, which reads builtActive_.
    if (cloud_.activeCloudClient()) {
        builtActive_ = cloud_.activeProvider.value();
    }
    fillMenu();
    QStringList states;
    for (const CloudBadge& badge : badges_) {
        states << badge.tooltip;
    }
    setAccessibleName(states.join(u'\n'));
    // The number of badges decides sizeHint, so the layout has to ask again; update alone would
    // repaint at the old size.
    updateGeometry();
    update();
}

void CloudStatusChip::fillMenu() {
    // Deletes the actions the menu owns, along with their label widgets and connections, so no
    // pointer to an action may be kept across a rebuild.
    menu_->clear();
    for (const CloudChipMenuItem& item : cloudChipMenuItems(cloud_, builtActive_, clock_)) {
        if (item.errorRow || item.noticeRow) {
            auto* action = new QWidgetAction(menu_);
            auto* label = new ElidedTextLabel(3);
            // 280 for the text plus the 20 pixel margins on both sides, 320 in total.
            label->setMaximumWidth(280 + 40);
            label->setContentsMargins(20, 6, 20, 6);
            const QColor colour(item.errorRow ? chrome::danger : chrome::caution);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
            label->setFullText(item.label);
            label->resize(label->sizeHint());
            // The action takes ownership of the label, which was created without a parent.
            action->setDefaultWidget(label);
            action->setText(item.label);
            // Disabled so that the row cannot be chosen: it has no command behind it.
            action->setEnabled(false);
            menu_->addAction(action);
            continue;
        }
        // A "&" in a name or an error stays a character.
        QAction* action = menu_->addAction(buttonText(item.label));
        action->setData(item.id);
        action->setEnabled(!item.id.isEmpty());
        if (!item.id.isEmpty()) {
            // The id is captured by value because the list this loop runs over is gone by the time
            // the action fires.
            connect(action, &QAction::triggered, this,
                    [this, id = item.id] { onCloudChipSelected(cloud_, id); });
        }
    }
}

void CloudStatusChip::openMenu() {
    const QSize size = menu_->sizeHint();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Opens just below the chip with the leading edges aligned. Right to left, a chip 80 wide and
    // a menu 200 wide give x = -120, so the right edges meet.
    menu_->popup(mapToGlobal(QPoint(rtl ? width() - size.width() : 0, height())));
}

QSize CloudStatusChip::sizeHint() const {
    return {2 * kRowStart + kCellWidth * int(badges_.size()), 2 * kRowTop + kBadgeBox};
}

QRect CloudStatusChip::badgeCell(int index) const {
    const int x = kRowStart + index * kCellWidth;
    const int top = (height() - kBadgeBox) / 2;
    QRect cell(x, top, kCellWidth, kBadgeBox);
    if (layoutDirection() == Qt::RightToLeft) {
        // Mirrors the row so that badge 0 is rightmost. With a cell width of 40 and a chip width
        // of 88, index 0 moves from x = 4 to 44 and index 1 from 44 to 4.
        cell.moveLeft(width() - x - kCellWidth);
    }
    return cell;
}

int CloudStatusChip::badgeAt(QPoint position) const {
    for (int i = 0; i < badges_.size(); ++i) {
        if (badgeCell(i).contains(position)) {
            return i;
        }
    }
    // -1 stands for the padding around the row; callers must test for it before indexing badges_.
    return -1;
}

bool CloudStatusChip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = badgeAt(help->pos());
        if (index >= 0) {
            QToolTip::showText(help->globalPos(), badges_[index].tooltip, this, badgeCell(index));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // Handled in both cases: the base class would show the widget's single tooltip, not the
        // one of the badge under the pointer.
        return true;
    }
    return QToolButton::event(event);
}

void CloudStatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(isDown() ? 0xFFE3E8F0 : 0xFFEEF2F8));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    for (int i = 0; i < badges_.size(); ++i) {
        paintProviderBadge(painter, badgeCell(i).topLeft(), badges_[i], layoutDirection());
    }
}

void CloudStatusChip::mousePressEvent(QMouseEvent* event) {
    // Cleared at every press, so a long press whose release never arrived cannot swallow the next
    // click.
    longPressFired_ = false;
    const int index = event->button() == Qt::LeftButton ? badgeAt(event->position().toPoint()) : -1;
    if (index >= 0) {
        longPress_.start(kLongPress, [this, index] {
            // The service may have rebuilt badges_ during the half second, so the captured index
            // is checked again before use.
            if (index >= badges_.size()) {
                return;
            }
            longPressFired_ = true;
            longPressText_ = badges_[index].tooltip;
            const QRect cell = badgeCell(index);
            QToolTip::showText(mapToGlobal(cell.center()), longPressText_, this, cell);
        });
    }
    // Called for every button and position, so the normal pressed look and click handling go on
    // while the timer runs.
    QToolButton::mousePressEvent(event);
}

void CloudStatusChip::mouseReleaseEvent(QMouseEvent* event) {
    // A release before 500 ms stops the pending tooltip, and the press then counts as an ordinary
    // click.
    longPress_.cancel();
    if (longPressFired_) {
        // A long press showed the tooltip; it opens no menu.
        longPressFired_ = false;
        // The base handler would lift the button and emit `clicked`. It is skipped here, so the
        // pressed state has to be reset by hand.
        setDown(false);
        event->accept();
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

}  // namespace velnor
