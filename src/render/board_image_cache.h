#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <cstdint>

namespace velnor {

// A sharp raster of part of a PDF-page picture, made for one zoom.
struct PdfPageRaster {
    QImage image;
    QRectF region;  // element-normalised, 0..1 across the element
    double zoom = 1;
};

// A raster the worker is asked for; a newer request for the same element replaces it.
struct PdfRasterRequest {
    QString pdfAsset;
    int pdfPage = 0;          // 0-based
    QRectF region;            // element-normalised
    double regionWidth = 0;   // board units
    double regionHeight = 0;  // board units
    double zoom = 1;
};

// The picture caches of an open board, held by its controller and read by the painters.
struct BoardImageCache {
    QHash<QString, QImage> previewImages;  // by asset name
    QHash<QString, QImage> decodedImages;  // by asset name
    QHash<QString, int> sourceWidths;      // pixel width of each picture file
    QHash<QString, QByteArray> assetBytes;
    QSet<QString> pendingDecodes;
    QList<QString> decodedOrder;               // least recently used first
    QHash<QString, PdfPageRaster> pdfRasters;  // by element id
    QList<QString> pdfRasterOrder;             // least recently used first
    QHash<QString, PdfRasterRequest> pdfRasterQueue;
    QSet<QString> pdfRastersInFlight;
    // Last eviction times in monotonic ms (never stored): "d" + asset name, "t" + element id.
    QHash<QString, std::int64_t> evictedAt;
    // A picture without a decode or preview shows as a grey box; false: it is left out, as in
    // pictures of a page made from the pictures at hand.
    bool placeholders = true;
};

}  // namespace velnor
