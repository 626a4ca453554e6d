#pragma once

// Helpers of the render tests: images of paper, pixel reads and strokes built from lists.

#include "model/page_content.h"
#include "model/stroke.h"
#include "render/board_painter.h"
#include "render/text_layout.h"

#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace velnor::test {

inline constexpr Argb kWhitePaper = 0xFFFFFFFF;
inline constexpr Argb kDarkPaper = 0xFF121212;

// The paint clock, in ms, of tests that paint at a fixed instant.
inline constexpr std::int64_t kNow = 1'000'000;

inline QImage paperImage(int width, int height, Argb paper = kWhitePaper) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(paper));
    return image;
}

// The board layer of `page` painted straight (no tiles) at kNow, `size` big. Painted a little
// larger and cropped, as the tiles' frame is: the rasteriser's coverage in an image's last
// column and row differs by one level from what it gives inside a wider image.
inline QImage directBoardFrame(const PageContent& page, const BoardPaintState& state, QSize size) {
    constexpr int kMore = 8;
    const QSize larger = size + QSize(kMore, kMore);
    QImage image(larger, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintBoardLayer(p, QSizeF(larger), page, state, BoardImageCache{}, kNow);
    p.end();
    return image.copy(QRect(QPoint(0, 0), size));
}

// A painter whose board point (x, y) at zoom 1 lands on the centre of pixel (x, y).
inline void centreOnPixels(QPainter& painter, double zoom = 1) {
    painter.translate(0.5, 0.5);
    painter.scale(zoom, zoom);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb rgbAt(const QImage& image, int x, int y) {
    const QRgb px = image.pixel(x, y);
    return {qRed(px), qGreen(px), qBlue(px)};
}

inline bool isPaper(const QImage& image, int x, int y) {
    return rgbAt(image, x, y) == Rgb{255, 255, 255};
}

// Φ(x), the standard normal distribution: the profile of a Gaussian blur across an edge.
inline double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

inline Rgb rgbOf(Argb color) {
    return {int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF)};
}

inline int channelDistance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The largest difference of any channel (alpha included) between two images of one size.
inline int maxImageDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

struct P {
    double x, y, p = 1;
    double t = std::nan("");
    double w = std::nan("");
};

inline Stroke makeStroke(StrokeStyle style, double width, const std::vector<P>& points,
                         QString id = QStringLiteral("1700000000000000")) {
    Stroke s;
    s.id = std::move(id);
    s.style = style;
    s.width = width;
    for (const P& p : points) {
        StrokePoint pt;
        pt.x = p.x;
        pt.y = p.y;
        pt.p = p.p;
        pt.t = p.t;
        pt.w = p.w;
        s.points.append(pt);
    }
    return s;
}

// `count` points from (x0, y0) in steps of (dx, dy), all with pressure `pressure`.
inline std::vector<P> line(double x0, double y0, double dx, double dy, int count,
                           double pressure = 1) {
    std::vector<P> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({x0 + dx * i, y0 + dy * i, pressure});
    }
    return points;
}

template <typename Fn>
QImage paintOnPaper(int width, int height, Fn&& paint, Argb paper = kWhitePaper, double zoom = 1) {
    QImage image = paperImage(width, height, paper);
    QPainter painter(&image);
    centreOnPixels(painter, zoom);
    paint(painter);
    painter.end();
    return image;
}

inline constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Makes the font file kTestFont the built-in font, so text sizes never come from the machine's
// default; false when it cannot be loaded.
inline bool useTestFont() {
    if (!QFile::exists(QString::fromLatin1(kTestFont)))
        return false;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kTestFont));
    if (id < 0)
        return false;
    setBuiltInFontFamily(QFontDatabase::applicationFontFamilies(id).value(0));
    return true;
}

}  // namespace velnor::test
