#include "library/board_export.h"

#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "render/page_export.h"
#include "store/asset_store.h"
#include "store/board_store.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFileDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>

namespace velnor {

QString sanitizeFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString cleaned = name;
    for (QChar& c : cleaned) {
        if (forbidden.contains(c)) {
            c = u'_';
        }
    }
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? QStringLiteral("Velnor") : cleaned;
}

namespace {

QCoro::Task<std::optional<QString>> showSaveFileDialog(QWidget* parent, QString title,
                                                       QString suggestedName) {
    const QString path = QFileDialog::getSaveFileName(parent, title, suggestedName);
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    co_return path;
}

// The PDF writer keeps to one thread of its own: its pages are written one after another,
// while the pages are painted on the global pool.
QThreadPool* pdfWriterPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return pool;
}

// A PDF written into memory, one page per picture. Used only on pdfWriterPool's thread.
class PdfInMemory {
public:
    explicit PdfInMemory(QString title) : title_(std::move(title)) {}

    void addPage(const QImage& image) {
        // 144 dpi: one device pixel is one picture pixel, the page half as many points.
        const QPageSize size(QSizeF(image.width() * 0.5, image.height() * 0.5), QPageSize::Point,
                             QString(), QPageSize::ExactMatch);
        if (!writer_) {
            buffer_.setBuffer(&bytes_);
            buffer_.open(QIODevice::WriteOnly);
            writer_ = std::make_unique<QPdfWriter>(&buffer_);
            writer_->setTitle(title_);
            writer_->setCreator(QStringLiteral("Velnor"));
            writer_->setResolution(144);
            writer_->setPageMargins(QMarginsF(0, 0, 0, 0));
            writer_->setPageSize(size);
            if (!painter_.begin(writer_.get())) {
                throw std::runtime_error("the PDF writer could not start");
            }
        } else {
            writer_->setPageSize(size);
            writer_->setPageMargins(QMarginsF(0, 0, 0, 0));
            if (!writer_->newPage()) {
                throw std::runtime_error("the PDF writer could not add a page");
            }
        }
        // Without the hint the picture would be stored as lossy JPEG.
        painter_.setRenderHint(QPainter::LosslessImageRendering);
        painter_.drawImage(QRect(0, 0, writer_->width(), writer_->height()), image);
    }

    QByteArray finish() {
        if (painter_.isActive()) {
            painter_.end();
        }
        writer_.reset();
        buffer_.close();
        return std::move(bytes_);
    }

private:
    QString title_;
    QByteArray bytes_;
    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
};

ExportAssetReader readerOf(AssetStore& assets) {
    return [&assets](QString name) { return assets.readAsset(std::move(name)); };
}

// The PDF of the board's non-empty pages, in board order; nothing when all are empty.
// Pages are painted as many at a time as there are cores; each image goes once its page
// is written.
QCoro::Task<std::optional<QByteArray>> buildPdf(const BoardDocument& board, AssetStore& assets,
                                                QString title, const ExportProgress& progress) {
    const int total = int(board.pages.size()) + 1;
    const int window = std::max(1, QThread::idealThreadCount());
    auto pdf = std::make_shared<PdfInMemory>(std::move(title));
    std::deque<QCoro::Task<std::optional<QImage>>> inFlight;
    int started = 0;
    int done = 0;
    int written = 0;
    std::exception_ptr failure;
    while (done < total) {
        while (!failure && started < total && int(inFlight.size()) < window) {
            inFlight.push_back(renderPageImage(board, readerOf(assets), started));
            ++started;
        }
        if (inFlight.empty()) {
            break;
        }
        QCoro::Task<std::optional<QImage>> next = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            std::optional<QImage> image = co_await std::move(next);
            ++done;
            if (image && !failure) {
                std::function<bool()> job = [pdf, image = std::move(*image)]() mutable {
                    pdf->addPage(image);
                    image = QImage();
                    return true;
                };
                image.reset();
                co_await runOnPool(pdfWriterPool(), std::move(job));
                ++written;
            }
            if (progress && !failure) {
                progress(done, total);
            }
        } catch (...) {
            // The pages still being painted are awaited before the failure goes on.
            if (!failure) {
                failure = std::current_exception();
            }
            ++done;
        }
    }
    std::function<QByteArray()> finish = [pdf] { return pdf->finish(); };
    QByteArray bytes = co_await runOnPool(pdfWriterPool(), std::move(finish));
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (written == 0) {
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> buildPng(const BoardDocument& board, AssetStore& assets,
                                                int pageIndex) {
    QCoro::Task<std::optional<QImage>> rendering =
        renderPageImage(board, readerOf(assets), pageIndex);
    std::optional<QImage> image = co_await std::move(rendering);
    if (!image) {
        co_return std::nullopt;
    }
    // The page is opaque: encoding from RGB32 is faster than from premultiplied ARGB.
    std::function<std::optional<QByteArray>()> job = [image = std::move(*image)]() mutable {
        const QImage opaque = std::move(image).convertToFormat(QImage::Format_RGB32);
        return encodePageImage(opaque);
    };
    std::optional<QByteArray> png =
        co_await runOnPool(QThreadPool::globalInstance(), std::move(job));
    if (!png) {
        throw std::runtime_error("the page could not be encoded as PNG");
    }
    co_return png;
}

}  // namespace

SaveFileDialog platformSaveFileDialog() {
    return showSaveFileDialog;
}

QCoro::Task<QString> exportBoardAsPdfOrImage(BoardExportServices services, QString boardId,
                                             QString title, bool pdf,
                                             std::optional<int> pageIndex) {
    QCoro::Task<std::optional<BoardDocument>> loading = services.boards.loadBoard(boardId);
    std::optional<BoardDocument> board = co_await std::move(loading);
    if (!board) {
        co_return translate(u"السبورة غير موجودة على الجهاز");
    }
    std::optional<QByteArray> bytes;
    if (pdf) {
        QCoro::Task<std::optional<QByteArray>> building =
            buildPdf(*board, services.assets, title, services.progress);
        bytes = co_await std::move(building);
    } else {
        QCoro::Task<std::optional<QByteArray>> building =
            buildPng(*board, services.assets, pageIndex.value_or(board->page));
        bytes = co_await std::move(building);
    }
    board.reset();
    if (!bytes) {
        co_return translate(u"السبورة فارغة ولا يوجد ما يُصدَّر");
    }
    const QString suggested =
        sanitizeFileName(title) + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".png"));
    // Named, not temporaries of the co_await expression, which GCC 12 may destroy twice.
    const QString dialogTitle = pdf ? translate(u"تصدير PDF") : translate(u"تصدير صورة");
    QCoro::Task<std::optional<QString>> asking =
        services.saveFile(services.parent, dialogTitle, suggested);
    std::optional<QString> path = co_await std::move(asking);
    if (!path || path->isEmpty()) {
        co_return QString();
    }
    // The dialog writes nothing: the bytes replace whatever the chosen file held, and
    // success is told only once they are in place.
    writeFileAtomic(*path, *bytes);
    co_return pdf ? translate(u"تم تصدير ملف PDF") : translate(u"تم تصدير الصورة");
}

}  // namespace velnor
