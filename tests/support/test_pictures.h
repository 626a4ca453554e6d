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
#include <cmath>
#include <cstdlib>
#include <vector>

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

// Where `widget` is in the picture of `window`, one of its ancestors.
inline QRect placeIn(const QWidget& window, const QWidget& widget) {
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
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

// The relative luminance of a colour, as the contrast ratio takes it.
inline double relativeLuminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
inline double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The inked pixels of each column (grey below `darkerThan`), from the first column holding
// one to the last: a text's drawn shape, compared with profileDistance.
inline std::vector<int> inkProfile(const QImage& image, int darkerThan) {
    std::vector<int> columns(std::size_t(image.width()), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            columns[std::size_t(x)] += qGray(image.pixel(x, y)) < darkerThan ? 1 : 0;
        }
    }
    const auto first = std::find_if(columns.begin(), columns.end(), [](int n) { return n > 0; });
    const auto last = std::find_if(columns.rbegin(), columns.rend(), [](int n) { return n > 0; });
    if (first == columns.end()) {
        return {};
    }
    return {first, last.base()};
}

inline int profileDistance(const std::vector<int>& a, const std::vector<int>& b) {
    int distance = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        distance += std::abs((i < a.size() ? a[i] : 0) - (i < b.size() ? b[i] : 0));
    }
    return distance;
}

}  // namespace velnor::test
