#include "render/templates.h"

#include <QColor>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velnor {

namespace {

Argb pick(Paper paper, Argb light, Argb dark) {
    return paper.isDark() ? dark : light;
}

Argb gridColor(Paper paper) {
    return pick(paper, 0x44607D8B, 0x33FFFFFF);
}
Argb dotColor(Paper paper) {
    return pick(paper, 0x55808080, 0x4DFFFFFF);
}
Argb ruledColor(Paper paper) {
    return pick(paper, 0x552196F3, 0x40FFFFFF);
}

void setLinePen(QPainter& p, Argb color, double width) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

bool usable(const QRectF& v, double zoom) {
    return std::isfinite(v.left()) && std::isfinite(v.top()) && std::isfinite(v.right()) &&
           std::isfinite(v.bottom()) && std::isfinite(zoom) && zoom > 0;
}

// The first k with k × s in range, for multiples of s from floor(a / s).
double firstMultiple(double a, double s) {
    return std::floor(a / s);
}

void hLine(QPainter& p, const QRectF& v, double y) {
    p.drawLine(QPointF(v.left(), y), QPointF(v.right(), y));
}
void vLine(QPainter& p, const QRectF& v, double x) {
    p.drawLine(QPointF(x, v.top()), QPointF(x, v.bottom()));
}

// The device row range [top, bottom) that one strip row stands for.
struct StripRows {
    int top = 0;
    int bottom = 0;
};

// Draws `row` over the rows of `rows`, between device columns left and left + row width,
// through a device-pixel transform, in `mode`.
void composeStripRow(QPainter& p, const QImage& row, int left, StripRows rows,
                     QPainter::CompositionMode mode) {
    if (rows.bottom <= rows.top)
        return;
    p.save();
    p.setWorldTransform((p.worldTransform().inverted() * p.deviceTransform()).inverted());
    p.setCompositionMode(mode);
    p.setBrushOrigin(left, 0);
    p.fillRect(QRect(left, rows.top, row.width(), rows.bottom - rows.top), QBrush(row));
    p.restore();
}

// Whether every row of `area` holds the pixels of its first row (plain paper, or only
// vertical lines drawn so far).
bool rowsAlike(const QImage& image, const QRect& area) {
    const std::size_t bytes = std::size_t(area.width()) * 4;
    const uchar* first = image.constScanLine(area.top()) + std::size_t(area.left()) * 4;
    for (int y = area.top() + 1; y <= area.bottom(); ++y) {
        if (std::memcmp(image.constScanLine(y) + std::size_t(area.left()) * 4, first, bytes) != 0)
            return false;
    }
    return true;
}

// Vertical lines across v at board x positions `xs`, in the painter's pen. The rasteriser
// works row by row, so a thin line as tall as the view costs a pass over every row; yet every
// row it crosses whole takes the same coverage. On an image through an axis-aligned transform
// the lines are therefore drawn a few rows high and that row is put on all the rows, with the
// pixels drawing them whole gives: over rows that are all alike the lines are drawn on a copy
// of one and that row is copied down; over other rows they are drawn over transparency and the
// row is composed as drawing does, which holds as long as no two lines share a pixel (when
// they do, they are drawn whole).
void paintVerticalLines(QPainter& p, const QRectF& v, const std::vector<double>& xs) {
    const auto drawAll = [&](QPainter& q) {
        for (const double x : xs)
            vLine(q, v, x);
    };
    const QTransform d = p.deviceTransform();
    const QPaintDevice* device = p.device();
    const auto* image = device && device->devType() == QInternal::Image
                            ? static_cast<const QImage*>(device)
                            : nullptr;
    if (!image || xs.empty() || d.type() > QTransform::TxScale || !(d.m11() > 0) ||
        !(d.m22() > 0) || p.opacity() != 1 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        image->format() != QImage::Format_ARGB32_Premultiplied) {
        drawAll(p);
        return;
    }
    // Cut to the image in floating point first: far from the origin the view's device
    // coordinates do not fit an int.
    const QRectF span = d.mapRect(v);
    QRectF inside = span & QRectF(image->rect());
    if (p.hasClipping())
        inside &= d.mapRect(p.clipBoundingRect());
    const QRect area = inside.toAlignedRect() & image->rect();
    if (inside.isEmpty() || area.isEmpty())
        return;
    const bool alike = rowsAlike(*image, area);
    if (!alike) {
        const double width = p.pen().widthF() * d.m11();
        for (std::size_t i = 1; i < xs.size(); ++i) {
            if (!((xs[i] - xs[i - 1]) * d.m11() > width + 2)) {
                drawAll(p);
                return;
            }
        }
    }
    // One strip row for the rows the lines cross whole, one for each row they end in.
    const auto rowAt = [&](double y, int from) {
        return int(std::clamp(y, double(from), double(area.bottom() + 1)));
    };
    const int wholeTop = rowAt(std::ceil(span.top()), area.top());
    const int wholeBottom = rowAt(std::floor(span.bottom()), wholeTop);
    const StripRows parts[] = {
        {area.top(), wholeTop}, {wholeTop, wholeBottom}, {wholeBottom, area.bottom() + 1}};
    const QImage under = image->copy(area.left(), area.top(), area.width(), 1);
    for (const StripRows rows : parts) {
        if (rows.bottom <= rows.top)
            continue;
        QImage strip(area.width(), 3, QImage::Format_ARGB32_Premultiplied);
        if (alike) {
            QPainter fill(&strip);
            fill.setCompositionMode(QPainter::CompositionMode_Source);
            fill.fillRect(strip.rect(), QBrush(under));
        } else {
            strip.fill(Qt::transparent);
        }
        {
            QPainter s(&strip);
            s.setRenderHints(p.renderHints());
            s.setPen(p.pen());
            s.setTransform(d * QTransform::fromTranslate(-area.left(), 1 - rows.top));
            drawAll(s);
        }
        composeStripRow(
            p, strip.copy(0, 1, area.width(), 1), area.left(), rows,
            alike ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    }
}

// Vertical lines at the multiples of s across v; returns how many were drawn.
int verticalGridLines(QPainter& p, const QRectF& v, double s, int cap) {
    std::vector<double> xs;
    for (double k = firstMultiple(v.left(), s); k * s <= v.right(); ++k) {
        xs.push_back(k * s);
        if (int(xs.size()) >= cap)
            break;
    }
    paintVerticalLines(p, v, xs);
    return int(xs.size());
}

}  // namespace

Argb templateLineColor(Paper paper) {
    return pick(paper, 0x88607D8B, 0x40FFFFFF);
}
Argb templateMajorColor(Paper paper) {
    return pick(paper, 0xAA607D8B, 0x66FFFFFF);
}
Argb templateMinorColor(Paper paper) {
    return pick(paper, 0x33607D8B, 0x1FFFFFFF);
}

double adaptiveSpacing(double base, double lo, double hi, double zoom) {
    double s = base;
    int steps = 0;
    while (s * zoom < lo && steps < 60) {
        s *= 2;
        ++steps;
    }
    while (s * zoom > hi && steps < 120) {
        s /= 2;
        ++steps;
    }
    return s;
}

void paintRuledLines(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    const double s = adaptiveSpacing(48, 16, 64, zoom);
    setLinePen(p, ruledColor(paper), 1.2 / zoom);
    int count = 0;
    for (double k = firstMultiple(v.top(), s); k * s <= v.bottom(); ++k) {
        hLine(p, v, k * s);
        if (++count >= 4001)
            break;
    }
}

void paintDotGrid(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    const double s = adaptiveSpacing(40, 18, 72, zoom);
    const double x0 = firstMultiple(v.left(), s), y0 = firstMultiple(v.top(), s);
    const double columns = std::floor(v.right() / s) - x0 + 1;
    const double rows = std::floor(v.bottom() / s) - y0 + 1;
    if (columns <= 0 || rows <= 0 || columns * rows > kMaxTemplateDots)
        return;
    std::vector<QPointF> dots;
    dots.reserve(std::size_t(columns * rows));
    // Counted loops: far from the origin a double index may no longer grow by one.
    for (int j = 0; j < int(rows); ++j)
        for (int i = 0; i < int(columns); ++i)
            dots.emplace_back((x0 + i) * s, (y0 + j) * s);
    QPen pen(QColor::fromRgba(dotColor(paper)), 2.4 / zoom);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPoints(dots.data(), int(dots.size()));
}

void paintSquareGrid(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    const double s = adaptiveSpacing(40, 14, 56, zoom);
    setLinePen(p, gridColor(paper), 1 / zoom);
    int count = verticalGridLines(p, v, s, 4001);
    if (count >= 4001)
        return;
    for (double k = firstMultiple(v.top(), s); k * s <= v.bottom(); ++k) {
        hLine(p, v, k * s);
        if (++count >= 8001)
            break;
    }
}

void paintIsometricGrid(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    const double s = adaptiveSpacing(48, 16, 64, zoom);
    setLinePen(p, gridColor(paper), 1 / zoom);
    int count = verticalGridLines(p, v, s, 4001);
    if (count >= 4001)
        return;
    const double step = s / 0.8660254037844386;
    for (const double m : {0.5773502691896257, -0.5773502691896257}) {
        const double corners[] = {v.top() - m * v.left(), v.top() - m * v.right(),
                                  v.bottom() - m * v.left(), v.bottom() - m * v.right()};
        const double lo = *std::min_element(std::begin(corners), std::end(corners));
        const double hi = *std::max_element(std::begin(corners), std::end(corners));
        for (double k = firstMultiple(lo, step); k * step <= hi; ++k) {
            const double c = k * step;
            p.drawLine(QPointF(v.left(), m * v.left() + c), QPointF(v.right(), m * v.right() + c));
            if (++count >= 12001)
                return;
        }
    }
}

void paintGraphPaper(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    int counter = 0;
    std::vector<double> xs;
    if (zoom >= 0.5) {
        setLinePen(p, templateMinorColor(paper), 0.8 / zoom);
        for (double k = firstMultiple(v.left(), 8); k * 8 <= v.right() && counter < 6000; ++k) {
            ++counter;
            if (std::fmod(std::fmod(k, 5) + 5, 5) != 0)
                xs.push_back(k * 8);
        }
        paintVerticalLines(p, v, xs);
        xs.clear();
        for (double k = firstMultiple(v.top(), 8); k * 8 <= v.bottom() && counter < 12000; ++k) {
            ++counter;
            if (std::fmod(std::fmod(k, 5) + 5, 5) != 0)
                hLine(p, v, k * 8);
        }
    }
    setLinePen(p, templateMajorColor(paper), 1.4 / zoom);
    for (double k = firstMultiple(v.left(), 40); k * 40 <= v.right() && counter < 16000; ++k) {
        ++counter;
        xs.push_back(k * 40);
    }
    paintVerticalLines(p, v, xs);
    for (double k = firstMultiple(v.top(), 40); k * 40 <= v.bottom() && counter < 20000; ++k) {
        ++counter;
        hLine(p, v, k * 40);
    }
}

void paintMusicStaves(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    setLinePen(p, templateLineColor(paper), 1.2 / zoom);
    int periods = 0;
    for (double k = std::floor(v.top() / 150) - 1; k * 150 <= v.bottom() && periods < 4000;
         ++k, ++periods) {
        if (k * 150 + 88 < v.top())
            continue;
        for (int i = 0; i < 5; ++i)
            hLine(p, v, k * 150 + 40 + 12 * i);
    }
}

void paintChecklist(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    const bool boxes = v.left() <= 64 && v.right() >= 40;
    int rows = 0;
    for (double k = firstMultiple(v.top(), 56); k * 56 <= v.bottom() && rows < 4000; ++k, ++rows) {
        const double y = k * 56;
        setLinePen(p, templateMinorColor(paper), 1.2 / zoom);
        hLine(p, v, y);
        if (boxes) {
            setLinePen(p, templateMajorColor(paper), 1.6 / zoom);
            p.drawRect(QRectF(QPointF(40, y - 32), QPointF(64, y - 8)));
        }
    }
}

void paintMonthlyPlanner(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    if (!usable(v, zoom))
        return;
    if (v.right() < 0 || v.left() > 1400)
        return;
    int blocks = 0;
    for (double k = firstMultiple(v.top(), 1000); k * 1000 <= v.bottom() && blocks < 200;
         ++k, ++blocks) {
        const double t = k * 1000;
        if (t + 1000 < v.top())
            continue;
        p.fillRect(QRectF(QPointF(0, t), QPointF(1400, t + 70)),
                   QColor::fromRgba(templateMinorColor(paper)));
        setLinePen(p, templateLineColor(paper), 1.5 / zoom);
        p.drawLine(QPointF(0, t), QPointF(1400, t));
        p.drawLine(QPointF(0, t + 1000), QPointF(1400, t + 1000));
        p.drawLine(QPointF(0, t), QPointF(0, t + 1000));
        for (int x = 200; x <= 1400; x += 200)
            p.drawLine(QPointF(x, t), QPointF(x, t + 1000));
        for (int w = 0; w <= 4; ++w) {
            const double y = t + 70 + 186 * w;
            p.drawLine(QPointF(0, y), QPointF(1400, y));
        }
    }
}

void paintCornellPages(QPainter& p, const QRectF& v, Argb color, double width) {
    if (!usable(v, 1) || !std::isfinite(width))
        return;
    if (v.right() < 0 || v.left() > 1000)
        return;
    setLinePen(p, color, width);
    int pages = 0;
    for (double k = firstMultiple(v.top(), 1400); k * 1400 <= v.bottom() && pages < 200;
         ++k, ++pages) {
        const double o = k * 1400;
        if (o + 1400 < v.top())
            continue;
        p.drawRect(QRectF(0, o, 1000, 1400));
        p.drawLine(QPointF(0, o + 140), QPointF(1000, o + 140));
        p.drawLine(QPointF(700, o + 140), QPointF(700, o + 1140));
        p.drawLine(QPointF(0, o + 1140), QPointF(1000, o + 1140));
    }
}

namespace {

// The four structured templates, in their own colours; the others are not drawn here.
void paintStructuredTemplate(QPainter& p, const QRectF& v, double zoom,
                             BoardBackground pageTemplate, Paper paper) {
    switch (pageTemplate) {
        case BoardBackground::monthly:
            paintMonthlyPlanner(p, v, zoom, paper);
            break;
        case BoardBackground::checklist:
            paintChecklist(p, v, zoom, paper);
            break;
        case BoardBackground::music:
            paintMusicStaves(p, v, zoom, paper);
            break;
        case BoardBackground::graphPaper:
            paintGraphPaper(p, v, zoom, paper);
            break;
        default:
            break;
    }
}

}  // namespace

void paintPageTemplate(QPainter& p, const QRectF& v, double zoom, BoardBackground pageTemplate,
                       Paper paper) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (pageTemplate) {
        case BoardBackground::plain:
            break;
        case BoardBackground::ruled:
            paintRuledLines(p, v, zoom, paper);
            break;
        case BoardBackground::dots:
            paintDotGrid(p, v, zoom, paper);
            break;
        case BoardBackground::grid:
            paintSquareGrid(p, v, zoom, paper);
            break;
        case BoardBackground::isometric:
            paintIsometricGrid(p, v, zoom, paper);
            break;
        case BoardBackground::cornell:
            paintCornellPages(p, v, templateLineColor(paper), 1.5 / zoom);
            break;
        case BoardBackground::monthly:
        case BoardBackground::checklist:
        case BoardBackground::music:
        case BoardBackground::graphPaper:
            paintStructuredTemplate(p, v, zoom, pageTemplate, paper);
            break;
    }
    p.restore();
}

namespace {

// A hostile page spanning billions of units would ask for billions of lines, all within one
// pixel of each other at the export's scale; beyond this many a pattern is left out.
constexpr double kMaxExportLines = 1'000'000;

// The multiples k × s from floor(a / s) × s up to b, both ends included; counted, since far
// from the origin a double index may no longer grow by one.
template <typename Draw>
void eachMultiple(double a, double b, double s, Draw draw) {
    const double k0 = std::floor(a / s);
    const double count = std::floor(b / s) - k0 + 1;
    if (!(count > 0) || count > kMaxExportLines)
        return;
    for (int i = 0; i < int(count); ++i)
        draw((k0 + i) * s);
}

void exportIsometricLines(QPainter& p, const QRectF& r) {
    eachMultiple(r.left(), r.right(), 48, [&](double x) { vLine(p, r, x); });
    constexpr double step = 55.42562584220408;  // 48 / cos 30°
    for (const double m : {0.5773502691896257, -0.5773502691896257}) {
        const double corners[] = {r.top() - m * r.left(), r.top() - m * r.right(),
                                  r.bottom() - m * r.left(), r.bottom() - m * r.right()};
        const double lo = *std::min_element(std::begin(corners), std::end(corners));
        const double hi = *std::max_element(std::begin(corners), std::end(corners));
        eachMultiple(lo, hi, step, [&](double c) {
            p.drawLine(QPointF(r.left(), m * r.left() + c), QPointF(r.right(), m * r.right() + c));
        });
    }
}

void exportDots(QPainter& p, const QRectF& r, Paper paper) {
    if ((r.width() / 40) * (r.height() / 40) > kMaxExportDots)
        return;
    std::vector<QPointF> dots;
    eachMultiple(r.top(), r.bottom(), 40, [&](double y) {
        eachMultiple(r.left(), r.right(), 40, [&](double x) { dots.emplace_back(x, y); });
    });
    QPen pen(QColor::fromRgba(dotColor(paper)), 2.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPoints(dots.data(), int(dots.size()));
}

}  // namespace

void paintExportPageBackground(QPainter& p, const QRectF& r, BoardBackground pageTemplate,
                               Paper paper) {
    if (!usable(r, 1))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (pageTemplate) {
        case BoardBackground::plain:
            break;
        case BoardBackground::ruled:
            setLinePen(p, ruledColor(paper), 1.2);
            eachMultiple(r.top(), r.bottom(), 48, [&](double y) { hLine(p, r, y); });
            break;
        case BoardBackground::dots:
            exportDots(p, r, paper);
            break;
        case BoardBackground::grid:
            setLinePen(p, gridColor(paper), 1.2);
            eachMultiple(r.left(), r.right(), 40, [&](double x) { vLine(p, r, x); });
            eachMultiple(r.top(), r.bottom(), 40, [&](double y) { hLine(p, r, y); });
            break;
        case BoardBackground::isometric:
            setLinePen(p, gridColor(paper), 1.2);
            exportIsometricLines(p, r);
            break;
        case BoardBackground::cornell:
            paintCornellPages(p, r, templateLineColor(paper), 2.0);
            break;
        case BoardBackground::monthly:
        case BoardBackground::checklist:
        case BoardBackground::music:
        case BoardBackground::graphPaper:
            paintStructuredTemplate(p, r, 1, pageTemplate, paper);
            break;
    }
    p.restore();
}

}  // namespace velnor
