#pragma once

#include "model/elements.h"
#include "model/page_content.h"
#include "render/board_paint_state.h"

#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace velnor {

// What shows what the user is doing to the content: the lasso, the frame and handles of a
// single element, the outline of a larger selection, the lock badge, the text-edit frame, the
// connector being drawn and the snapping guides. Drawn in board units over the content;
// sizes are screen sizes divided by the zoom so they keep their screen size. The handle
// positions are the ones the press dispatch grabs, so painting and grabbing agree.

inline constexpr Argb kOverlayAccent = 0xFF1976D2;
inline constexpr Argb kLassoFill = 0x141976D2;
inline constexpr Argb kHandleFill = 0xFFFFFFFF;
inline constexpr Argb kSnapGuideColour = 0xE6E91E63;

// The move handle's centre: 40 screen pixels above the top edge's midpoint.
QPointF moveHandlePosition(const QRectF& rect, double zoom);
// The rotate handle's centre: 84 screen pixels above the top edge's midpoint.
QPointF rotateHandlePosition(const QRectF& rect, double zoom);
// Edge handles exist when the shorter side is at least 72 screen pixels.
bool showsEdgeHandles(const QRectF& rect, double zoom);

// The overlays of `page` in the order they stack: text-edit frame, connector draft,
// selection overlay, snap guides.
void paintBoardOverlays(QPainter& painter, const PageContent& page, const BoardPaintState& state);

void paintSelectionOverlay(QPainter& painter, const PageContent& page,
                           const BoardPaintState& state);
// paintSelectionFrame turned by `degrees` about the rectangle's centre.
void paintSelectionFrameRotated(QPainter& painter, const QRectF& rect, bool handles, double degrees,
                                double zoom);
// The outline, the handle dots and the move and rotate handles, unrotated.
void paintSelectionFrame(QPainter& painter, const QRectF& rect, bool handles, double zoom);
// An accent disc of 14 screen pixels' radius with `glyph` in white on it.
void paintHandleIcon(QPainter& painter, QPointF centre, char16_t glyph, double zoom);
// A white disc with an accent ring and the accent lock glyph.
void paintLockBadge(QPainter& painter, QPointF centre, double unit);
void paintTextEditFrame(QPainter& painter, const PageContent& page, const BoardPaintState& state);
void paintConnectorDraft(QPainter& painter, const ConnectorDraft& draft,
                         const QList<ElementPtr>& elements, double zoom);
void paintSnapGuides(QPainter& painter, const QList<SnapGuide>& guides, double zoom);

}  // namespace velnor
