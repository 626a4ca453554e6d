// Selecting: taps, cycling through stacked elements, double taps that open an editor, the
// lasso and the rectangle, the audio-seek tap and revealing a rectangle in the view.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/element_hits.h"
#include "editor/plane.h"
#include "render/geometry.h"
#include "render/stroke_grid_index.h"

#include <cmath>

namespace velnor {

namespace {

constexpr std::int64_t kDoubleTapMs = 450;

QRectF grown(const QRectF& rect, double by) {
    return rect.adjusted(-by, -by, by, by);
}

// The list must not be empty, as the first point seeds all four edges; selectByLasso returns early
// on an empty path.
QRectF boundsOf(const QList<QPointF>& points) {
    double left = points.first().x();
    double right = left;
    double top = points.first().y();
    double bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

std::int64_t BoardController::tapTimeMs() const {
    return clock().nowMicros() / 1000;
}

// The tap, lasso and rectangle selections all skip strokes on a layer that cannot be drawn on.
bool BoardController::strokeSelectable(const Stroke& stroke) const {
    return canDrawOnLayer(stroke.ly);
}

// Applies the filter to elements for the lasso and the rectangle. Strokes are checked separately
// there, which is why the `strokes` filter admits no element.
bool BoardController::elementAdmitted(const BoardElement& element) const {
    switch (d_->env.settings.selectFilter) {
        case SelectFilter::all:
            return true;
        case SelectFilter::strokes:
            return false;
        case SelectFilter::images:
            return element.kind() == ElementKind::image;
        case SelectFilter::texts:
            return element.kind() == ElementKind::text || element.kind() == ElementKind::sticky ||
                   element.kind() == ElementKind::table;
        case SelectFilter::shapes:
            return element.kind() == ElementKind::shape || element.kind() == ElementKind::connector;
    }
    return false;
}

// Replaces the whole selection, strokes included, and sends no notification; that is left to the
// caller.
void BoardController::selectOnly(const QString& elementId) {
    d_->paint.selectedStrokeIds.clear();
    d_->paint.selectedElementIds.clear();
    d_->paint.selectedElementIds.insert(elementId);
}

QList<ElementPtr> BoardController::hitTestElements(QPointF point) const {
    return velnor::hitTestElements(currentPageElements(), point, d_->paint.zoom);
}

// Starts from an empty selection and stops at the first group that yields a hit: text-like
// elements, then strokes, then elements by cycling. A text-like element therefore wins over a
// stroke drawn across it, and a tap on nothing leaves the selection empty.
void BoardController::selectAtPoint(QPointF point) {
    // Eight screen pixels in board units, so the reach feels the same at each zoom: 4 units at
    // zoom 2.
    const double r = 8 / d_->paint.zoom;
    const SelectFilter filter = d_->env.settings.selectFilter;
    d_->paint.selectedStrokeIds.clear();
    d_->paint.selectedElementIds.clear();

    if (filter == SelectFilter::all || filter == SelectFilter::texts) {
        // The one painted at the point itself first, then one within reach of it.
        const QList<ElementPtr>& elements = currentPageElements();
        ElementPtr tapped = topmostElementAt(elements, point, d_->paint.zoom);
        // If the topmost element at the point is not one that coversOtherElements accepts, the
        // search runs again over accepted ones only, with the wider reach. An accepted element
        // lying beneath another can still take the tap.
        if (!tapped || !coversOtherElements(*tapped)) {
            tapped = topmostWhere(elements, [&](const ElementPtr& element) {
                return coversOtherElements(*element) && pointInElement(*element, point, r);
            });
        }
        if (tapped) {
            selectOnly(tapped->id);
            if (auto* table = elementAs<TableElement>(tapped.get())) {
                tapTable(*table, point);
            } else {
                // The cast relies on coversOtherElements accepting nothing but tables and
                // TextElement objects; widening that predicate means adding a branch here.
                tapTextElement(static_cast<TextElement&>(*tapped), point);
            }
            return;
        }
    }

    // A tap that missed the text-like elements breaks their double tap: text, empty space, then
    // the same text again does not open the editor, however quick.
    d_->lasso->lastTappedElementId.reset();
    if (filter == SelectFilter::all || filter == SelectFilter::strokes) {
        StrokeGridIndex& index = strokeGridIndexFor(currentPageStrokes());
        const std::vector<int> candidates =
            queryStrokeIndices(index, QRectF(point.x() - r, point.y() - r, 2 * r, 2 * r));
        const QList<StrokePtr>& strokes = currentPageStrokes().items();
        // Candidates are walked from the back and the first hit ends the search, so only one
        // stroke is selected.
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
            const Stroke& stroke = *strokes[*it];
            if (!strokeSelectable(stroke)) {
                continue;
            }
            // The reach is measured from the stroke's visible edge: a drawn width of 6 at zoom 1
            // allows 3 + 8 = 11 units from its centre line.
            if (strokeNearPoint(stroke, point, drawnWidth(stroke.width, stroke.style) / 2 + r)) {
                d_->paint.selectedStrokeIds.insert(stroke.id);
                return;
            }
        }
    }

    // The filter is not asked here: with `images` a tap may still pick a shape.
    if (filter == SelectFilter::all || filter == SelectFilter::images ||
        filter == SelectFilter::shapes) {
        // The selection was cleared above, so the element to cycle on from has to come from the
        // recorded press instead.
        selectElementCycling(point, d_->lasso->lassoPressElementId);
    }
}

// Selects one of the elements stacked at the point. A tap near the previous one moves on from
// referenceId to the next hit, wrapping at the end: with hits A, B, C and reference C, it picks A.
// With no hit, selection and anchor stay untouched.
void BoardController::selectElementCycling(QPointF point,
                                           const std::optional<QString>& referenceId) {
    const QList<ElementPtr> hits = hitTestElements(point);
    if (hits.isEmpty()) {
        return;
    }
    // The distance is compared in screen pixels, so at zoom 2 the taps must lie less than 12 board
    // units apart.
    const bool samePlace =
        d_->lasso->cycleAnchor && distance(*d_->lasso->cycleAnchor, point) * d_->paint.zoom < 24;
    // Stays the choice when the tap is elsewhere or the reference is no longer among the hits.
    ElementPtr choice = hits.first();
    if (referenceId && samePlace) {
        for (qsizetype i = 0; i < hits.size(); ++i) {
            if (hits[i]->id == *referenceId) {
                choice = hits[(i + 1) % hits.size()];
                break;
            }
        }
    }
    // The anchor follows each tap that hits something, so closeness is judged against the last
    // such tap, not the first of the series.
    d_->lasso->cycleAnchor = point;
    selectOnly(choice->id);

    const std::int64_t now = tapTimeMs();
    // A lone shape wraps onto itself, since (0 + 1) % 1 is 0, so a second quick tap can open it.
    // In a stack, cycling picks another element, and the second tap does not count as a double
    // tap.
    if (choice->kind() == ElementKind::shape && !choice->locked &&
        d_->lasso->lastTappedElementId == choice->id &&
        now - d_->lasso->lastTapTimeMs < kDoubleTapMs) {
        // Forgetting the tap before the callback makes a third quick tap start a new pair instead
        // of opening the editor again.
        d_->lasso->lastTappedElementId.reset();
        if (d_->onEditShape) {
            d_->onEditShape(static_cast<ShapeElement*>(choice.get()));
        }
        return;
    }
    d_->lasso->lastTappedElementId = choice->id;
    d_->lasso->lastTapTimeMs = now;
}

// The first tap only records element and time; a second one on the same element within
// kDoubleTapMs opens the editor. A locked element keeps recording taps but never opens.
void BoardController::tapTextElement(TextElement& element, QPointF point) {
    const std::int64_t now = tapTimeMs();
    if (d_->lasso->lastTappedElementId == element.id &&
        now - d_->lasso->lastTapTimeMs < kDoubleTapMs && !element.locked) {
        d_->lasso->lastTappedElementId.reset();
        if (d_->onEditText) {
            d_->onEditText(&element, point);
        }
        return;
    }
    d_->lasso->lastTappedElementId = element.id;
    d_->lasso->lastTapTimeMs = now;
}

// Selects the tapped cell and opens it on a double tap. The pair is matched by table, not by cell:
// when two quick taps land in different cells, the second one's cell is opened.
void BoardController::tapTable(TableElement& table, QPointF point) {
    // Rows and columns are looked up along the table's own axes, so a rotated table needs the
    // point in its frame. Full turns such as 360° count as unrotated.
    const QPointF p = std::fmod(table.rotation, 360.0) != 0 ? toElementFrame(table, point) : point;
    std::optional<std::pair<int, int>> cell;
    const QRectF rect = elementRect(table);
    // A tap may reach the table from just outside its edge. Then cell stays empty, the earlier
    // cell selection is kept and no editor opens.
    if (p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() &&
        p.y() <= rect.bottom() && !table.colWidths.isEmpty() && !table.rowHeights.isEmpty()) {
        // The first line beyond the point, the last one when none is.
        const auto find = [](const QList<double>& sizes, double start, double at) {
            // With sizes 50, 50, 50 from 100, a point at 160 passes the line at 150 and gives
            // index 1. A point exactly on an inner line belongs to the later cell, and one on the
            // outer edge at 250 falls through to the last.
            double edge = start;
            for (qsizetype i = 0; i < sizes.size(); ++i) {
                edge += sizes[i];
                if (edge > at) {
                    return int(i);
                }
            }
            return int(sizes.size() - 1);
        };
        cell = std::pair{find(table.rowHeights, table.y, p.y()),
                         find(table.colWidths, table.x, p.x())};
        d_->tableSelection->selectedTableId = table.id;
        d_->tableSelection->selectedTableRow = cell->first;
        d_->tableSelection->selectedTableColumn = cell->second;
    }
    const std::int64_t now = tapTimeMs();
    if (d_->lasso->lastTappedElementId == table.id &&
        now - d_->lasso->lastTapTimeMs < kDoubleTapMs && !table.locked && cell) {
        d_->lasso->lastTappedElementId.reset();
        if (d_->onEditTableCell) {
            d_->onEditTableCell(&table, cell->first, cell->second);
        }
        return;
    }
    d_->lasso->lastTappedElementId = table.id;
    d_->lasso->lastTapTimeMs = now;
}

void BoardController::selectByLasso(const QList<QPointF>& path) {
    // Comes before element bounds are read, so connectors are tested where reanchoring leaves
    // them.
    reanchorConnectors();
    d_->paint.selectedStrokeIds.clear();
    d_->paint.selectedElementIds.clear();
    // An empty path thus clears the selection, and boundsOf is spared an empty list.
    if (path.isEmpty()) {
        return;
    }
    const QRectF box = boundsOf(path);
    const SelectFilter filter = d_->env.settings.selectFilter;

    if (filter == SelectFilter::all || filter == SelectFilter::strokes) {
        StrokeGridIndex& index = strokeGridIndexFor(currentPageStrokes());
        const QList<StrokePtr>& strokes = currentPageStrokes().items();
        for (const int i : queryStrokeIndices(index, grown(box, 2))) {
            const Stroke& stroke = *strokes[i];
            if (!strokeSelectable(stroke)) {
                continue;
            }
            const QRectF b = strokeBounds(stroke);
            // A cheap box test ahead of the per-point polygon test. The margin of 2 keeps strokes
            // that lie right at the edge of the lasso's box.
            if (!(b.left() < box.right() + 2 && b.right() > box.left() - 2 &&
                  b.top() < box.bottom() + 2 && b.bottom() > box.top() - 2)) {
                continue;
            }
            qsizetype inside = 0;
            for (const StrokePoint& p : stroke.points) {
                inside += pointInPolygon(QPointF(p.x, p.y), path) ? 1 : 0;
            }
            // At least half of the stroke's points must lie inside: 2 of 4, or 3 of 5. The first
            // condition rejects a stroke without points, for which 0 >= 0 would hold.
            if (inside > 0 && 2 * inside >= stroke.points.size()) {
                d_->paint.selectedStrokeIds.insert(stroke.id);
            }
        }
    }

    for (const ElementPtr& element : currentPageElements()) {
        if (!elementAdmitted(*element)) {
            continue;
        }
        const QRectF r = elementRotatedBounds(*element).normalized();
        bool selected = false;
        // A box without area, such as that of a level line, would divide by zero below, so its
        // centre decides instead.
        if (r.width() > 0 && r.height() > 0) {
            // Coverage of the lasso's box, not of the polygon.
            const double w = std::min(r.right(), box.right()) - std::max(r.left(), box.left());
            const double h = std::min(r.bottom(), box.bottom()) - std::max(r.top(), box.top());
            if (w <= 0 || h <= 0) {
                continue;
            }
            // The share of the element's box that is covered. For a 100 by 100 element, an overlap
            // of 70 by 100 gives 0.7 and selects it; 55 by 100 gives 0.55 and also needs its
            // centre inside the polygon.
            const double f = w * h / (r.width() * r.height());
            selected = f >= 0.6 || (f >= 0.5 && pointInPolygon(r.center(), path));
        } else {
            selected = pointInPolygon(r.center(), path);
        }
        if (selected) {
            d_->paint.selectedElementIds.insert(element->id);
        }
    }
}

// Unlike the lasso, touching is enough here: no share of the stroke or element has to lie within
// the rectangle.
void BoardController::selectByRect(const QRectF& rect) {
    reanchorConnectors();
    d_->paint.selectedStrokeIds.clear();
    d_->paint.selectedElementIds.clear();
    const SelectFilter filter = d_->env.settings.selectFilter;

    if (filter == SelectFilter::all || filter == SelectFilter::strokes) {
        StrokeGridIndex& index = strokeGridIndexFor(currentPageStrokes());
        const QList<StrokePtr>& strokes = currentPageStrokes().items();
        for (const int i : queryStrokeIndices(index, grown(rect, 2))) {
            const Stroke& stroke = *strokes[i];
            if (!strokeSelectable(stroke) || stroke.points.isEmpty()) {
                continue;
            }
            // Growing the box gives a perfectly level or upright stroke some extent. This only
            // sorts out distant strokes; strokeTouchesRect decides.
            const QRectF b = grown(strokeBounds(stroke), 2);
            if (!(b.left() < rect.right() && b.right() > rect.left() && b.top() < rect.bottom() &&
                  b.bottom() > rect.top())) {
                continue;
            }
            if (strokeTouchesRect(stroke, rect)) {
                d_->paint.selectedStrokeIds.insert(stroke.id);
            }
        }
    }

    for (const ElementPtr& element : currentPageElements()) {
        if (!elementAdmitted(*element)) {
            continue;
        }
        const QRectF r = elementRotatedBounds(*element).normalized();
        // The upright box around the rotated element is tested, so a rectangle crossing only an
        // empty corner of that box selects it too. Boxes that merely share an edge do not overlap.
        if (r.right() > rect.left() && r.left() < rect.right() && r.bottom() > rect.top() &&
            r.top() < rect.bottom()) {
            d_->paint.selectedElementIds.insert(element->id);
        }
    }
}

// Takes a screen point and works on elements only, without asking the selection filter. Tapping
// empty space clears a selection; with nothing selected it returns without notifying.
void BoardController::tapSelect(QPointF point) {
    if (d_->readOnly || previewing() || d_->paint.croppingElementId ||
        d_->paint.currentTool == BoardTool::lasso || d_->paint.currentTool == BoardTool::text) {
        return;
    }
    const QPointF p = screenToBoard(point);
    if (!hitTestElements(p).isEmpty()) {
        // The current single selection is the reference, so repeated taps in one place step
        // through the stack.
        selectElementCycling(p, singleSelectedElementId());
    } else if (hasSelection()) {
        clearSelection();
    } else {
        return;
    }
    notifyIfAlive(contentTopic);
}

// Returns true when the tap hit a stroke and the seek was requested, false when the tap is still
// free for other use.
bool BoardController::findStrokeForAudioSeek(QPointF point) {
    if (!d_->audioSeekMode) {
        return false;
    }
    const QPointF p = screenToBoard(point);
    const QList<StrokePtr>& strokes = currentPageStrokes().items();
    // Later strokes in the list are tried first, and the search ends at the first one in reach.
    // Strokes lacking either rec or at cannot be sought and are passed over.
    for (auto it = strokes.crbegin(); it != strokes.crend(); ++it) {
        const Stroke& stroke = **it;
        if (!stroke.rec || !stroke.at) {
            continue;
        }
        if (strokeNearPoint(stroke, p,
                            14 / d_->paint.zoom + drawnWidth(stroke.width, stroke.style) / 2)) {
            Q_EMIT strokeSeekRequested(stroke);
            return true;
        }
    }
    return false;
}

// Counts the elements hit at the centre of the single selected one. Returns 0 without a single
// selection, or when its id is not on the current page.
int BoardController::overlapCountAtSelection() const {
    const std::optional<QString> id = singleSelectedElementId();
    if (!id) {
        return 0;
    }
    for (const ElementPtr& element : currentPageElements()) {
        if (element->id == *id) {
            return int(hitTestElements(elementRect(*element).center()).size());
        }
    }
    return 0;
}

// Changes only the pan, never the zoom, and sends no notification itself.
void BoardController::scrollToReveal(const QRectF& rect) {
    const QSizeF viewport = d_->paint.viewportSize;
    if (!(viewport.width() > 0 && viewport.height() > 0)) {
        return;
    }
    const double zoom = d_->paint.zoom;
    // Screen position is board position times zoom plus pan. A pan of -200 at zoom 2 puts the left
    // edge at 100, and an 800-pixel viewport then shows 400 units.
    const QRectF visible(-d_->paint.panOffset / zoom, viewport / zoom);
    const QPointF corner = rect.topLeft();
    // Only the start of the rectangle is checked: its corner and a point up to 40 pixels right and
    // 8 down. If both are in view nothing moves, even when the rest runs off screen.
    const QPointF probe = corner + QPointF(std::min(40 / zoom, rect.width()), 8 / zoom);
    if (visible.contains(corner) && visible.contains(probe)) {
        return;
    }
    // In an 800-pixel viewport at zoom 1 the limit is 704. A rectangle 900 wide at left 300 gets
    // pan -252, which puts its left edge at 48; one 200 wide centred on 500 gets -100 and is
    // centred.
    const double x = rect.width() * zoom > viewport.width() - 96
                         ? 48 - rect.left() * zoom
                         : viewport.width() / 2 - rect.center().x() * zoom;
    // The top edge lands 96 pixels below the viewport's top, whatever the rectangle's height.
    d_->paint.panOffset = QPointF(x, 96 - rect.top() * zoom);
}

}  // namespace velnor
