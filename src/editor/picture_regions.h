#pragma once

#include "model/elements.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>

#include <optional>

namespace velnor {

class BoardController;

// How sharp a picture's source is rendered for a crop or a baked rotation: a PDF page at 200
// pixels per inch, its longer side at most 4000 px and each side at least 16; a picture
// decoded at most 6000 px wide.
inline constexpr double kPdfRegionPixelsPerPoint = 200.0 / 72.0;
inline constexpr double kPdfRegionMaxSide = 4000;
inline constexpr int kPdfRegionMinSide = 16;
inline constexpr int kRegionDecodeMaxWidth = 6000;

// The part `region` (fractions of the element's picture: left, top, right, bottom, 0..1) of
// `element`'s source at full quality. A PDF page (pdfAsset and pdfPage, with the file found
// through the controller's asset reader and a page size above 0) is rendered from the PDF;
// otherwise the picture's bytes in the controller's cache are decoded at most 6000 px wide
// and the region drawn with smooth filtering into a new picture, or given whole when it
// covers the whole picture. Nothing when there is no source, it does not decode, the region
// is empty or not finite, or the controller went away meanwhile. The pixel work runs on
// workers. UI thread.
QCoro::Task<std::optional<QImage>> renderPdfPageRegion(BoardController& controller,
                                                       ImageElement element, QRectF region);

}  // namespace velnor
