#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QList>

#include <cstdint>

namespace velnor {

// A timed copy of a page's content for the time slider: the strokes are shared (they never
// change), the elements are copies.
struct HistorySnapshot {
    std::int64_t timeMs = 0;  // milliseconds since the epoch
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;
};

}  // namespace velnor
