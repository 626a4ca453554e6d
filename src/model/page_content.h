#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QList>

namespace velnor {

// The live content of an editor page: its strokes and its elements in paint order.
struct PageContent {
    StrokeList strokes;
    QList<ElementPtr> elements;
};

}  // namespace velnor
