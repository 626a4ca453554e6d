#pragma once

#include <QHash>
#include <QString>

#include <memory>

class QPdfDocument;

namespace velnor {

// The PDF files the program keeps open, by full path. An open document keeps its file in
// use (on Windows it cannot be renamed or deleted), so whoever moves or deletes a PDF
// closes it here first. UI thread only.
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
    // Removes the entry and closes its document. Holders of the shared pointer keep an
    // object, but it is closed and shows no pages.
    void close(const QString& path);

private:
    QHash<QString, std::shared_ptr<QPdfDocument>> documents_;
};

// The program's one cache.
PdfDocumentCache& pdfDocumentCache();

}  // namespace velnor
