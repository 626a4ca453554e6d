#pragma once

// Input sent to a board canvas as the platform sends it.
#include "editor/board_canvas.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>

namespace velnor::test {

// A pen stroke of nine events from `from` to `to`, in the canvas's coordinates.
inline void penStroke(BoardCanvas* canvas, QPointF from, QPointF to) {
    auto* device =
        new QPointingDevice(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                            1, 2, QString(), QPointingDeviceUniqueId(), canvas);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QTabletEvent e(type, device, at, canvas->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {},
                       Qt::LeftButton, buttons);
        QApplication::sendEvent(canvas, &e);
    };
    send(QEvent::TabletPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        send(QEvent::TabletMove, from + (to - from) * (i / 8.0), Qt::LeftButton);
    }
    send(QEvent::TabletRelease, to, Qt::NoButton);
}

}  // namespace velnor::test
