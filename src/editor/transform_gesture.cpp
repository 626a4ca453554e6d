#include "editor/transform_gesture.h"

#include "editor/tool_handler.h"

namespace velnor {

TransformGesture::TransformGesture(ToolContext& context) : context_(context) {}

void TransformGesture::clearSnapState() {
    context_.paintState().snapGuides = {};
    snapCandidates.reset();
    snapSourceBox.reset();
}

void TransformGesture::reset() {
    transformMode = TransformKind::none;
    transformElement.reset();
    transformOriginal.reset();
    elementDragActive = false;
    elementDragIsTransform = false;
}

}  // namespace velnor
