#include "render/element_painters.h"

#include "base/translation.h"

#include "render/geometry.h"
#include "render/ink_primitives.h"

#include <QHash>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

class LayoutCache {
public:
    explicit LayoutCache(int limit) : limit_(limit) {}

    template <typename Make>
    TextLayoutPtr get(const QString& key, Make&& make) {
        if (!sharedTextCachesAllowed()) {
            return std::make_shared<const TextLayout>(make());  // a worker's own layout
        }
        if (const auto it = map_.constFind(key); it != map_.cend())
            return *it;
        if (map_.size() > limit_)
            map_.clear();
        TextLayoutPtr layout = std::make_shared<const TextLayout>(make());
        map_.insert(key, layout);
        return layout;
    }
    int size() const { return int(map_.size()); }
    void clear() { map_.clear(); }

private:
    int limit_;
    QHash<QString, TextLayoutPtr> map_;
};

LayoutCache& textBoxCache() {
    static LayoutCache cache(kTextBoxCacheLimit);
    return cache;
}
LayoutCache& stickyCache() {
    static LayoutCache cache(kStickyCacheLimit);
    return cache;
}
LayoutCache& shapeCache() {
    static LayoutCache cache(kShapeTextCacheLimit);
    return cache;
}
LayoutCache& cellCache() {
    static LayoutCache cache(kTableCellCacheLimit);
    return cache;
}

// Numbers in keys are written exactly, so different values never share a key.
QString num(double v) {
    return QString::number(v, 'g', 17);
}

bool isRotated(const BoardElement& e) {
    return std::fmod(e.rotation, 360.0) != 0;
}

// Rotates the painter about the element's centre when it is rotated.
class RotationScope {
public:
    RotationScope(QPainter& painter, const BoardElement& e) : painter_(painter) {
        painter_.save();
        if (isRotated(e)) {
            const QPointF c = elementRect(e).center();
            painter_.translate(c);
            painter_.rotate(e.rotation);
            painter_.translate(-c);
        }
    }
    ~RotationScope() { painter_.restore(); }
    RotationScope(const RotationScope&) = delete;
    RotationScope& operator=(const RotationScope&) = delete;

private:
    QPainter& painter_;
};

QPen roundPen(Argb color, double width) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void strokeSelection(QPainter& p, const QPainterPath& path, double s) {
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(kAccent, 2.5 * s));
    p.drawPath(path);
}

}  // namespace

namespace {

// A layout's direction can follow the UI's, so it is part of what a cached layout is for.
QString directionKey(const QString& text) {
    return paragraphDirectionOf(text) == Qt::RightToLeft ? QStringLiteral("|r")
                                                         : QStringLiteral("|l");
}

TextLayoutPtr textBoxLayout(const TextElement& e, Argb color) {
    const QString key = e.text + u'|' + e.fontFamily + u'|' + num(e.fontSize) + u'|' +
                        QString::number(color) + directionKey(e.text);
    return textBoxCache().get(key, [&] {
        return TextLayout(e.text, textStyleFromArgb(e.fontFamily, color, e.fontSize),
                          TextAlign::start);
    });
}

TextLayoutPtr tableCellLayout(const TableElement& table, const QString& text,
                              std::optional<int> maxLines, bool bold, double width, Argb color) {
    const QString key = text + u'|' + num(table.fontSize) + u'|' + QString::number(color) + u'|' +
                        num(width) + u'|' +
                        (maxLines ? QString::number(*maxLines) : QStringLiteral("-")) + u'|' +
                        (bold ? u'1' : u'0') + directionKey(text);
    return cellCache().get(key, [&] {
        TextStyle style = textStyleFromArgb(QStringLiteral("Default"), color, table.fontSize);
        if (bold)
            style.weight = 700;
        return TextLayout(text, style, TextAlign::start, width, width, maxLines);
    });
}

}  // namespace

TextLayoutPtr cachedTextPainter(const TextElement& e) {
    return textBoxLayout(e, e.color);
}

void paintTextBox(QPainter& p, const TextElement& e, Paper paper) {
    textBoxLayout(e, elementColorForPaper(e.color, kDefaultTextColor, paper))
        ->paint(p, QPointF(e.x, e.y));
}

TextLayoutPtr stickyTextPainter(const StickyNote& note) {
    const double w = std::max(note.width - 28, 20.0);
    const QString key = note.text + u'|' + note.fontFamily + u'|' + num(note.fontSize) + u'|' +
                        num(w) + directionKey(note.text);
    return stickyCache().get(key, [&] {
        return TextLayout(note.text,
                          textStyleFromArgb(note.fontFamily, kNoteTextColor, note.fontSize),
                          TextAlign::start, w, w);
    });
}

TextLayoutPtr shapeTextPainter(const QString& text, double width, Argb color) {
    const QString key = text + u'|' +
                        QString::number(std::llround(std::isfinite(width) ? width : 0)) + u'|' +
                        QString::number(color) + directionKey(text);
    return shapeCache().get(key, [&] {
        return TextLayout(text, textStyleFromArgb(QStringLiteral("Default"), color, 20),
                          TextAlign::centre, 0, std::max(width, 20.0));
    });
}

TextLayoutPtr layoutTableCellText(const TableElement& table, const QString& text,
                                  std::optional<int> maxLines, bool bold, double width) {
    return tableCellLayout(table, text, maxLines, bold, width, table.textColor);
}

void paintStickyNote(QPainter& p, const StickyNote& note, double s, bool selected) {
    RotationScope rotation(p, note);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF body = elementRect(note);
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, 6, 6);

    const QPainterPath shadow = bodyPath.translated(2, 3);
    paintBlurred(p, shadow.boundingRect(), 3, [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing, true);
        q.fillPath(shadow, QColor(0, 0, 0, 51));
    });
    p.fillPath(bodyPath, QColor::fromRgba(note.noteColor));
    if (selected) {
        QPainterPath grown;
        grown.addRoundedRect(body.adjusted(-3 * s, -3 * s, 3 * s, 3 * s), 6, 6);
        strokeSelection(p, grown, s);
    }
    if (!note.text.isEmpty())
        stickyTextPainter(note)->paint(p, {note.x + 14, note.y + 14});
}

QPainterPath shapePath(ShapeKind kind, const QRectF& r) {
    const double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    const double w = r.width(), h = r.height();
    const double cx = r.center().x(), cy = r.center().y();
    QPainterPath path;
    const auto polygon = [&](std::initializer_list<QPointF> points) {
        path.addPolygon(QPolygonF(QList<QPointF>(points)));
        path.closeSubpath();
    };
    switch (kind) {
        case ShapeKind::rect:
            path.addRect(r);
            break;
        case ShapeKind::roundRect: {
            const double radius = 0.2 * std::min(w, h);
            path.addRoundedRect(r, radius, radius);
            break;
        }
        case ShapeKind::ellipse:
            path.addEllipse(r);
            break;
        case ShapeKind::triangle:
            polygon({{cx, t}, {rt, b}, {l, b}});
            break;
        case ShapeKind::diamond:
            polygon({{cx, t}, {rt, cy}, {cx, b}, {l, cy}});
            break;
        case ShapeKind::arrow:
            polygon({{l, t + 0.3 * h},
                     {l + 0.6 * w, t + 0.3 * h},
                     {l + 0.6 * w, t},
                     {rt, cy},
                     {l + 0.6 * w, b},
                     {l + 0.6 * w, t + 0.7 * h},
                     {l, t + 0.7 * h}});
            break;
        case ShapeKind::line:
            path.moveTo(l, cy);
            path.lineTo(rt, cy);
            break;
        case ShapeKind::star: {
            QPolygonF points;
            for (int i = 0; i < 10; ++i) {
                const double angle = i * std::numbers::pi / 5 - std::numbers::pi / 2;
                const double f = i % 2 == 0 ? 1 : 0.4;
                points << QPointF(cx + std::cos(angle) * f * w / 2,
                                  cy + std::sin(angle) * f * h / 2);
            }
            path.addPolygon(points);
            path.closeSubpath();
            break;
        }
        case ShapeKind::speechBubble: {
            const double radius = 0.15 * std::min(w, h);
            path.addRoundedRect(QRectF(QPointF(l, t), QPointF(rt, t + 0.8 * h)), radius, radius);
            polygon({{l + 0.2 * w, t + 0.78 * h}, {l + 0.14 * w, b}, {l + 0.42 * w, t + 0.78 * h}});
            break;
        }
        case ShapeKind::hexagon:
            polygon({{l + 0.25 * w, t},
                     {l + 0.75 * w, t},
                     {rt, cy},
                     {l + 0.75 * w, b},
                     {l + 0.25 * w, b},
                     {l, cy}});
            break;
    }
    return path;
}

void paintShape(QPainter& p, const ShapeElement& shape, Paper paper, double s, bool selected) {
    RotationScope rotation(p, shape);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect = elementRect(shape);
    const QPainterPath path = shapePath(shape.shape, rect);
    if (shape.fill && shape.shape != ShapeKind::line)
        p.fillPath(path, QColor::fromRgba(*shape.fill));
    p.setBrush(Qt::NoBrush);
    if (selected) {
        p.setPen(roundPen(kAccentGlow, shape.strokeWidth + 8 * s));
        p.drawPath(path);
    }
    p.setPen(
        roundPen(elementColorForPaper(shape.stroke, kDefaultLineColor, paper), shape.strokeWidth));
    p.drawPath(path);
    if (!shape.text.isEmpty()) {
        // The text lies on the fill, or on the paper for a line or an unfilled shape.
        const bool onFill = shape.fill && shape.shape != ShapeKind::line;
        const Paper under = onFill ? paperUnder(shape.fill, paper) : paper;
        const TextLayoutPtr text = shapeTextPainter(shape.text, 0.8 * shape.width,
                                                    inkColorForPaper(kNoteTextColor, under));
        const QPointF c = rect.center();
        const double top = shape.shape == ShapeKind::line ? c.y() - text->height() - 4
                                                          : c.y() - text->height() / 2;
        text->paint(p, {c.x() - text->width() / 2, top});
    }
}

int tableCellLineLimit(double rowHeight, double fontSize) {
    const double lines = std::floor((rowHeight - 12) / (fontSize * 1.3));
    return std::isfinite(lines) ? int(std::clamp(lines, 1.0, 10000.0)) : 1;
}

double tableCellLayoutWidth(double colWidth) {
    return std::max(colWidth - 16, 4.0);
}

void paintTable(QPainter& p, const TableElement& table, Paper paper, double s, bool selected) {
    RotationScope rotation(p, table);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect = elementRect(table);
    // Lines and texts lie on the table's fill, or on the paper when it has none.
    const Paper under = paperUnder(table.fill, paper);
    const Argb border = elementColorForPaper(table.borderColor, kDefaultTableBorderColor, under);
    const Argb textColor = elementColorForPaper(table.textColor, kDefaultTableTextColor, under);
    if (table.fill)
        p.fillRect(rect, QColor::fromRgba(*table.fill));
    if (table.header && !table.rowHeights.isEmpty()) {
        const QColor tint = QColor::fromRgba((border & 0x00FFFFFFu) | 0x33000000u);
        p.fillRect(QRectF(table.x, table.y, table.width, table.rowHeights[0]), tint);
    }
    double top = table.y;
    for (qsizetype i = 0; i < table.rowHeights.size(); ++i) {
        const double rowHeight = table.rowHeights[i];
        double left = table.x;
        for (qsizetype j = 0; j < table.colWidths.size(); ++j) {
            const double colWidth = table.colWidths[j];
            const QString text =
                i < table.cells.size() && j < table.cells[i].size() ? table.cells[i][j] : QString();
            if (!text.isEmpty()) {
                const TextLayoutPtr layout = tableCellLayout(
                    table, text, tableCellLineLimit(rowHeight, table.fontSize),
                    table.header && i == 0, tableCellLayoutWidth(colWidth), textColor);
                p.save();
                p.setClipRect(QRectF(left, top, colWidth, rowHeight), Qt::IntersectClip);
                layout->paint(p,
                              {left + 8, top + std::max((rowHeight - layout->height()) / 2, 3.0)});
                p.restore();
            }
            left += colWidth;
        }
        top += rowHeight;
    }
    QPen grid(QColor::fromRgba(border), table.borderWidth);
    p.setPen(grid);
    p.setBrush(Qt::NoBrush);
    double y = table.y;
    p.drawLine(QPointF(table.x, y), QPointF(table.x + table.width, y));
    for (double h : table.rowHeights) {
        y += h;
        p.drawLine(QPointF(table.x, y), QPointF(table.x + table.width, y));
    }
    double x = table.x;
    p.drawLine(QPointF(x, table.y), QPointF(x, table.y + table.height));
    for (double w : table.colWidths) {
        x += w;
        p.drawLine(QPointF(x, table.y), QPointF(x, table.y + table.height));
    }
    if (selected) {
        QPainterPath outline;
        outline.addRect(rect.adjusted(-3 * s, -3 * s, 3 * s, 3 * s));
        strokeSelection(p, outline, s);
    }
}

double stickyNoteHeight(const StickyNote& note) {
    return std::max(0.8 * note.width, stickyTextPainter(note)->height() + 28);
}

void fitTextElementSize(TextElement& element) {
    if (auto* note = dynamic_cast<StickyNote*>(&element)) {
        if (!(note->width > 0))
            note->width = 220;
        note->height = stickyNoteHeight(*note);
        return;
    }
    const TextLayoutPtr layout = cachedTextPainter(element);
    element.width = layout->width();
    element.height = layout->height();
}

namespace {
std::uint64_t textLayouts = 0;
}  // namespace

std::uint64_t textLayoutGeneration() {
    // Texts without a deciding letter follow the UI's direction: a new language, new layouts.
    return 2 * textLayouts + (uiTextDirection() == Qt::RightToLeft ? 1 : 0);
}

void clearTextCaches() {
    textBoxCache().clear();
    stickyCache().clear();
    ++textLayouts;
}

void clearAllTextCaches() {
    clearTextCaches();
    shapeCache().clear();
    cellCache().clear();
}

TextCacheSizes textCacheSizes() {
    return {textBoxCache().size(), stickyCache().size(), shapeCache().size(), cellCache().size()};
}

}  // namespace velnor
