#pragma once

// Pointer input sent to a top-level widget's window, as the platform sends it, so Qt's own
// hit-testing picks the widget that gets it.
#include "support/manual_time.h"

#include <QApplication>
#include <QEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWidget>

namespace velnor::test {

// Counts the presses that reach a widget, whatever the device.
class PressCounter : public QObject {
public:
    explicit PressCounter(QObject* watched) { watched->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin ||
            type == QEvent::TabletPress) {
            ++presses;
        }
        return false;
    }
};

enum class Device { mouse, touch, pen };

inline const char* deviceName(Device device) {
    switch (device) {
        case Device::mouse:
            return "mouse";
        case Device::touch:
            return "touch";
        case Device::pen:
            return "pen";
    }
    return "";
}

// Presses, moves and releases at points of `window` (its own coordinates). After each
// release the clock moves on 2 s, since a finger soon after a pen counts as a palm.
class WindowInput {
public:
    WindowInput(QWidget& window, ManualClock& clock) : window_(window), clock_(clock) {}

    void tap(Device device, QPoint at) {
        press(device, at);
        release(device, at);
    }
    void press(Device device, QPoint at) {
        switch (device) {
            case Device::mouse:
                QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, at);
                break;
            case Device::touch:
                QTest::touchEvent(&window_, touchScreen()).press(0, at, &window_);
                break;
            case Device::pen:
                sendPen(QEvent::TabletPress, at, Qt::LeftButton);
                break;
        }
    }
    void move(Device device, QPoint at) {
        switch (device) {
            case Device::mouse:
                QTest::mouseMove(window_.windowHandle(), at);
                break;
            case Device::touch:
                QTest::touchEvent(&window_, touchScreen()).move(0, at, &window_);
                break;
            case Device::pen:
                sendPen(QEvent::TabletMove, at, Qt::LeftButton);
                break;
        }
    }
    void release(Device device, QPoint at) {
        switch (device) {
            case Device::mouse:
                QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, at);
                break;
            case Device::touch:
                QTest::touchEvent(&window_, touchScreen()).release(0, at, &window_);
                break;
            case Device::pen:
                sendPen(QEvent::TabletRelease, at, Qt::NoButton);
                break;
        }
        clock_.advanceMicros(2'000'000);
    }
    // A press, eight moves and the release along the line from `from` to `to`.
    void drag(Device device, QPoint from, QPoint to) {
        press(device, from);
        for (int i = 1; i <= 8; ++i) {
            move(device, from + (to - from) * i / 8);
        }
        release(device, to);
    }

private:
    void sendPen(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        static QPointingDevice* pen = new QPointingDevice(
            QStringLiteral("test pen"), 71, QInputDevice::DeviceType::Stylus,
            QPointingDevice::PointerType::Pen,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
        QTabletEvent e(type, pen, QPointF(at), QPointF(window_.mapToGlobal(at)), 0.5, 0, 0, 0, 0, 0,
                       {}, Qt::LeftButton, buttons);
        // The window's own tablet routing, which picks the widget under the point.
        QApplication::sendEvent(window_.windowHandle(), &e);
    }
    static QPointingDevice* touchScreen() {
        static QPointingDevice* device = QTest::createTouchDevice();
        return device;
    }

    QWidget& window_;
    ManualClock& clock_;
};

}  // namespace velnor::test
