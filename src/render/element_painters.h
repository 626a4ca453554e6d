#pragma once

#include "model/elements.h"
#include "render/paper.h"
#include "render/text_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <memory>
#include <optional>

namespace velnor {

// Painters of text boxes, sticky notes, shapes and tables, in board units. `inverseZoom`
// keeps outline widths and glows at their screen size; `selected` adds the selection
// decoration; `paper` is the page's paper, on which default dark colours turn light
// (elementColorForPaper). Every text goes through one of four process-wide layout caches, each
// dropped whole when a miss finds it over its limit. UI thread only.

inline constexpr Argb kAccent = 0xFF1976D2;
inline constexpr Argb kAccentGlow = 0x661976D2;
inline constexpr Argb kNoteTextColor = 0xFF212121;

inline constexpr int kTextBoxCacheLimit = 300;
inline constexpr int kStickyCacheLimit = 200;
inline constexpr int kShapeTextCacheLimit = 100;
inline constexpr int kTableCellCacheLimit = 800;

using TextLayoutPtr = std::shared_ptr<const TextLayout>;

// A text box's layout, unwrapped, in its own colour; the caller paints it at (x, y).
TextLayoutPtr cachedTextPainter(const TextElement& element);
// Paints a text box's text at (x, y) in its colour as drawn on `paper`.
void paintTextBox(QPainter& painter, const TextElement& element, Paper paper);
// A sticky note's text wrapped to max(width − 28, 20).
TextLayoutPtr stickyTextPainter(const StickyNote& note);
// A shape's text, centred, at most max(width, 20) wide.
TextLayoutPtr shapeTextPainter(const QString& text, double width, Argb color = kNoteTextColor);
// A table cell's text at exactly `width`; with a line limit, cut off in "…".
TextLayoutPtr layoutTableCellText(const TableElement& table, const QString& text,
                                  std::optional<int> maxLines, bool bold, double width);

void paintStickyNote(QPainter& painter, const StickyNote& note, double inverseZoom = 1,
                     bool selected = false);
void paintShape(QPainter& painter, const ShapeElement& shape, Paper paper, double inverseZoom = 1,
                bool selected = false);
void paintTable(QPainter& painter, const TableElement& table, Paper paper, double inverseZoom = 1,
                bool selected = false);

QPainterPath shapePath(ShapeKind kind, const QRectF& rect);

// The line limit and layout width of a table cell of row height `rowHeight` and column
// width `colWidth`.
int tableCellLineLimit(double rowHeight, double fontSize);
double tableCellLayoutWidth(double colWidth);

// Sizes a text box to its text, or a sticky note (width 220 when not positive) to the
// height its text needs.
void fitTextElementSize(TextElement& element);
double stickyNoteHeight(const StickyNote& note);
// Empties the text-box and sticky-note caches (after a font has loaded).
void clearTextCaches();
// Grows whenever the caches are emptied (fonts arrived), so what was painted with the old
// layouts can be told from what is painted now. UI thread.
std::uint64_t textLayoutGeneration();

// How many layouts each cache holds, for tests and the performance log.
struct TextCacheSizes {
    int textBoxes = 0;
    int stickyNotes = 0;
    int shapeTexts = 0;
    int tableCells = 0;
};
TextCacheSizes textCacheSizes();
// Empties all four caches.
void clearAllTextCaches();

}  // namespace velnor
