#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velnor {

// What an import takes: at most 300 MiB of PDF and 500 pages.
inline constexpr std::int64_t kPdfImportMaxBytes = 314'572'800;
inline constexpr int kPdfImportMaxPages = 500;
// Import pictures are this wide, at most this high; picker thumbnails this wide.
inline constexpr int kPdfImportPageWidth = 2600;
inline constexpr int kPdfImportMaxHeight = 3400;
inline constexpr int kPdfThumbnailWidth = 360;

// One rendered page of an import.
struct RenderedPdfPage {
    QByteArray png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
};

// One PDF file opened for an import. Copies share the document; it stays open until
// closePdfImportDocument. Renders run on the PDF worker one at a time, and closing waits
// for the one under way, so the document is never closed under a render. UI thread.
class PdfImportDocument {
public:
    PdfImportDocument();
    struct State;
    explicit PdfImportDocument(std::shared_ptr<State> state);
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Opens `path`; nothing when the PDF library cannot (the import then says the file is not
// valid).
std::optional<PdfImportDocument> openPdfImportDocument(const QString& path);
// 0 once closed.
int pdfImportPageCount(const PdfImportDocument& document);
// Closes the document after its running render; renders queued or asked later give
// nothing. Closing twice does nothing.
void closePdfImportDocument(const PdfImportDocument& document);

// The bitmap size of a page of `points` rendered `targetWidth` px wide, at most 3400 px
// high: nothing for a page size that is not finite and positive, or a side under 1 px.
std::optional<QSize> pdfPageImageSize(QSizeF points, double targetWidth);

// The whole page `page` (0-based) on opaque white paper, at pdfPageImageSize; nothing for a
// page outside the document, a closed document, or a page that does not render.
QCoro::Task<std::optional<QImage>> renderPdfPageImage(PdfImportDocument document, int page,
                                                      double targetWidth);
// The page at 2600 px as PNG, encoded on the worker too; nothing when either step fails.
QCoro::Task<std::optional<RenderedPdfPage>> renderPdfPageAsPng(PdfImportDocument document,
                                                               int page);

}  // namespace velnor
