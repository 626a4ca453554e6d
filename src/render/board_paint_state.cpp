#include "render/board_paint_state.h"

#include "render/geometry.h"

#include <QHash>

#include <algorithm>

namespace velnor {

namespace {

ElementPtr elementById(const PageContent& page, const QString& id) {
    for (const ElementPtr& element : page.elements) {
        if (element->id == id) {
            return element;
        }
    }
    return nullptr;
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

// The selected strokes found on a page: how many, how many of them locked, and their
// bounds each grown by half its drawn width.
struct StrokeTally {
    qsizetype found = 0;
    qsizetype locked = 0;
    std::optional<QRectF> bounds;

    void add(const Stroke& stroke) {
        ++found;
        locked += stroke.locked ? 1 : 0;
        const double half = drawnWidth(stroke.width, stroke.style) / 2;
        bounds = unite(bounds, strokeBounds(stroke).adjusted(-half, -half, half, half));
    }
};

// What the queries keep in the state between calls, so that each paint and each refresh of
// the tool bar does not look the selected strokes up again.
struct SelectionMemo {
    // The tally of `ids` on the stroke list of `listStamp`. The ids share the selection's
    // data while it is unchanged, so checking them costs nothing.
    std::uint64_t listStamp = 0;
    QSet<QString> ids;
    StrokeTally tally;
    // The last stroke list a selection was counted on by going through it.
    std::uint64_t scannedStamp = 0;
    // Where each id first stands in the stroke list of `indexStamp`. Made when a second
    // selection is counted on unchanged strokes, so that lassoing again and again on a
    // large page costs the size of the selection, not of the page.
    std::uint64_t indexStamp = 0;
    QHash<QString, qsizetype> firstIndex;
    bool idsRepeat = false;  // then only going through the list finds every stroke of an id
};

void indexStrokes(SelectionMemo& memo, const StrokeList& strokes) {
    memo.firstIndex.clear();
    memo.firstIndex.reserve(strokes.size());
    memo.idsRepeat = false;
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        qsizetype& at = memo.firstIndex[strokes.at(i)->id];  // 0 for an id not seen yet
        if (at) {
            memo.idsRepeat = true;
        } else {
            at = i + 1;
        }
    }
    memo.indexStamp = strokes.stamp();
}

StrokeTally selectedStrokes(const BoardPaintState& state, const PageContent& page) {
    std::shared_ptr<void>& slot = state.selectedStrokesFound.value;
    if (!slot) {
        slot = std::make_shared<SelectionMemo>();
    }
    SelectionMemo& memo = *std::static_pointer_cast<SelectionMemo>(slot);
    const StrokeList& strokes = page.strokes;
    const std::uint64_t stamp = strokes.stamp();
    if (memo.listStamp == stamp && memo.ids == state.selectedStrokeIds) {
        memo.ids = state.selectedStrokeIds;  // equal contents: share them from now on
        return memo.tally;
    }
    memo.listStamp = stamp;
    memo.ids = state.selectedStrokeIds;
    memo.tally = {};
    if (memo.ids.isEmpty()) {
        return memo.tally;
    }
    if (memo.indexStamp != stamp) {
        memo.firstIndex.clear();  // of strokes that changed since
        memo.indexStamp = 0;
        if (memo.scannedStamp == stamp) {
            indexStrokes(memo, strokes);
            if (memo.idsRepeat) {
                memo.firstIndex.clear();
            }
        }
    }
    if (memo.indexStamp == stamp && !memo.idsRepeat) {
        for (const QString& id : memo.ids) {
            if (const qsizetype at = memo.firstIndex.value(id)) {
                memo.tally.add(*strokes.at(at - 1));
            }
        }
        return memo.tally;
    }
    for (const StrokePtr& stroke : strokes.items()) {
        if (memo.ids.contains(stroke->id)) {
            memo.tally.add(*stroke);
        }
    }
    memo.scannedStamp = stamp;
    return memo.tally;
}

// Visits every selected element found on the page. Elements change in place, so they are
// looked at each time; a page holds few of them.
template <typename Visit>
void forEachSelectedElement(const BoardPaintState& state, const PageContent& page, Visit visit) {
    if (state.selectedElementIds.isEmpty()) {
        return;
    }
    for (const ElementPtr& element : page.elements) {
        if (state.selectedElementIds.contains(element->id)) {
            visit(*element);
        }
    }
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
    const StrokeTally strokes = selectedStrokes(state, page);
    bool allLocked = strokes.locked == strokes.found;
    forEachSelectedElement(state, page,
                           [&](const BoardElement& e) { allLocked = allLocked && e.locked; });
    return allLocked;
}

bool hasUnlockedSelection(const BoardPaintState& state, const PageContent& page) {
    const StrokeTally strokes = selectedStrokes(state, page);
    bool unlocked = strokes.locked < strokes.found;
    forEachSelectedElement(state, page,
                           [&](const BoardElement& e) { unlocked = unlocked || !e.locked; });
    return unlocked;
}

std::optional<QRectF> selectionBounds(const BoardPaintState& state, const PageContent& page) {
    std::optional<QRectF> bounds = selectedStrokes(state, page).bounds;
    forEachSelectedElement(state, page, [&](const BoardElement& e) {
        bounds = unite(bounds, elementRotatedBounds(e));
    });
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
    for (const ElementPtr& element : page.elements) {
        if (element->id == *state.focusedElementId && !element->locked) {
            return element;
        }
    }
    return nullptr;
}

}  // namespace velnor
