#pragma once

#include "model/elements.h"
#include "model/stroke.h"
#include "render/paper.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QStringList>

#include <numbers>
#include <optional>
#include <span>

namespace velnor {

// A page's content drawn whole by the board painter, as the board shows it at the painter's
// scale with nothing selected, in its fixed order by kind: pictures (from `pictures` by asset
// name, rotated about their centres; one without a picture is left out), connectors, shapes,
// ink, texts and notes that hold text, tables. Thumbnails and page exports both draw it. On a
// worker, hold SharedRecordingsOff and a text scope, and fill the strokes' bounds on the UI
// thread first.
void paintPageByKind(QPainter& painter, const QList<ElementPtr>& elements,
                     const QHash<QString, QImage>& pictures, std::span<const StrokePtr> strokes,
                     Paper paper);

// Every stroke's bounds grown by its drawn width, united with every element's rotated
// bounds; nothing for a page without strokes and elements.
std::optional<QRectF> pageContentBounds(const QList<ElementPtr>& elements,
                                        std::span<const StrokePtr> strokes);

// The board families the texts of these elements are set in.
QStringList pageTextFamilies(const QList<ElementPtr>& elements);

inline constexpr int thumbnailWidth = 480;
inline constexpr int thumbnailHeight = 300;
// The height to width of the tallest part of a page a thumbnail shows: a portrait A4 sheet.
inline constexpr double thumbnailPageRatio = std::numbers::sqrt2;

// The board's first page fitted and centred into a 480 × 300 PNG on its paper colour (no
// template; of content taller than a portrait page, its top a page high), in a fixed order by kind:
// pictures, connectors and shapes, ink, texts and notes, tables. Pictures are drawn from `previews`
// only; one without a preview is left out. Nothing for a page without strokes and elements.
std::optional<QByteArray> renderThumbnail(const QList<ElementPtr>& elements,
                                          const QHash<QString, QImage>& previews, Argb paper,
                                          const QList<StrokePtr>& strokes);

// renderThumbnail on a worker of the global thread pool, from a snapshot taken now: the
// strokes (shared, their bounds filled here first), copies of the elements and the previews.
// Its texts are laid out afresh on the worker, with the fonts the resolver gives here (the
// text layout caches and the font resolver belong to the UI thread). Call on the UI thread;
// the future's value may be taken on any.
QFuture<std::optional<QByteArray>> renderThumbnailOffThread(const QList<ElementPtr>& elements,
                                                            const QHash<QString, QImage>& previews,
                                                            Argb paper,
                                                            const QList<StrokePtr>& strokes);

}  // namespace velnor
