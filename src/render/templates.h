#pragma once

#include "model/enums.h"
#include "model/stroke.h"

#include <QPainter>
#include <QRectF>

namespace velnor {

// The page templates, painted in board units over the visible board rectangle. Line widths
// are screen widths divided by the zoom. The repeating patterns adapt their spacing to the
// zoom; every painter caps its lines or dots so an extreme zoom cannot stall a frame.
// Colours follow currentPaperColor (light or dark paper). UI thread only.

// Template colours for the current paper.
Argb templateLineColor();
Argb templateMajorColor();
Argb templateMinorColor();

// Base spacing `base` doubled or halved until base × zoom lies in [lo, hi] screen pixels.
double adaptiveSpacing(double base, double lo, double hi, double zoom);

void paintPageTemplate(QPainter& painter, const QRectF& visible, double zoom,
                       BoardBackground pageTemplate);

void paintRuledLines(QPainter& painter, const QRectF& visible, double zoom);
void paintDotGrid(QPainter& painter, const QRectF& visible, double zoom);
void paintSquareGrid(QPainter& painter, const QRectF& visible, double zoom);
void paintIsometricGrid(QPainter& painter, const QRectF& visible, double zoom);
void paintCornellPages(QPainter& painter, const QRectF& visible, Argb color, double width);
void paintMonthlyPlanner(QPainter& painter, const QRectF& visible, double zoom);
void paintChecklist(QPainter& painter, const QRectF& visible, double zoom);
void paintMusicStaves(QPainter& painter, const QRectF& visible, double zoom);
void paintGraphPaper(QPainter& painter, const QRectF& visible, double zoom);

inline constexpr int kMaxTemplateDots = 20000;

}  // namespace velnor
