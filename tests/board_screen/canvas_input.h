#pragma once

// Input sent to a board canvas as the platform sends it.
#include "editor/board_canvas.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWindow>

namespace velnor::test {

// A pen stroke of nine events from `from` to `to`, sent to `receiver` in its coordinates;
// `global` maps them to the screen. The pen device is a child of `owner`.
template <typename ToGlobal>
void sendPenStroke(QObject* receiver, QObject* owner, QPointF from, QPointF to, ToGlobal global) {
    auto* device =
        new QPointingDevice(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                            1, 2, QString(), QPointingDeviceUniqueId(), owner);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QTabletEvent e(type, device, at, global(at), 0.5, 0, 0, 0, 0, 0, {}, Qt::LeftButton,
                       buttons);
        QApplication::sendEvent(receiver, &e);
    };
    send(QEvent::TabletPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        send(QEvent::TabletMove, from + (to - from) * (i / 8.0), Qt::LeftButton);
    }
    send(QEvent::TabletRelease, to, Qt::NoButton);
}

// A pen stroke straight to the canvas, in its coordinates.
inline void penStroke(BoardCanvas* canvas, QPointF from, QPointF to) {
    sendPenStroke(canvas, canvas, from, to,
                  [canvas](QPointF at) { return canvas->mapToGlobal(at); });
}

// A pen stroke to a window, in its coordinates: Qt picks the widget under the pen.
inline void penStrokeThroughWindow(QWindow* window, QPointF from, QPointF to) {
    sendPenStroke(window, window, from, to,
                  [window](QPointF at) { return window->mapToGlobal(at); });
}

}  // namespace velnor::test
