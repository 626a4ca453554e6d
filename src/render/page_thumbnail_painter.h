#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/stroke.h"
#include "render/board_image_cache.h"
#include "render/paper.h"

#include <QList>
#include <QPainter>
#include <QSizeF>

namespace velnor {

// The miniature of one page in a box of `size`, as the board shows it: the box filled with
// the paper, the page's template, then its content fitted with a small margin and drawn by
// the board painter at that scale (pictures from the picture caches, placeholder boxes until
// decoded). An empty page shows its paper and template only. No selection is drawn.
// The painter draws on whichever thread calls it, as long as nothing it is given changes
// meanwhile and a worker holds SharedRecordingsOff and its own text scope.
void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        Paper paper, BoardBackground pageTemplate = BoardBackground::plain);

}  // namespace velnor
