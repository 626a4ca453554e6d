#pragma once

#include "model/enums.h"
#include "model/stroke.h"

#include <QPointF>

namespace velnor {

// The ink settings of one ink tool; the tool bar and the ink panel change them through
// the controller's setPreset.
struct ToolPreset {
    StrokeStyle style = StrokeStyle::fountain;
    double width = 3.0;  // board units, before the style's width factor
    Argb colour = 0xFF000000;
};

// The ruler's line, which strokes begun near it follow (screen pixels).
struct RulerGuide {
    bool shown = false;
    QPointF centre{240, 320};
    double angle = 0.0;   // radians
    int strokeCount = 0;  // strokes drawn along it this session
};

}  // namespace velnor
