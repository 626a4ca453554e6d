#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPdfDocumentRenderOptions>
#include <QSize>
#include <QString>

#include <memory>

class QPdfDocument;
class QThreadPool;

namespace velnor {

// The PDF files the program keeps open, by full path. An open document keeps its file in
// use (on Windows it cannot be renamed or deleted), so whoever moves or deletes a PDF
// closes it here first. Pages render on the PDF worker (pdfRenderPool) from the cached
// document; closing waits for that document's render under way and cancels the queued
// ones, so a document is never closed under a running render. UI thread only.
class PdfDocumentCache {
public:
    PdfDocumentCache();
    ~PdfDocumentCache();
    PdfDocumentCache(const PdfDocumentCache&) = delete;
    PdfDocumentCache& operator=(const PdfDocumentCache&) = delete;

    // The open document for `path`, opening it on first use; null when the file cannot be
    // opened as a PDF (nothing is kept then).
    std::shared_ptr<QPdfDocument> open(const QString& path);
    bool isOpen(const QString& path) const;
    // Removes the entry and closes its document, after its running render (if any) ended.
    // Holders of the shared pointer keep an object, but it is closed and shows no pages.
    void close(const QString& path);

    // Renders page `page` of the open document for `path` into an image of `size` on the PDF
    // worker. A null image when the document is not open here, or was closed before the
    // render started, or the render failed.
    QCoro::Task<QImage> render(QString path, int page, QSize size,
                               QPdfDocumentRenderOptions options);

private:
    struct Entry;
    QHash<QString, std::shared_ptr<Entry>> documents_;
};

// The program's one cache.
PdfDocumentCache& pdfDocumentCache();

// The PDF worker: one thread, as the PDF library renders one page at a time anyway. Exposed
// so tests can hold it busy.
QThreadPool& pdfRenderPool();

}  // namespace velnor
