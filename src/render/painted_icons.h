#pragma once

#include "model/enums.h"
#include "render/paper.h"

#include <QColor>
#include <QPainter>
#include <QSizeF>

namespace velnor {

// The small vector glyphs and previews of the board screen. Each paints into a box of
// `size` at the painter's origin, in the box's units, and says whether a new painter
// differs from the previous one in what it draws (shouldRepaint).

struct LassoIconPainter {
    QColor colour;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const LassoIconPainter& old) const { return colour != old.colour; }
};

struct CountdownRingPainter {
    double value = 0;  // 0..1
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const CountdownRingPainter& old) const { return value != old.value; }
};

struct RulerToggleDialPainter {
    bool shown = false;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const RulerToggleDialPainter& old) const { return shown != old.shown; }
};

// A stroke of `style` in `colour`, its ink chosen for `paper` as on the board.
struct StylePreviewPainter {
    StrokeStyle style = StrokeStyle::fountain;
    QColor colour;
    Paper paper{};
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const StylePreviewPainter& old) const {
        return style != old.style || colour != old.colour || paper.colour != old.paper.colour;
    }
};

struct HighlighterBandsPainter {
    QColor colour;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const HighlighterBandsPainter& old) const { return colour != old.colour; }
};

// The undo arrow; mirrored it is the redo arrow.
struct HistoryArrowPainter {
    bool mirrored = false;
    QColor colour;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const HistoryArrowPainter& old) const {
        return mirrored != old.mirrored || colour != old.colour;
    }
};

struct HomeIconPainter {
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const HomeIconPainter&) const { return false; }
};

struct MicrosoftMarkPainter {
    QColor colour;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const MicrosoftMarkPainter& old) const { return colour != old.colour; }
};

struct ShapeIconPainter {
    ShapeKind kind = ShapeKind::rect;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ShapeIconPainter& old) const { return kind != old.kind; }
};

// The outlined glyphs of the tool bar and of the panels' small actions, drawn on the
// 24-unit grid like the others.
enum class ToolGlyph {
    hand,
    pencil,
    brush,
    marker,
    wand,
    letterT,
    threeDots,
    pin,
    close,        // a cross
    restore,      // a clock turning back
    fastForward,  // towards the present
    deleteOutline,
    add,  // a plus
    eyedropper,
    ruler
};

struct ToolGlyphPainter {
    ToolGlyph glyph = ToolGlyph::pencil;
    QColor colour;
    bool mirrored = false;  // flipped left to right, for glyphs that point along the text
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ToolGlyphPainter& old) const {
        return glyph != old.glyph || colour != old.colour || mirrored != old.mirrored;
    }
};

}  // namespace velnor
