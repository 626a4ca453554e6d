#include "platform/pdf_document_cache.h"

#include "base/pool_runs.h"
#include "base/pool_task.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QThreadPool>

#include <functional>
#include <mutex>

namespace velnor {

// A document and the lock its renders hold: closing takes the lock, so it waits for a render
// under way, and marks the entry closed, so renders still queued do nothing.
struct PdfDocumentCache::Entry {
    std::shared_ptr<QPdfDocument> document;
    std::mutex rendering;
    bool closed = false;  // guarded by `rendering`

    void close() {
        {
            std::lock_guard lock(rendering);
            closed = true;
        }
        document->close();
    }
};

PdfDocumentCache::PdfDocumentCache() = default;

PdfDocumentCache::~PdfDocumentCache() {
    for (const auto& entry : std::as_const(documents_)) {
        entry->close();
    }
}

std::shared_ptr<QPdfDocument> PdfDocumentCache::open(const QString& path) {
    if (const auto it = documents_.constFind(path); it != documents_.constEnd()) {
        return (*it)->document;
    }
    auto entry = std::make_shared<Entry>();
    entry->document = std::make_shared<QPdfDocument>();
    if (entry->document->load(path) != QPdfDocument::Error::None) {
        return nullptr;
    }
    documents_.insert(path, entry);
    return entry->document;
}

bool PdfDocumentCache::isOpen(const QString& path) const {
    return documents_.contains(path);
}

void PdfDocumentCache::close(const QString& path) {
    if (const std::shared_ptr<Entry> entry = documents_.take(path)) {
        entry->close();
    }
}

QCoro::Task<QImage> PdfDocumentCache::render(QString path, int page, QSize size,
                                             QPdfDocumentRenderOptions options) {
    const std::shared_ptr<Entry> entry = documents_.value(path);
    if (!entry) {
        co_return QImage();
    }
    // Named, not a temporary of the co_await expression, which GCC 12 may destroy twice.
    std::function<QImage()> job = [entry, page, size, options] {
        const std::lock_guard lock(entry->rendering);
        return entry->closed ? QImage() : entry->document->render(page, size, options);
    };
    co_return co_await runOnPool(&pdfRenderPool(), std::move(job));
}

PdfDocumentCache& pdfDocumentCache() {
    // Never destroyed: closing a document during static destruction throws inside Qt PDF,
    // whose own statics may be gone by then. The process's end closes the files.
    static PdfDocumentCache* cache = new PdfDocumentCache;
    return *cache;
}

QThreadPool& pdfRenderPool() {
    static QThreadPool* pool = newProgramPool(1);
    return *pool;
}

}  // namespace velnor
