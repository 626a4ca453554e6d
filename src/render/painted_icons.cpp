/*
 * Draws the board screen's glyphs and small previews with QPainter paths. Fixed glyphs are laid
 * out on a 24-unit grid that GridScope scales to the box, while the lasso, ring, dial, shape and
 * stroke previews compute their geometry from the box itself. ToolGlyphPainter picks a helper by
 * glyph and hands the panel actions to paintActionGlyph. The helpers change pen, brush and
 * transform without putting them back, so they count on the calling paint method to have saved the
 * painter.
 */
#include "render/painted_icons.h"

#include "render/element_painters.h"
#include "render/stroke_painting.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

// Written as 0xAARRGGBB. QColor::fromRgba takes the alpha byte too, so a value without the leading
// FF would paint transparent.
constexpr QRgb kNavy = 0xFF14213D;
constexpr QRgb kAmber = 0xFFF2A900;
constexpr QRgb kRingGrey = 0xFFC3CBD9;

// The width is in the painter's current units. Under GridScope it grows with the icon: 1.8 in a
// box 48 wide comes out as 3.6 box units.
QPen roundPen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Saves the painter, turns on antialiasing and scales the 24-unit design grid to the box.
class GridScope {
public:
    GridScope(QPainter& painter, QSizeF size) : painter_(painter) {
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing);
        // Both axes use the width, so glyphs keep their proportions, and in a box that is not
        // square the height has no effect.
        painter_.scale(size.width() / 24, size.width() / 24);
    }
    ~GridScope() { painter_.restore(); }
    GridScope(const GridScope&) = delete;
    GridScope& operator=(const GridScope&) = delete;

private:
    QPainter& painter_;
};

void strokeOutline(QPainter& painter, const QPainterPath& path, const QPen& pen) {
    painter.setPen(pen);
    // Many of these paths are open, and a brush left set would fill them as if they were closed.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The top of a finger: a half circle of diameter 3 from its left side over to its right.
void fingerTop(QPainterPath& path, double centreX, double centreY) {
    // arcTo first joins the current point to the arc's start with a line, so callers arrive at the
    // left end. For centre (8.5, 7) the arc starts at (7, 7), where paintHand has just drawn to,
    // and ends at (10, 7).
    path.arcTo(QRectF(centreX - 1.5, centreY - 1.5, 3, 3), 180, -180);
}

// A four-pointed sparkle whose points are `r` from its centre.
void addSparkle(QPainterPath& path, QPointF c, double r) {
    // Each side is a curve whose control point is the centre itself, which pulls the sides inwards
    // and leaves the four points sharp.
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c, QPointF(c.x() + r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() + r));
    path.quadTo(c, QPointF(c.x() - r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() - r));
    path.closeSubpath();
}

// The tool bar's long glyphs (pencil, brush, marker, wand) are drawn lying along the x axis
// with the working end on the left, then turned so that end points to the bottom left.
void turnDiagonal(QPainter& painter, QPointF pivot) {
    // The pivot stays where it is and everything drawn afterwards is turned. About (12, 12), the
    // pencil's point at (3, 12) lands near (5.6, 18.4). Parts that should stay upright must be
    // drawn before this call.
    painter.translate(pivot);
    painter.rotate(-45);
    painter.translate(-pivot);
}

void paintHand(QPainter& painter, const QPen& pen) {
    QPainterPath path;
    // Fingers, left to right; each shares its right side with the next one's left.
    path.moveTo(7, 14);
    path.lineTo(7, 7);
    fingerTop(path, 8.5, 7);
    path.lineTo(10, 11.5);
    path.moveTo(10, 7);
    path.lineTo(10, 5);
    fingerTop(path, 11.5, 5);
    path.lineTo(13, 11);
    path.moveTo(13, 6);
    // The current point is already the finger's left end, so no side is drawn down from here; the
    // previous finger's line to (13, 11) serves as that side.
    fingerTop(path, 14.5, 6);
    path.lineTo(16, 11.5);
    path.moveTo(16, 8.5);
    fingerTop(path, 17.5, 8.5);
    // Palm down to the wrist, then the thumb back up to the first finger.
    path.lineTo(19, 14.5);
    path.cubicTo(19, 18.5, 16.5, 21, 13, 21);
    path.lineTo(12.2, 21);
    path.cubicTo(10.2, 21, 8.9, 20.3, 7.7, 18.9);
    path.lineTo(4.2, 14.9);
    path.cubicTo(3.5, 14.1, 3.6, 12.9, 4.5, 12.4);
    path.cubicTo(5.3, 12, 6.2, 12.3, 6.7, 13.1);
    path.lineTo(7, 14);
    strokeOutline(painter, path, pen);
}

void paintPencil(QPainter& painter, const QPen& pen) {
    turnDiagonal(painter, QPointF(12, 12));
    QPainterPath body;
    // The point lies at (3, 12), level with the pivot, and the body spans 2.7 units above and
    // below that axis, so the turned pencil stays centred in the grid.
    body.moveTo(3, 12);
    body.lineTo(7.5, 9.3);
    body.lineTo(19, 9.3);
    body.quadTo(20.8, 9.3, 20.8, 11);
    body.lineTo(20.8, 13);
    body.quadTo(20.8, 14.7, 19, 14.7);
    body.lineTo(7.5, 14.7);
    body.closeSubpath();
    // Where the wood is sharpened, and the ferrule of the eraser.
    body.moveTo(7.5, 9.3);
    body.lineTo(7.5, 14.7);
    body.moveTo(17, 9.3);
    body.lineTo(17, 14.7);
    strokeOutline(painter, body, pen);
}

void paintBrush(QPainter& painter, const QPen& pen) {
    turnDiagonal(painter, QPointF(12, 12));
    QPainterPath path;
    // Handle, narrowing a little towards its rounded end.
    path.moveTo(13.5, 10.6);
    path.lineTo(20, 11.1);
    path.quadTo(21.2, 12, 20, 12.9);
    path.lineTo(13.5, 13.4);
    // Ferrule.
    path.addRect(QRectF(10.5, 9.6, 3, 4.8));
    // Bristles: a full tuft ending in a tip flicked to one side.
    path.moveTo(10.5, 9.6);
    path.cubicTo(7.6, 9.3, 5.4, 10.6, 4.8, 12.7);
    path.cubicTo(4.4, 14.1, 3.8, 14.9, 2.8, 15.4);
    path.cubicTo(5.4, 16.1, 9, 15.8, 10.5, 14.4);
    strokeOutline(painter, path, pen);
}

void paintMarker(QPainter& painter, const QPen& pen) {
    // The line it has drawn, along the bottom.
    QPainterPath line;
    line.moveTo(3.5, 20.5);
    line.lineTo(12, 20.5);
    // Stroked before the turn so that it stays horizontal. The turned tip ends around y = 16 to
    // 17, clear of this line at 20.5.
    strokeOutline(painter, line, pen);

    turnDiagonal(painter, QPointF(13.5, 10.5));
    QPainterPath path;
    path.moveTo(9, 8);
    path.lineTo(19.5, 8);
    path.quadTo(21.5, 8, 21.5, 10);
    path.lineTo(21.5, 11);
    path.quadTo(21.5, 13, 19.5, 13);
    path.lineTo(9, 13);
    path.closeSubpath();
    // The chisel tip, cut at a slant.
    path.moveTo(9, 8.8);
    path.lineTo(5.5, 9.6);
    path.lineTo(5.5, 11.6);
    path.lineTo(9, 12.2);
    path.moveTo(17.5, 8);
    path.lineTo(17.5, 13);
    strokeOutline(painter, path, pen);
}

void paintWand(QPainter& painter, const QPen& pen) {
    QPainterPath sparkles;
    addSparkle(sparkles, QPointF(17.5, 5.5), 3);
    addSparkle(sparkles, QPointF(20, 13), 2);
    addSparkle(sparkles, QPointF(10, 4), 1.8);
    // The sparkles are placed in upright grid coordinates and therefore have to be stroked before
    // the turn. The wand's right end, (17.5, 14), then lands near (15.3, 8.7), just below the
    // largest sparkle.
    strokeOutline(painter, sparkles, pen);

    turnDiagonal(painter, QPointF(10, 14));
    QPainterPath wand;
    wand.addRoundedRect(QRectF(1.5, 12.4, 16, 3.2), 1.2, 1.2);
    // The band below the lit tip.
    wand.moveTo(13.5, 12.4);
    wand.lineTo(13.5, 15.6);
    strokeOutline(painter, wand, pen);
}

void paintLetterT(QPainter& painter, const QPen& pen) {
    QPainterPath path;
    // The serifs hang 2.5 units from the bar, and the glyph spans 5 to 19 across and 4.5 to 19.5
    // down, which centres it on (12, 12).
    path.moveTo(5, 7);
    path.lineTo(5, 4.5);
    path.lineTo(19, 4.5);
    path.lineTo(19, 7);
    path.moveTo(12, 4.5);
    path.lineTo(12, 19.5);
    path.moveTo(9.5, 19.5);
    path.lineTo(14.5, 19.5);
    strokeOutline(painter, path, pen);
}

void paintThreeDots(QPainter& painter, const QColor& colour) {
    // The dots are filled, not outlined, so the pen must be off or it would enlarge them. With
    // radius 2 and centres 7 apart, 3 units stay free between neighbours.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const double x : {5.0, 12.0, 19.0}) {
        painter.drawEllipse(QPointF(x, 12), 2, 2);
    }
}

void paintPin(QPainter& painter, const QPen& pen) {
    QPainterPath path;
    // The head's bar is wider than the shaft, whose two sides flare out to the collar at y = 14;
    // the needle is a separate line below it.
    path.moveTo(8, 3.5);
    path.lineTo(16, 3.5);
    path.moveTo(10, 3.5);
    path.lineTo(10, 9);
    path.cubicTo(10, 10.5, 6.5, 11.3, 6.5, 14);
    path.lineTo(17.5, 14);
    path.cubicTo(17.5, 11.3, 14, 10.5, 14, 9);
    path.lineTo(14, 3.5);
    path.moveTo(12, 14);
    path.lineTo(12, 21);
    strokeOutline(painter, path, pen);
}

// A pipette leaning to the lower left: the bulb at the top right, the collar, the glass
// and its tip.
void paintEyedropper(QPainter& painter, const QPen& pen) {
    turnDiagonal(painter, QPointF(12, 12));
    QPainterPath path;
    path.addRoundedRect(QRectF(17, 9.5, 4.5, 5), 2.2, 2.2);  // the bulb
    path.moveTo(15.5, 8.5);                                  // the collar
    path.lineTo(15.5, 15.5);
    path.addRoundedRect(QRectF(5.5, 10.2, 10, 3.6), 1, 1);  // the glass
    path.moveTo(5.5, 12);
    path.lineTo(2.5, 12);
    strokeOutline(painter, path, pen);
}

// A straight ruler lying across the box, with its ticks.
void paintRuler(QPainter& painter, const QPen& pen) {
    turnDiagonal(painter, QPointF(12, 12));
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 8.5, 18, 7), 1.2, 1.2);
    for (int i = 0; i < 6; ++i) {
        // Ticks stand at 6, 8.4 and so on up to 18, leaving 3 units free at both ends of the
        // ruler. Even ones are 4 units long, odd ones 2.5.
        const double x = 6 + 2.4 * i;
        path.moveTo(x, 8.5);
        path.lineTo(x, i % 2 == 0 ? 12.5 : 11);
    }
    strokeOutline(painter, path, pen);
}

// The panels' action glyphs, drawn with a 2-unit round pen.
void paintActionGlyph(QPainter& p, ToolGlyph glyph, const QColor& colour) {
    // These glyphs take the colour and build their own pen, as they are drawn heavier than the 1.8
    // units of the tool glyphs.
    const QPen pen = roundPen(colour, 2.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case ToolGlyph::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case ToolGlyph::restore: {
            // A clock face drawn backwards from its top, with the arrow at the open end.
            p.drawArc(QRectF(5, 4, 16, 16), 200 * 16, -290 * 16);
            // drawArc counts in sixteenths of a degree, hence the factors of 16. The arc starts at
            // 200 degrees and sweeps 290 clockwise, over the top and down to the bottom. The
            // arrowhead sits at its start, about (5.5, 14.7); the sine is subtracted because y
            // points down.
            const QPointF tip(13 + 8 * std::cos(qDegreesToRadians(200.0)),
                              12 - 8 * std::sin(qDegreesToRadians(200.0)));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(QPolygonF(
                {tip + QPointF(-3.2, -2.2), tip + QPointF(3.2, -2.2), tip + QPointF(0, 2.4)}));
            // The arrowhead was filled without a pen, so the pen must come back for the clock's
            // hands.
            p.setPen(pen);
            p.drawLine(QPointF(13, 8), QPointF(13, 12.5));
            p.drawLine(QPointF(13, 12.5), QPointF(16, 14.5));
            break;
        }
        case ToolGlyph::fastForward:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // The triangles overlap by half a unit, from x = 12 to 12.5, so they join into one
            // mark.
            p.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(12.5, 12), QPointF(4, 18)}));
            p.drawPolygon(QPolygonF({QPointF(12, 6), QPointF(20.5, 12), QPointF(12, 18)}));
            break;
        case ToolGlyph::deleteOutline:
            p.drawLine(QPointF(5, 6.5), QPointF(19, 6.5));
            p.drawLine(QPointF(9.5, 4), QPointF(14.5, 4));
            p.drawRoundedRect(QRectF(7, 6.5, 10, 13), 1.5, 1.5);
            p.drawLine(QPointF(10.5, 10), QPointF(10.5, 16));
            p.drawLine(QPointF(13.5, 10), QPointF(13.5, 16));
            break;
        case ToolGlyph::add:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            break;
        default:
            break;
    }
}

}  // namespace

void LassoIconPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QPainterPath loop;
    // Points are fractions of the box, so the loop stretches with it, while the pen stays 1.8 box
    // units wide at any size.
    loop.moveTo(0.22 * w, 0.6 * h);
    loop.cubicTo(0.02 * w, 0.34 * h, 0.25 * w, 0.08 * h, 0.55 * w, 0.12 * h);
    loop.cubicTo(0.92 * w, 0.16 * h, 0.98 * w, 0.5 * h, 0.72 * w, 0.66 * h);
    loop.cubicTo(0.55 * w, 0.78 * h, 0.3 * w, 0.76 * h, 0.22 * w, 0.6 * h);
    QPen dashed = roundPen(colour, 1.8);
    // Qt measures dashes in pen widths; these are 3 units on, 3 off, from a dash.
    dashed.setDashPattern({3 / 1.8, 3 / 1.8});
    dashed.setDashOffset(0);
    painter.setPen(dashed);
    painter.drawPath(loop);

    QPainterPath tail;
    tail.moveTo(0.3 * w, 0.74 * h);
    tail.quadTo(0.24 * w, 0.92 * h, 0.46 * w, 0.95 * h);
    // A fresh solid pen replaces the dashed one, so the tail reads as the loose end of the rope.
    painter.setPen(roundPen(colour, 1.8));
    painter.drawPath(tail);
    painter.restore();
}

void CountdownRingPainter::paint(QPainter& painter, QSizeF size) const {
    // The pen is 3 wide and reaches 1.5 beyond the ellipse, so an inset of 2 keeps the ring half a
    // unit inside the box.
    const QRectF ring = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(kRingGrey), 3));
    painter.drawEllipse(ring);
    // Zero, a negative value and NaN all leave the grey ring bare. Values above 1 are held to a
    // full turn; 0.25 sweeps 90 degrees, from the top to 3 o'clock.
    if (value > 0) {
        const double sweep = std::min(value, 1.0) * 360;
        QPainterPath arc;
        // Qt counts angles counter-clockwise from 3 o'clock: 90 is the top, and a negative
        // sweep runs clockwise.
        arc.arcMoveTo(ring, 90);
        arc.arcTo(ring, 90, -sweep);
        painter.setPen(QPen(QColor::fromRgba(kAmber), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(arc);
    }
    painter.restore();
}

void RulerToggleDialPainter::paint(QPainter& painter, QSizeF size) const {
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double r = std::min(size.width(), size.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(shown ? kNavy : 0xFFFFFFFF));
    painter.drawEllipse(centre, r, r);

    // Drawn 1 unit inside the disc, the 2-unit pen ends exactly on the disc's edge.
    const QRectF circle(centre.x() - (r - 1), centre.y() - (r - 1), 2 * (r - 1), 2 * (r - 1));
    QPainterPath dashes;
    constexpr int kArcs = 14;
    for (int k = 0; k < kArcs; ++k) {
        // Clockwise from 3 o'clock, as y points down; Qt's angles run the other way.
        const double start = -k * 360.0 / kArcs;
        dashes.arcMoveTo(circle, start);
        dashes.arcTo(circle, start, -180.0 / kArcs);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(shown ? kAmber : kNavy), 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(dashes);
    painter.restore();
}

void StylePreviewPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    Stroke stroke;
    stroke.id = enumName(style);
    stroke.color = colour.rgba();
    stroke.width = 3.0;
    stroke.style = style;
    constexpr int kPoints = 25;
    for (int j = 0; j < kPoints; ++j) {
        // Dividing by 24, one less than the number of points, makes t reach exactly 1 at the last
        // point.
        const double t = j / double(kPoints - 1);
        StrokePoint point;
        // The stroke runs from 8 to w - 8 in one full wave. Pressure rises from 0.4 at the ends to
        // 1.0 in the middle, so a style that reacts to pressure shows it.
        point.x = 8 + t * (w - 16);
        point.y = h / 2 + 0.22 * h * std::sin(2 * std::numbers::pi * t);
        point.p = 0.4 + 0.6 * std::sin(std::numbers::pi * t);
        stroke.points.append(point);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps any clip the caller has set, and ink wider than the box is cut off at its
    // edge.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    // Straight through the board's painter: a preview stroke never lives long enough for a
    // recording to pay off.
    paintStrokeCached(painter, stroke, paper, false);
    painter.restore();
}

void HighlighterBandsPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    // The bands overlap between 0.42 and 0.62 of the width, where a translucent colour shows twice
    // as dense. Their heights are h - 12 and h - 18, so the box has to be taller than 18 units.
    painter.fillRect(QRectF(0.12 * w, 6, 0.5 * w, h - 12), colour);
    painter.fillRect(QRectF(0.42 * w, 9, 0.46 * w, h - 18), colour);
}

void HistoryArrowPainter::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    if (mirrored) {
        // Moving by the width before flipping maps x to width - x, so the mirrored arrow stays
        // inside the box.
        painter.translate(size.width(), 0);
        painter.scale(-1, 1);
    }
    {
        // The inner block ends this scope before the outer restore, so the two saves are undone in
        // reverse order.
        const GridScope grid(painter, size);
        QPainterPath path;
        path.moveTo(9, 14);
        path.lineTo(4, 9);
        path.lineTo(9, 4);
        path.moveTo(4, 9);
        path.lineTo(14, 9);
        // Half a turn clockwise about (14, 15), round the right side down to (14, 21).
        path.arcTo(QRectF(8, 9, 12, 12), 90, -180);
        path.lineTo(11, 21);
        strokeOutline(painter, path, roundPen(colour, 1.8));
    }
    painter.restore();
}

void HomeIconPainter::paint(QPainter& painter, QSizeF size) const {
    const GridScope grid(painter, size);
    QPainterPath path;
    // Three open lines make up the house: the roof, the walls with the floor, and the door
    // standing on the floor.
    path.moveTo(3, 11.5);
    path.lineTo(12, 4);
    path.lineTo(21, 11.5);
    path.moveTo(5.5, 10);
    path.lineTo(5.5, 20);
    path.lineTo(18.5, 20);
    path.lineTo(18.5, 10);
    path.moveTo(10, 20);
    path.lineTo(10, 14.5);
    path.lineTo(14, 14.5);
    path.lineTo(14, 20);
    strokeOutline(painter, path, roundPen(QColor::fromRgba(kNavy), 1.9));
}

void MicrosoftMarkPainter::paint(QPainter& painter, QSizeF size) const {
    const GridScope grid(painter, size);
    QPainterPath mark;
    mark.addRect(QRectF(QPointF(2, 11), QPointF(11, 20)));
    const auto unite = [&mark](auto add) {
        QPainterPath part;
        add(part);
        // The parts are merged into one outline. Merely added to one path, their overlaps would
        // become holes under QPainterPath's default odd-even fill; drawn one by one, a translucent
        // colour would darken there.
        mark = mark.united(part);
    };
    unite([](QPainterPath& p) { p.addRect(QRectF(QPointF(7, 5), QPointF(18, 16))); });
    unite([](QPainterPath& p) { p.addRect(QRectF(QPointF(13, 9.5), QPointF(22.5, 20))); });
    unite([](QPainterPath& p) { p.addEllipse(QRectF(QPointF(6.5, 14), QPointF(18, 20))); });
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(mark);
}

void ShapeIconPainter::paint(QPainter& painter, QSizeF size) const {
    // The inset of 4 leaves room for the pen, which reaches 1.25 units beyond the shape's outline.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeOutline(painter, shapePath(kind, box), roundPen(QColor::fromRgba(kNavy), 2.5));
    painter.restore();
}

void ToolGlyphPainter::paint(QPainter& painter, QSizeF size) const {
    const GridScope grid(painter, size);
    if (mirrored) {
        // The grid scale is already in force, so the flip is about 24 grid units, not the box's
        // width.
        painter.translate(24, 0);
        painter.scale(-1, 1);
    }
    const QPen pen = roundPen(colour, 1.8);
    switch (glyph) {
        case ToolGlyph::hand:
            paintHand(painter, pen);
            break;
        case ToolGlyph::pencil:
            paintPencil(painter, pen);
            break;
        case ToolGlyph::brush:
            paintBrush(painter, pen);
            break;
        case ToolGlyph::marker:
            paintMarker(painter, pen);
            break;
        case ToolGlyph::wand:
            paintWand(painter, pen);
            break;
        case ToolGlyph::letterT:
            paintLetterT(painter, pen);
            break;
        case ToolGlyph::threeDots:
            paintThreeDots(painter, colour);
            break;
        case ToolGlyph::pin:
            paintPin(painter, pen);
            break;
        case ToolGlyph::eyedropper:
            paintEyedropper(painter, pen);
            break;
        case ToolGlyph::ruler:
            paintRuler(painter, pen);
            break;
        // The five action glyphs share one helper, which falls through to drawing nothing for
        // other values. A new action needs a case both here and there.
        case ToolGlyph::close:
        case ToolGlyph::restore:
        case ToolGlyph::fastForward:
        case ToolGlyph::deleteOutline:
        case ToolGlyph::add:
            paintActionGlyph(painter, glyph, colour);
            break;
    }
}

}  // namespace velnor
