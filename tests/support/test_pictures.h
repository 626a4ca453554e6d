#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cstdlib>

namespace velnor::test {

// A picture of `widget` for a person to look at, as "<name>.png" in the folder that
// VELNOR_TEST_ARTIFACTS names; nothing when it names none.
inline void keepPicture(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// The widget as drawn, at one device pixel per logical pixel, in ARGB32.
inline QImage drawnImage(QWidget& widget) {
    QApplication::processEvents();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

// The bounding box of the pixels of `area` (the whole image when null) that differ from
// `background` by more than `tolerance` in any channel: where something was drawn. Null when
// nothing was.
inline QRect inkBounds(const QImage& image, QColor background, QRect area = {},
                       int tolerance = 40) {
    const QImage argb = image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    const QRect within = area.isNull() ? argb.rect() : area.intersected(argb.rect());
    const QRgb bg = background.rgba();
    int left = within.right() + 1;
    int right = within.left() - 1;
    int top = within.bottom() + 1;
    int bottom = within.top() - 1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb c = line[x];
            if (std::abs(qRed(c) - qRed(bg)) > tolerance ||
                std::abs(qGreen(c) - qGreen(bg)) > tolerance ||
                std::abs(qBlue(c) - qBlue(bg)) > tolerance) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace velnor::test
