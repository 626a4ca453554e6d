#pragma once

#include "model/elements.h"

namespace velnor {

// The passes the board paints a page in, from the bottom up; each pass paints its items in
// list order, so a later pass, then a later item, covers an earlier one. The painters, the
// tile cache and the editor's hit tests all take the order from here.
enum class PaintPass { images, connectors, shapes, highlighters, strokes, texts, tables };

// The pass that paints `element`: text boxes and sticky notes share one.
PaintPass paintPassOf(const BoardElement& element);

// Text boxes, sticky notes and tables: painted over every other element and over the
// strokes, so a stroke under one cannot be drawn onto a finished tile, and a press there is
// theirs, found by taps of their own rather than by the editor's `hitTestElements`.
bool coversOtherElements(const BoardElement& element);

// A text box or sticky note without text paints nothing.
bool elementIsPainted(const BoardElement& element);

// The elements of `list` that paint something, in the order the board paints them: by
// pass, then by list order. Two lists with the same painted order look alike.
QList<const BoardElement*> paintedOrder(const QList<ElementPtr>& list);

}  // namespace velnor
