/*
 * Opens a PDF for an import, counts its pages and renders them to images or PNG bytes. The
 * document is loaded directly rather than through the PDF cache, so closing a path in that cache
 * leaves it open; only the render worker is shared. A render request goes from the caller through
 * renderPage to renderOnWorker, which sizes the page, draws it and returns an empty result on
 * failure. The public coroutines turn that empty result into nothing. Page count, close and render
 * take the same mutex and check the same closed flag.
 */
#include "platform/pdf_import_document.h"

#include "base/pool_task.h"
#include "platform/pdf_document_cache.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QThreadPool>

#include <cmath>
#include <functional>
#include <mutex>

namespace velnor {

struct PdfImportDocument::State {
    QPdfDocument document;
    std::mutex rendering;
    bool closed = false;  // guarded by `rendering`
};

// A handle without state counts as zero pages, renders nothing and ignores closing.
PdfImportDocument::PdfImportDocument() = default;
PdfImportDocument::PdfImportDocument(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::optional<PdfImportDocument> openPdfImportDocument(const QString& path) {
    auto state = std::make_shared<PdfImportDocument::State>();
    if (state->document.load(path) != QPdfDocument::Error::None) {
        return std::nullopt;
    }
    return PdfImportDocument(std::move(state));
}

int pdfImportPageCount(const PdfImportDocument& document) {
    const auto& state = document.state();
    if (!state) {
        return 0;
    }
    // Waits for a render under way, so a call during a long page blocks the caller.
    std::lock_guard lock(state->rendering);
    return state->closed ? 0 : state->document.pageCount();
}

void closePdfImportDocument(const PdfImportDocument& document) {
    const auto& state = document.state();
    if (!state) {
        return;
    }
    // Held across the flag and the close: a running render finishes first, and a queued one finds
    // the flag set and never touches the document.
    std::lock_guard lock(state->rendering);
    if (!state->closed) {
        state->closed = true;
        state->document.close();
    }
}

std::optional<QSize> pdfPageImageSize(QSizeF points, double targetWidth) {
    const double w = points.width();
    const double h = points.height();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0) ||
        !std::isfinite(targetWidth) || !(targetWidth > 0)) {
        return std::nullopt;
    }
    const double aspect = h / w;
    double width = targetWidth;
    // The height limit wins over the target width. A 595 x 842 pt page at 2600 would be about 3679
    // high, so the width drops to 2402.6 and the result is 2403 x 3400.
    if (width * aspect > kPdfImportMaxHeight) {
        width = kPdfImportMaxHeight / aspect;
    }
    // The height comes from the unrounded width, so rounding cannot push it past the limit. If the
    // aspect overflowed to infinity, the product here is NaN, which the negated tests below
    // reject.
    const double pixelsWide = std::round(width);
    const double pixelsHigh = std::round(width * aspect);
    // A hostile page size (1 x 14,400 pt) would give a side under one pixel.
    if (!(pixelsWide >= 1) || !(pixelsHigh >= 1) || pixelsWide > targetWidth + 1 ||
        pixelsHigh > kPdfImportMaxHeight) {
        return std::nullopt;
    }
    return QSize(int(pixelsWide), int(pixelsHigh));
}

namespace {

// The picture, or with `encode` only its PNG and size: the picture is not needed then.
struct PageRender {
    QImage image;
    QByteArray png;
    QSize size;
};

// Runs on the PDF worker: the page on opaque white (the library leaves unpainted pixels
// transparent, and a page's paper is white), PNG-encoded when asked.
PageRender renderOnWorker(PdfImportDocument::State& state, int page, double targetWidth,
                          bool encode) {
    PageRender result;
    QImage rendered;
    {
        // Covers the checks and the render only; painting and PNG encoding work on a separate
        // image, so closing need not wait for them.
        std::lock_guard lock(state.rendering);
        if (state.closed || page < 0 || page >= state.document.pageCount()) {
            return result;
        }
        const std::optional<QSize> size =
            pdfPageImageSize(state.document.pagePointSize(page), targetWidth);
        if (!size) {
            return result;
        }
        rendered = state.document.render(page, *size);
    }
    if (rendered.isNull()) {
        return result;
    }
    QImage paper(rendered.size(), QImage::Format_RGB32);
    if (paper.isNull()) {
        return result;
    }
    // Must precede the drawing, as a new QImage holds uninitialised pixels.
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, rendered);
    }
    // Frees the first bitmap before encoding; at 2600 x 3400 with four bytes a pixel it is about
    // 35 MB.
    rendered = QImage();
    if (encode) {
        QBuffer buffer(&result.png);
        buffer.open(QIODevice::WriteOnly);
        if (!paper.save(&buffer, "PNG") || result.png.isEmpty()) {
            // A failed save may leave partial bytes, and callers take non-empty bytes as success.
            result.png.clear();
            return result;
        }
        result.size = paper.size();
        return result;
    }
    result.image = std::move(paper);
    return result;
}

QCoro::Task<PageRender> renderPage(PdfImportDocument document, int page, double targetWidth,
                                   bool encode) {
    // The job captures this pointer too, so the document and its mutex outlive every handle until
    // the job is done.
    const std::shared_ptr<PdfImportDocument::State> state = document.state();
    if (!state) {
        co_return PageRender{};
    }
    std::function<PageRender()> job = [state, page, targetWidth, encode] {
        return renderOnWorker(*state, page, targetWidth, encode);
    };
    // The one PDF worker: the library renders one page at a time anyway.
    PageRender result = co_await runOnPool(&pdfRenderPool(), std::move(job));
    co_return result;
}

}  // namespace

QCoro::Task<std::optional<QImage>> renderPdfPageImage(PdfImportDocument document, int page,
                                                      double targetWidth) {
    PageRender result = co_await renderPage(std::move(document), page, targetWidth, false);
    if (result.image.isNull()) {
        co_return std::nullopt;
    }
    co_return std::move(result.image);
}

QCoro::Task<std::optional<RenderedPdfPage>> renderPdfPageAsPng(PdfImportDocument document,
                                                               int page) {
    PageRender result = co_await renderPage(std::move(document), page, kPdfImportPageWidth, true);
    if (result.png.isEmpty()) {
        co_return std::nullopt;
    }
    co_return RenderedPdfPage{std::move(result.png), result.size.width(), result.size.height()};
}

}  // namespace velnor
