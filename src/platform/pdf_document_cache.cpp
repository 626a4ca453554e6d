#include "platform/pdf_document_cache.h"

#include "base/thread_handoff.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QThreadPool>
#include <QtConcurrent>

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

QFuture<QImage> PdfDocumentCache::render(const QString& path, int page, QSize size,
                                         const QPdfDocumentRenderOptions& options) {
    const std::shared_ptr<Entry> entry = documents_.value(path);
    if (!entry) {
        return QtFuture::makeReadyFuture(QImage());
    }
    handOff(entry.get());
    return QtConcurrent::run(&pdfRenderPool(), [entry, page, size, options] {
        takeOver(entry.get());
        std::lock_guard lock(entry->rendering);
        if (entry->closed) {
            return QImage();
        }
        return entry->document->render(page, size, options);
    });
}

PdfDocumentCache& pdfDocumentCache() {
    // Never destroyed: closing a document during static destruction throws inside Qt PDF,
    // whose own statics may be gone by then. The process's end closes the files.
    static PdfDocumentCache* cache = new PdfDocumentCache;
    return *cache;
}

QThreadPool& pdfRenderPool() {
    // Never destroyed: renders queued at exit must not meet a pool already gone.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

}  // namespace velnor
