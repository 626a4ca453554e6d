#pragma once

#include "model/board_document.h"
#include "model/enums.h"
#include "render/paper.h"
#include "render/templates.h"
#include "render/text_layout.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velnor {

// One exported page: the PNG file and its size in pixels.
struct PageImage {
    QByteArray pngBytes;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// Reads an asset's plain bytes, or nothing. The export hands in the asset store's, which
// refuses unsafe names. Called on the UI thread; it may throw, and the failure then reaches
// the export's caller.
using ExportAssetReader = std::function<QCoro::Task<std::optional<QByteArray>>(QString name)>;

inline constexpr double kExportMargin = 40;
inline constexpr double kExportMaxSide = 3000;
inline constexpr double kExportMaxScale = 2;
inline constexpr int kExportPictureWidth = 2200;

// Index 0 is the top-level page, 1.. the entries of "pages"; any other index the first page.
BoardPage pageAtIndex(const BoardDocument& document, int index);

// The pictures a page export decoded, by asset name. They are released when the holder
// dies, on every path.
class ExportPictures {
public:
    ExportPictures() = default;
    ~ExportPictures();
    ExportPictures(const ExportPictures&) = delete;
    ExportPictures& operator=(const ExportPictures&) = delete;

    void add(const QString& assetName, QImage image);
    bool contains(const QString& assetName) const { return images_.contains(assetName); }
    const QHash<QString, QImage>& images() const { return images_; }

    // Pictures held by all holders of the process, for tests and benchmarks.
    static int alive();

private:
    QHash<QString, QImage> images_;
};

// What drawing one page needs, taken on the UI thread: the page (its elements copied), its
// bounds and pixel size, the template, the paper, its decoded pictures and its fonts. It
// shares nothing the UI thread may change, so it may be drawn on any thread.
struct PreparedPage {
    BoardPage page;
    QRectF bounds;  // content bounds with the margin, board units
    double scale = 1;
    QSize pixels;
    BoardBackground pageTemplate = BoardBackground::plain;
    Paper paper;
    ResolvedFamilies families;
    std::shared_ptr<const ExportPictures> pictures;
};

// The page, its bounds and pixel size, and its pictures read once per asset and decoded at
// up to 2200 px wide (narrower for a picture so tall that the image would pass the
// decoder's limit). Nothing for a page without strokes and elements. UI thread. A
// picture that cannot be read or decoded is left out; a failing reader's error propagates.
QCoro::Task<std::optional<PreparedPage>> preparePage(BoardDocument document,
                                                     ExportAssetReader readAsset, int pageIndex);

// The prepared page's W × H image: paper, template, then the content by kind. Any thread;
// the same pixels on every thread, as it paints without the shared stroke recordings and
// lays its texts out afresh. It is drawn in bands of `bandRows` rows (0: as many as keep
// the global pool's threads busy), on this thread and the pool's at once; any band height
// gives the same pixels.
QImage drawPreparedPage(const PreparedPage& page, int bandRows = 0);

// The image as PNG; nothing when encoding yields nothing.
std::optional<QByteArray> encodePageImage(const QImage& image);

// The page's image, drawn on a worker of the global pool; the UI thread only prepares.
// Nothing for an empty page. Call on the UI thread.
QCoro::Task<std::optional<QImage>> renderPageImage(BoardDocument document,
                                                   ExportAssetReader readAsset, int pageIndex);

// The page drawn and encoded on a worker; nothing for an empty page or when encoding
// yields nothing. Call on the UI thread.
QCoro::Task<std::optional<PageImage>> renderPageToPng(BoardDocument document,
                                                      ExportAssetReader readAsset, int pageIndex);

}  // namespace velnor
