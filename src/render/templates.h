#pragma once

#include "model/enums.h"
#include "model/stroke.h"
#include "render/paper.h"

#include <QPainter>
#include <QRectF>

namespace velnor {

// The page templates, painted in board units over the visible board rectangle. Line widths
// are screen widths divided by the zoom. The repeating patterns adapt their spacing to the
// zoom; every painter caps its lines or dots so an extreme zoom cannot stall a frame.
// Colours follow the paper they are given (light or dark). UI thread only.

// Template colours for `paper`.
Argb templateLineColor(Paper paper);
Argb templateMajorColor(Paper paper);
Argb templateMinorColor(Paper paper);

// Base spacing `base` doubled or halved until base × zoom lies in [lo, hi] screen pixels.
double adaptiveSpacing(double base, double lo, double hi, double zoom);

void paintPageTemplate(QPainter& painter, const QRectF& visible, double zoom,
                       BoardBackground pageTemplate, Paper paper);

void paintRuledLines(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintDotGrid(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintSquareGrid(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintIsometricGrid(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintCornellPages(QPainter& painter, const QRectF& visible, Argb color, double width);
void paintMonthlyPlanner(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintChecklist(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintMusicStaves(QPainter& painter, const QRectF& visible, double zoom, Paper paper);
void paintGraphPaper(QPainter& painter, const QRectF& visible, double zoom, Paper paper);

inline constexpr int kMaxTemplateDots = 20000;

// The template at zoom 1 over `rect` (board units) with the fixed spacings of an exported
// page: no cap but the dots' 300000 positions, as the rectangle is bounded by the content.
void paintExportPageBackground(QPainter& painter, const QRectF& rect, BoardBackground pageTemplate,
                               Paper paper);
inline constexpr double kMaxExportDots = 300000;

}  // namespace velnor
