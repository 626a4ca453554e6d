#pragma once

#include "model/enums.h"

#include <QPointF>

namespace velnor {

class BoardController;

// A new shape of `kind`, 160 x 110 centred on `centre` (board units; moved on as a paste is
// while an element already sits there, see `placeClearOf`), selected alone, as one
// undoable change. Nothing while read-only.
void addShapeAt(BoardController& controller, ShapeKind kind, QPointF centre);

}  // namespace velnor
