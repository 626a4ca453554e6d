#pragma once

#include "model/elements.h"
#include "model/stroke.h"
#include "render/board_image_cache.h"
#include "render/paper.h"

#include <QList>
#include <QPainter>
#include <QSizeF>

namespace velnor {

// The miniature of one page in a box of `size`: its content fitted with a small margin,
// pictures from the decoded-picture cache (grey boxes until decoded), the other elements
// as translucent navy boxes, then the strokes, their ink chosen for `paper`. An empty page
// draws nothing.
void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        Paper paper);

}  // namespace velnor
