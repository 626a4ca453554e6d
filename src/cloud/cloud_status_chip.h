#pragma once

#include "base/clock.h"
#include "base/timer.h"
#include "model/enums.h"

#include <QList>
#include <QString>
#include <QToolButton>

#include <cstdint>
#include <optional>

class QMenu;
class QPainter;

namespace velnor {

class CloudService;

// One round badge of the chip.
struct CloudBadge {
    QString providerId;  // "none" when no provider is configured
    bool active = false;
    SyncStatus status = SyncStatus::idle;
    QString tooltip;

    friend bool operator==(const CloudBadge&, const CloudBadge&) = default;
};

// One item of the account menu; an empty id is a disabled row. The last error and the
// boards' notices are rows of wrapped text.
struct CloudChipMenuItem {
    QString id;
    QString label;
    bool errorRow = false;
    bool noticeRow = false;

    friend bool operator==(const CloudChipMenuItem&, const CloudChipMenuItem&) = default;
};

// The short text of a last-sync time (UTC microseconds), in local time, against `clock`'s
// today.
QString lastSyncText(std::int64_t utcMicros, const Clock& clock);
// "متصل", "جارٍ المزامنة", ... translated.
QString cloudBadgeStateText(bool active, SyncStatus status);
// A badge per client in `clients` order, or the one "none" badge. While boards have notices,
// the active badge's tooltip (every badge's when none is active) ends with how many.
QList<CloudBadge> cloudStatusBadges(const CloudService& cloud, const Clock& clock);
// The account menu for the active provider of the chip's last build: the last error, then
// the boards' notices in library order, then the account's items.
QList<CloudChipMenuItem> cloudChipMenuItems(const CloudService& cloud,
                                            const std::optional<QString>& builtActive,
                                            const Clock& clock);
// "out" signs out, "in:<id>" signs in with that provider; neither is awaited.
void onCloudChipSelected(CloudService& cloud, const QString& value);

// The 40 × 34 cell of one badge: the circle in a 34 × 34 box 3 in from either side, and the
// status dot of the active badge at the bottom corner on the line's end side.
inline constexpr int kBadgeBox = 34;
inline constexpr int kBadgeSide = 3;
void paintProviderBadge(QPainter& painter, QPointF cellTopLeft, const CloudBadge& badge,
                        Qt::LayoutDirection direction);

// The home title bar's cloud chip: a badge per provider that opens the account menu.
// Follows the cloud service's status, active provider, last error, boards' notices, last sync
// and the UI language. The service, clock and timers must outlive it. UI thread.
class CloudStatusChip : public QToolButton {
    Q_OBJECT

public:
    CloudStatusChip(CloudService& cloud, const Clock& clock, TimerSource& timers,
                    QWidget* parent = nullptr);

    const QList<CloudBadge>& badges() const { return badges_; }
    // The account menu, refilled on every build.
    QMenu* accountMenu() const { return menu_; }
    // The badge cell under a point of the chip, or -1.
    int badgeAt(QPoint position) const;
    QRect badgeCell(int index) const;
    // What a long press showed last (tests read it; the tooltip itself may be gone).
    const QString& longPressText() const { return longPressText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void fillMenu();
    void openMenu();

    CloudService& cloud_;
    const Clock& clock_;
    Timer longPress_;
    QList<CloudBadge> badges_;
    std::optional<QString> builtActive_;
    QMenu* menu_ = nullptr;
    bool longPressFired_ = false;
    QString longPressText_;
};

}  // namespace velnor
