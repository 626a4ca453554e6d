#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// What becomes of a connector end bound to an element that is not copied along.
enum class OutsideBinding {
    keep,  // stays bound to it: a copy within the boards of this run
    drop,  // becomes a free end at its stored point: the ids came from elsewhere
};

struct ItemCopies {
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;
};

struct ItemCopyRule {
    QChar letter;        // 'd', 'p' or 'm'
    std::int64_t stamp;  // one per command
    QPointF offset;      // board units
    OutsideBinding outside = OutsideBinding::keep;
    bool fitTexts = false;  // text boxes and notes sized to their text before the move
};

// New items made from `strokes` and `elements`: ids letter + stamp + "_" + a running number
// (strokes first), unlocked, without recording links, moved by the offset. Elements are
// remade from their JSON, so each is a fresh object of its own kind; a connector end bound
// to an element copied along is bound to that copy. An element whose JSON cannot be read
// back is left out.
ItemCopies makeItemCopies(const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements,
                          const ItemCopyRule& rule);

// How far the k-th paste after a copy (k = 1, 2, ...) lands from what was copied: 24
// board units right and down for each paste, whatever the zoom.
QPointF pasteOffset(int k);

// The top-left corner of a new element of `size` meant to be centred on `centre`, so that it
// does not hide one already there: moved on by paste offsets while an element has its
// top-left corner or its centre within one paste step of the new one's.
QPointF placeClearOf(const QList<ElementPtr>& elements, QPointF centre, QSizeF size);

// The box of strokes (their points grown by their drawn width) and elements (turned by
// their rotation) together; none for nothing.
std::optional<QRectF> contentBox(const QList<StrokePtr>& strokes,
                                 const QList<ElementPtr>& elements);

}  // namespace velnor
