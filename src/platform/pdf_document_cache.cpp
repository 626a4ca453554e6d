#include "platform/pdf_document_cache.h"

#include <QPdfDocument>

namespace velnor {

PdfDocumentCache::PdfDocumentCache() = default;

PdfDocumentCache::~PdfDocumentCache() {
    for (const auto& document : std::as_const(documents_)) {
        document->close();
    }
}

std::shared_ptr<QPdfDocument> PdfDocumentCache::open(const QString& path) {
    if (const auto it = documents_.constFind(path); it != documents_.constEnd()) {
        return *it;
    }
    auto document = std::make_shared<QPdfDocument>();
    if (document->load(path) != QPdfDocument::Error::None) {
        return nullptr;
    }
    documents_.insert(path, document);
    return document;
}

bool PdfDocumentCache::isOpen(const QString& path) const {
    return documents_.contains(path);
}

void PdfDocumentCache::close(const QString& path) {
    if (const std::shared_ptr<QPdfDocument> document = documents_.take(path)) {
        document->close();
    }
}

PdfDocumentCache& pdfDocumentCache() {
    static PdfDocumentCache cache;
    return cache;
}

}  // namespace velnor
