#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/page_content.h"
#include "model/stroke.h"
#include "render/board_image_cache.h"
#include "render/paper.h"

#include <QList>
#include <QPainter>
#include <QSet>
#include <QSizeF>

namespace velnor {

// How the board shows its pages: the paper, the template and the layers it hides.
struct PageLook {
    Paper paper;
    BoardBackground pageTemplate = BoardBackground::plain;
    QSet<int> hiddenLayers;
};

// The miniature of one page in a box of `size`, as the board shows it: the box filled with
// the paper, the template, then the content the board shows fitted with a small margin and
// drawn by the board painter at that scale (pictures from the picture caches, placeholder
// boxes until decoded). An empty page shows its paper and template only. No selection is
// drawn. The caches the board painter keeps on `page` are shared with the board's own paints.
// On a worker, hold SharedRecordingsOff and a text scope, and give a page nobody changes.
void paintPageThumbnail(QPainter& painter, QSizeF size, const PageContent& page,
                        const BoardImageCache& images, const PageLook& look);
// The same for a page given as its lists.
void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        const PageLook& look);

}  // namespace velnor
