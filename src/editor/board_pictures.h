#pragma once

#include "base/timer.h"
#include "model/elements.h"
#include "render/board_image_cache.h"

#include <QByteArray>
#include <QChar>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

namespace velnor {

class BoardController;
class Clock;
struct BoardLayerResult;

// The picture caches of an open board: previews, sharp decodes and PDF-page rasters. The
// painters read cache(); what an on-screen paint showed asks for the sharp decodes and
// rasters, which notify the board when they arrive. UI thread; owned by its board, whose
// lifetime guards the work under way.
class BoardPictures {
public:
    BoardPictures(BoardController& board, const Clock& clock, TimerSource& timers);

    const BoardImageCache& cache() const { return cache_; }
    BoardImageCache& cache() { return cache_; }

    // Keeps a picture's bytes, a preview at most 1400 px wide and its source width, then
    // notifies; nothing when the picture has a preview already. Throws ImageDecodeError when
    // the bytes give no picture (they stay kept).
    QCoro::Task<> cacheImageAsset(QString assetName, QByteArray bytes);
    // Drops the sharp decode of a picture; its preview stays.
    void removeDecodedImage(const QString& assetName);
    // Drops the sharp page raster of a PDF-page picture, so it is made again when shown.
    void removePdfRaster(const QString& elementId);
    // What an on-screen paint of the board layer drew: keeps its visible rectangle and asks
    // for the sharp decodes and PDF rasters its pictures want.
    void applyPaintReport(const BoardLayerResult& result);
    // Starts a sharp decode of the picture shown `screenWidth` logical pixels wide, when it
    // is shown wider than its preview and the source is wider still.
    void requestImageDecode(const QString& assetName, double screenWidth);
    // Queues, keeps or drops the sharp raster of a PDF-page picture for the visible
    // rectangle `visible` (board units).
    void schedulePdfRaster(const ImageElement& element, QRectF visible);
    // The cache entry `key` ("d" + asset, "t" + element id) was evicted less than 4000 ms ago.
    bool wasEvictedRecently(const QString& key) const;
    // The board rectangle the last on-screen paint showed.
    const QRectF& visibleRect() const { return visibleRect_; }
    // No queued raster starts any more; the board is closing.
    void cancelPending() { pdfRasterTimer_.cancel(); }

private:
    QCoro::Task<> decodeBoardImage(QString assetName);
    QCoro::Task<> runPdfRasterQueue();
    void recordEviction(const QString& key);
    // Stores `value` under `key` as the newest of `order`, evicting the oldest past `kept`.
    template <typename Value>
    void keepNewest(QHash<QString, Value>& entries, QList<QString>& order, const QString& key,
                    Value value, int kept, QChar evictionPrefix);

    BoardController& board_;
    const Clock& clock_;
    BoardImageCache cache_;
    Timer pdfRasterTimer_;
    QRectF visibleRect_;
};

}  // namespace velnor
