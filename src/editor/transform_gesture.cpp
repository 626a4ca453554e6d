// What a drag does once it grabbed something: moving the selection by an offset, moving,
// resizing and rotating one element, dragging a table's line, and the undo step each
// records when it ends.
#include "editor/transform_gesture.h"

#include "editor/plane.h"
#include "editor/snapping.h"
#include "editor/tool_handler.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "render/element_painters.h"
#include "render/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace velnor {

namespace {

constexpr double kMinSize = 24;

// A magnitude under the minimum becomes the minimum, keeping the sign (+ for zero).
double atLeastMinimum(double v) {
    if (std::abs(v) >= kMinSize) {
        return v;
    }
    return v < 0 ? -kMinSize : kMinSize;
}

}  // namespace

StrokePtr copyStrokeWith(const Stroke& stroke, QPointF offset, std::optional<bool> locked) {
    auto copy = std::make_shared<Stroke>(stroke);
    if (offset != QPointF(0, 0)) {
        for (StrokePoint& point : copy->points) {
            point.x += offset.x();
            point.y += offset.y();
        }
        copy->cachedBounds.reset();
    }
    if (locked) {
        copy->locked = *locked;
    }
    return copy;
}

TransformGesture::TransformGesture(ToolContext& context, GrabHost& host)
    : context_(context), host_(host) {}

void TransformGesture::dragElement(QPointF point) {
    if (!transformElement || !transformOriginal) {
        return;
    }
    switch (transformMode) {
        case TransformKind::none:
            return;
        case TransformKind::tableLine:
            dragTableLine(point);
            return;
        case TransformKind::move: {
            const QPointF offset =
                snapSelectionOffset(point - transformStartPoint, transformStartBox);
            setBounds(*transformElement, transformStartBox.translated(offset));
            return;
        }
        case TransformKind::rotate: {
            const QPointF c = transformStartBox.center();
            double angle =
                std::atan2(point.y() - c.y(), point.x() - c.x()) * 180 / std::numbers::pi + 90;
            angle = std::fmod(angle, 360.0);
            if (angle < 0) {
                angle += 360;
            }
            const double k = std::round(angle / 15);
            if (std::abs(angle - 15 * k) < 4) {
                angle = std::fmod(15 * k, 360.0);
            }
            transformElement->rotation = angle;
            return;
        }
        case TransformKind::resize:
            resizeTo(point);
            return;
    }
}

void TransformGesture::resizeTo(QPointF point) {
    BoardElement& element = *transformElement;
    const QRectF s = transformStartBox;
    const int h = transformHandle;
    const double startRotation = transformOriginal->rotation;
    const bool turned = std::fmod(startRotation, 360.0) != 0;
    if (turned) {
        point = rotatePointAround(point, s.center(), -radians(startRotation));
        clearSnapState();
    } else {
        point = snapResizePoint(point, h);
    }
    const QPointF anchor = resizeAnchor;
    const bool corner = h >= 0 && h < kTopEdgeHandle;
    QRectF n = s;
    if (element.kind() == ElementKind::shape) {
        if (corner) {
            const double dx = atLeastMinimum(point.x() - anchor.x());
            const double dy = atLeastMinimum(point.y() - anchor.y());
            n = QRectF(anchor, QPointF(anchor.x() + dx, anchor.y() + dy)).normalized();
        } else if (h == 4) {
            n.setTop(std::min(point.y(), s.bottom() - kMinSize));
        } else if (h == 5) {
            n.setRight(std::max(point.x(), s.left() + kMinSize));
        } else if (h == 6) {
            n.setBottom(std::max(point.y(), s.top() + kMinSize));
        } else if (h == 7) {
            n.setLeft(std::min(point.x(), s.right() - kMinSize));
        }
    } else {
        const double a = s.width() / s.height();
        // A box without area (a board file may hold one) has no aspect to keep.
        if (!(std::isfinite(a) && a > 0)) {
            return;
        }
        if (corner) {
            const double u = std::max(
                {std::abs(point.x() - anchor.x()), std::abs(point.y() - anchor.y()) * a, kMinSize});
            double width = u;
            double height = u / a;
            if (isTextual(element)) {
                auto& text = static_cast<TextElement&>(element);
                const double startFont =
                    static_cast<const TextElement&>(*transformOriginal).fontSize;
                text.fontSize = std::clamp(startFont * u / s.width(), 6.0, 600.0);
                if (element.kind() == ElementKind::sticky) {
                    text.width = u;
                }
                fitTextElementSize(text);
                width = text.width;
                height = text.height;
            }
            const double left = point.x() < anchor.x() ? anchor.x() - width : anchor.x();
            const double top = point.y() < anchor.y() ? anchor.y() - height : anchor.y();
            n = QRectF(left, top, width, height);
        } else {
            const double wmin = std::max(kMinSize * a, kMinSize);
            const double hmin = wmin / a;
            if (h == 5 || h == 7) {
                const double width = h == 5 ? std::max(point.x() - s.left(), wmin)
                                            : std::max(s.right() - point.x(), wmin);
                const double height = width / a;
                const double left = h == 5 ? s.left() : s.right() - width;
                n = QRectF(left, s.center().y() - height / 2, width, height);
            } else if (h == 4 || h == 6) {
                const double height = h == 6 ? std::max(point.y() - s.top(), hmin)
                                             : std::max(s.bottom() - point.y(), hmin);
                const double width = a * height;
                const double top = h == 6 ? s.top() : s.bottom() - height;
                n = QRectF(s.center().x() - width / 2, top, width, height);
            }
        }
    }
    if (turned) {
        // N was found in the element's frame; turning its centre back keeps the anchor put.
        const QPointF centre = rotatePointAround(n.center(), s.center(), radians(startRotation));
        n = QRectF(centre.x() - n.width() / 2, centre.y() - n.height() / 2, n.width(), n.height());
    }
    setBounds(element, n);
}

void TransformGesture::dragTableLine(QPointF point) {
    auto* table = elementAs<TableElement>(transformElement.get());
    const auto* start = elementAs<TableElement>(transformOriginal.get());
    if (!table || !start) {
        return;
    }
    const QPointF d = point - transformStartPoint;
    const qsizetype i = tableLineIndex;
    if (tableLineKind == 1 && i >= 0 && i < start->colWidths.size() &&
        i < table->colWidths.size()) {
        table->colWidths[i] = std::clamp(start->colWidths[i] + d.x(), 24.0, 2000.0);
    } else if (tableLineKind == 2 && i >= 0 && i < start->rowHeights.size() &&
               i < table->rowHeights.size()) {
        table->rowHeights[i] = std::clamp(start->rowHeights[i] + d.y(), 20.0, 1000.0);
    }
    refreshTableSize(*table);
}

void TransformGesture::commitTransform() {
    if (transformElement && transformOriginal &&
        elementToJson(*transformElement) != elementToJson(*transformOriginal)) {
        context_.pushUndo(std::make_unique<ChangeElementCommand>(*transformOriginal,
                                                                 *copyElement(*transformElement)));
    }
    endTransform();
}

void TransformGesture::endTransform() {
    clearSnapState();
    transformMode = TransformKind::none;
    transformElement.reset();
    transformOriginal.reset();
}

void TransformGesture::commitSelectionMove(QPointF offset) {
    const BoardPaintState& paint = context_.paintState();
    PageContent& page = context_.pageContent();
    std::vector<UndoCommandPtr> commands;

    const QList<StrokePtr> before = page.strokes.items();
    QList<StrokePtr> after = before;
    bool strokeMoved = false;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (paint.selectedStrokeIds.contains(after[i]->id) && !after[i]->locked) {
            after[i] = copyStrokeWith(*after[i], offset);
            strokeMoved = true;
        }
    }
    if (strokeMoved) {
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                strokeListSet(page.strokes, i, after[i]);
            }
        }
        commands.push_back(std::make_unique<ReplaceStrokesCommand>(before, after));
    }

    for (const ElementPtr& element : page.elements) {
        if (!paint.selectedElementIds.contains(element->id) || element->locked) {
            continue;
        }
        const ElementPtr was = copyElement(*element);
        setBounds(*element, elementRect(*element).translated(offset));
        commands.push_back(std::make_unique<ChangeElementCommand>(*was, *copyElement(*element)));
    }

    if (commands.size() == 1) {
        context_.pushUndo(std::move(commands.front()));
    } else if (!commands.empty()) {
        context_.pushUndo(std::make_unique<CompositeCommand>(std::move(commands)));
    }
}

bool TransformGesture::endSelectionMove(bool moved) {
    movingSelection = false;
    const QPointF offset = std::exchange(context_.paintState().selectionOffset, QPointF(0, 0));
    clearSnapState();
    if (!moved) {
        return true;
    }
    if (std::hypot(offset.x(), offset.y()) > 0.5) {
        commitSelectionMove(offset);
    }
    return false;
}

void TransformGesture::revertTransform() {
    if (!transformElement || !transformOriginal) {
        return;
    }
    BoardElement& element = *transformElement;
    const BoardElement& start = *transformOriginal;
    if (auto* text = elementAs<TextElement>(&element)) {
        text->fontSize = static_cast<const TextElement&>(start).fontSize;
    }
    auto* table = elementAs<TableElement>(&element);
    if (table) {
        const auto& was = static_cast<const TableElement&>(start);
        table->colWidths = was.colWidths;
        table->rowHeights = was.rowHeights;
        table->cells = was.cells;
        table->header = was.header;
        table->borderColor = was.borderColor;
        table->borderWidth = was.borderWidth;
        table->fill = was.fill;
        table->fontSize = was.fontSize;
        table->textColor = was.textColor;
        table->x = was.x;
        table->y = was.y;
        refreshTableSize(*table);
    }
    clearSnapState();
    if (!table) {
        setBounds(element, elementRect(start));
    }
    element.rotation = start.rotation;
}

void TransformGesture::abandonTransform() {
    revertTransform();
    endTransform();
}

void TransformGesture::tapAfterGrab() {
    const QPointF p = screenToBoard(elementDragPressPoint);
    host_.selectCyclingAt(p, elementDragTapId);
    const ElementPtr selected =
        singleSelectedUnlockedElement(context_.paintState(), context_.pageContent());
    if (auto* table = elementAs<TableElement>(selected.get())) {
        host_.tapTableAt(*table, p);
    }
}

void TransformGesture::tapOnSelection(QPointF point) {
    const std::optional<QString> id = singleSelectedElementId(context_.paintState());
    if (!id) {
        return;
    }
    for (const ElementPtr& element : context_.pageContent().elements) {
        if (element->id != *id) {
            continue;
        }
        if (element->kind() == ElementKind::image || element->kind() == ElementKind::shape) {
            host_.selectCyclingAt(point, id);
        } else if (auto* table = elementAs<TableElement>(element.get())) {
            host_.tapTableAt(*table, point);
        } else if (auto* text = elementAs<TextElement>(element.get())) {
            host_.tapTextAt(*text, point);
        }
        return;
    }
}

void TransformGesture::finishGrab() {
    if (!elementDragActive) {
        return;
    }
    elementDragActive = false;
    if (!elementDragIsTransform) {
        if (endSelectionMove(elementDragMoved)) {
            tapAfterGrab();
        }
    } else if (!elementDragMoved) {
        abandonTransform();
    } else {
        const QString id = transformElement ? transformElement->id : QString();
        commitTransform();
        if (!id.isEmpty()) {
            host_.dropPdfRaster(id);
        }
    }
    context_.notifyChanged(contentTopic | historyTopic);
}

void TransformGesture::cancelGrab() {
    if (!elementDragActive) {
        return;
    }
    elementDragActive = false;
    if (!elementDragIsTransform) {
        movingSelection = false;
        context_.paintState().selectionOffset = QPointF(0, 0);
        clearSnapState();
    } else {
        abandonTransform();
    }
    context_.notifyChanged(contentTopic);
}

QPointF TransformGesture::snapSelectionOffset(QPointF offset,
                                              const std::optional<QRectF>& movingBox) {
    BoardPaintState& paint = context_.paintState();
    if (!host_.snappingOn()) {
        paint.snapGuides = {};
        return offset;
    }
    if (!snapSourceBox) {
        snapSourceBox = movingBox ? movingBox : selectionBounds(paint, context_.pageContent());
    }
    if (!snapSourceBox) {
        return offset;
    }
    SnapResult snapped = snapToGuides(*snapSourceBox, offset, snapCandidateBoxes(), paint.zoom,
                                      snapGridSpacing(paint.pageTemplate, paint.zoom));
    paint.snapGuides = std::move(snapped.guides);
    return snapped.value;
}

QPointF TransformGesture::snapResizePoint(QPointF point, int handle) {
    BoardPaintState& paint = context_.paintState();
    if (!host_.snappingOn()) {
        paint.snapGuides = {};
        return point;
    }
    const bool corner = handle >= 0 && handle < kTopEdgeHandle;
    const bool snapX = corner || handle == kTopEdgeHandle + 1 || handle == kTopEdgeHandle + 3;
    const bool snapY = corner || handle == kTopEdgeHandle || handle == kTopEdgeHandle + 2;
    SnapResult snapped =
        velnor::snapResizePoint(point, transformStartBox, snapCandidateBoxes(), snapX, snapY,
                                paint.zoom, snapGridSpacing(paint.pageTemplate, paint.zoom));
    paint.snapGuides = std::move(snapped.guides);
    return snapped.value;
}

const QList<QRectF>& TransformGesture::snapCandidateBoxes() {
    if (!snapCandidates) {
        snapCandidates =
            velnor::snapCandidateBoxes(context_.pageContent(), context_.paintState(),
                                       active() ? transformElement.get() : nullptr, snapSourceBox);
    }
    return *snapCandidates;
}

void TransformGesture::clearSnapState() {
    context_.paintState().snapGuides = {};
    snapCandidates.reset();
    snapSourceBox.reset();
}

void TransformGesture::reset() {
    transformMode = TransformKind::none;
    transformElement.reset();
    transformOriginal.reset();
    movingSelection = false;
    elementDragActive = false;
    elementDragIsTransform = false;
}

}  // namespace velnor
