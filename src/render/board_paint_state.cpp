#include "render/board_paint_state.h"

#include "render/geometry.h"

#include <algorithm>

namespace velnor {

namespace {

const Stroke* strokeById(const PageContent& page, const QString& id) {
    for (const StrokePtr& stroke : page.strokes.items()) {
        if (stroke->id == id) {
            return stroke.get();
        }
    }
    return nullptr;
}

ElementPtr elementById(const PageContent& page, const QString& id) {
    for (const ElementPtr& element : page.elements) {
        if (element->id == id) {
            return element;
        }
    }
    return nullptr;
}

// Visits every selected item found on the page with its locked flag.
template <typename Visit>
void forEachSelectedItem(const BoardPaintState& state, const PageContent& page, Visit visit) {
    for (const QString& id : state.selectedStrokeIds) {
        if (const Stroke* stroke = strokeById(page, id)) {
            visit(stroke->locked);
        }
    }
    for (const QString& id : state.selectedElementIds) {
        if (const ElementPtr element = elementById(page, id)) {
            visit(element->locked);
        }
    }
}

QRectF unite(const std::optional<QRectF>& bounds, const QRectF& rect) {
    if (!bounds) {
        return rect;
    }
    // Edge by edge, so that zero-sized rectangles still count.
    return QRectF(
        QPointF(std::min(bounds->left(), rect.left()), std::min(bounds->top(), rect.top())),
        QPointF(std::max(bounds->right(), rect.right()),
                std::max(bounds->bottom(), rect.bottom())));
}

}  // namespace

int selectionCount(const BoardPaintState& state) {
    return int(state.selectedStrokeIds.size() + state.selectedElementIds.size());
}

std::optional<QString> singleSelectedElementId(const BoardPaintState& state) {
    if (!state.selectedStrokeIds.isEmpty() || state.selectedElementIds.size() != 1) {
        return std::nullopt;
    }
    return *state.selectedElementIds.cbegin();
}

ElementPtr singleSelectedUnlockedElement(const BoardPaintState& state, const PageContent& page) {
    const std::optional<QString> id = singleSelectedElementId(state);
    if (!id) {
        return nullptr;
    }
    ElementPtr element = elementById(page, *id);
    return element && !element->locked ? element : nullptr;
}

bool isSelectionAllLocked(const BoardPaintState& state, const PageContent& page) {
    if (selectionCount(state) == 0) {
        return false;
    }
    bool allLocked = true;
    forEachSelectedItem(state, page, [&](bool locked) { allLocked = allLocked && locked; });
    return allLocked;
}

bool hasUnlockedSelection(const BoardPaintState& state, const PageContent& page) {
    bool unlocked = false;
    forEachSelectedItem(state, page, [&](bool locked) { unlocked = unlocked || !locked; });
    return unlocked;
}

std::optional<QRectF> selectionBounds(const BoardPaintState& state, const PageContent& page) {
    std::optional<QRectF> bounds;
    if (!state.selectedStrokeIds.isEmpty()) {
        for (const StrokePtr& stroke : page.strokes.items()) {
            if (state.selectedStrokeIds.contains(stroke->id)) {
                const double half = drawnWidth(stroke->width, stroke->style) / 2;
                bounds = unite(bounds, strokeBounds(*stroke).adjusted(-half, -half, half, half));
            }
        }
    }
    for (const ElementPtr& element : page.elements) {
        if (state.selectedElementIds.contains(element->id)) {
            bounds = unite(bounds, elementRotatedBounds(*element));
        }
    }
    return bounds;
}

std::optional<QRectF> selectionScreenBounds(const BoardPaintState& state, const PageContent& page) {
    const std::optional<QRectF> bounds = selectionBounds(state, page);
    if (!bounds) {
        return std::nullopt;
    }
    return QRectF(bounds->topLeft() * state.zoom + state.panOffset,
                  bounds->bottomRight() * state.zoom + state.panOffset);
}

ElementPtr editingTextElement(const BoardPaintState& state, const PageContent& page) {
    if (!state.focusedElementId) {
        return nullptr;
    }
    ElementPtr element = elementById(page, *state.focusedElementId);
    return element && !element->locked ? element : nullptr;
}

}  // namespace velnor
