#include "library/board_export.h"

#include "base/file_io.h"
#include "base/pool_runs.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "render/image_deflate.h"
#include "render/page_export.h"
#include "store/asset_store.h"
#include "store/board_store.h"

#include <QCoroFuture>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace velnor {

QString sanitizeFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString cleaned = name.trimmed();
    for (QChar& c : cleaned) {
        // Windows creates no name with a control character (a line feed pasted into a title).
        if (forbidden.contains(c) || c.category() == QChar::Other_Control) {
            c = u'_';
        }
    }
    // Windows drops trailing dots and spaces: "Notes." would be saved as "Notes".
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace())) {
        cleaned.chop(1);
    }
    // A device name opens the device, with any extension and trailing spaces ("nul .txt"):
    // an underscore after it makes an ordinary name.
    const qsizetype dot = cleaned.indexOf(u'.');
    QStringView stem = QStringView(cleaned).first(dot < 0 ? cleaned.size() : dot);
    while (!stem.isEmpty() && stem.back() == u' ') {
        stem.chop(1);
    }
    const auto isDevice = [](QStringView word) {
        for (const QStringView device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
            if (word.compare(device, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        if (word.size() != 4) {
            return false;
        }
        // COM1 to COM9 and LPT1 to LPT9; Windows also counts the Latin-1 superscripts 1 to 3.
        const QChar digit = word.at(3);
        const bool numbered = (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' ||
                              digit == u'\u00B2' || digit == u'\u00B3';
        return numbered && (word.first(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
                            word.first(3).compare(u"LPT", Qt::CaseInsensitive) == 0);
    };
    if (isDevice(stem)) {
        cleaned.insert(stem.size(), u'_');
    }
    return cleaned.isEmpty() ? QStringLiteral("Velnor") : cleaned;
}

namespace {

// The PDF writer keeps to one thread of its own: its pages are written one after another,
// while the pages are painted on the global pool.
QThreadPool* pdfWriterPool() {
    static QThreadPool* pool = [] {
        QThreadPool* made = newProgramPool(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return pool;
}

// The level the page pictures are deflated at: the fastest whose files stay within a tenth
// of the default level's (8 % larger on a page of dense handwriting).
constexpr int kPdfDeflateLevel = 3;

// A number of points as PDF writes it: whole or with the half point, never rounded.
QByteArray pdfNumber(double points) {
    return QByteArray::number(points, 'f', 1);
}

// A PDF written into memory, one page per picture, the page half the picture's pixels in
// points (144 dpi) and the picture filling it. Written here rather than by QPdfWriter, which
// rounds page sizes to whole points and so stretches a picture of an odd width. The pixels
// are deflated, never lossy. Used only on pdfWriterPool's thread.
class PdfInMemory {
public:
    explicit PdfInMemory(QString title) : title_(std::move(title)) {
        bytes_ = QByteArrayLiteral("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        offsets_.resize(kFirstPage - 1);  // the catalog, the page tree and the info, at the end
    }

    void addPage(const QImage& image) {
        const QImage picture = image.format() == QImage::Format_ARGB32_Premultiplied
                                   ? image
                                   : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QByteArray deflated = deflateRows(
            picture.height(), qsizetype(picture.width()) * 3,
            [&](int y, uchar* out) { rgbRow(picture, y, out); }, kPdfDeflateLevel);
        const QImage& rgb = picture;
        const QByteArray width = pdfNumber(rgb.width() * 0.5);
        const QByteArray height = pdfNumber(rgb.height() * 0.5);
        const int page = int(offsets_.size()) + 1;
        pages_.push_back(page);
        beginObject();
        bytes_ += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + ' ' + height +
                  "] /Resources << /XObject << /Im0 " + QByteArray::number(page + 2) +
                  " 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>\nendobj\n";
        const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
        beginObject();
        bytes_ += "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                  "\nendstream\nendobj\n";
        beginObject();
        bytes_ += "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) +
                  " /Height " + QByteArray::number(rgb.height()) +
                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                  QByteArray::number(deflated.size()) + " >>\nstream\n";
        bytes_ += deflated;
        bytes_ += "\nendstream\nendobj\n";
    }

    QByteArray finish() {
        beginObject(1);
        bytes_ += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        beginObject(2);
        bytes_ += "<< /Type /Pages /Kids [";
        for (int page : pages_) {
            bytes_ += QByteArray::number(page) + " 0 R ";
        }
        bytes_ += "] /Count " + QByteArray::number(qsizetype(pages_.size())) + " >>\nendobj\n";
        beginObject(3);
        bytes_ += "<< /Title " + utf16Text(title_) + " /Creator " +
                  utf16Text(QStringLiteral("Velnor")) + " /Producer " +
                  utf16Text(QStringLiteral("Velnor")) + " >>\nendobj\n";
        const qsizetype xref = bytes_.size();
        bytes_ += "xref\n0 " + QByteArray::number(qsizetype(offsets_.size()) + 1) +
                  "\n0000000000 65535 f \n";
        for (qsizetype offset : offsets_) {
            bytes_ += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        }
        bytes_ += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size()) + 1) +
                  " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) +
                  "\n%%EOF\n";
        return std::move(bytes_);
    }

private:
    static constexpr int kFirstPage = 4;

    // Starts object `number`, or the next new one.
    void beginObject(int number = 0) {
        if (number == 0) {
            offsets_.push_back(bytes_.size());
            number = int(offsets_.size());
        } else {
            offsets_[size_t(number - 1)] = bytes_.size();
        }
        bytes_ += QByteArray::number(number) + " 0 obj\n";
    }

    // A text string of the document information: UTF-16BE after its byte order mark, in hex.
    static QByteArray utf16Text(const QString& text) {
        QByteArray big("\xFE\xFF", 2);
        for (QChar c : text) {
            big += char(c.unicode() >> 8);
            big += char(c.unicode() & 0xFF);
        }
        return '<' + big.toHex() + '>';
    }

    // Row y as RGB bytes, as converting the image to RGB888 gives them.
    static void rgbRow(const QImage& image, int y, uchar* out) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const int width = image.width();
        bool opaque = true;
        for (int x = 0; x < width && opaque; ++x) {
            opaque = qAlpha(pixels[x]) == 255;
        }
        if (!opaque) {
            const QImage row = image.copy(0, y, width, 1).convertToFormat(QImage::Format_RGB888);
            std::memcpy(out, row.constScanLine(0), std::size_t(width) * 3);
            return;
        }
        for (int x = 0; x < width; ++x) {
            *out++ = uchar(qRed(pixels[x]));
            *out++ = uchar(qGreen(pixels[x]));
            *out++ = uchar(qBlue(pixels[x]));
        }
    }

    QString title_;
    QByteArray bytes_;
    std::vector<qsizetype> offsets_;
    std::vector<int> pages_;
};

// Reads nothing once the store's life has ended: a page still being drawn asks for its
// pictures after an await.
QCoro::Task<std::optional<QByteArray>> readAssetIfAlive(AssetStore& assets, LifeWatch life,
                                                        QString name) {
    if (!life) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> reading = assets.readAsset(std::move(name));
    co_return co_await std::move(reading);
}

ExportAssetReader readerOf(AssetStore& assets, LifeWatch life) {
    return
        [&assets, life](QString name) { return readAssetIfAlive(assets, life, std::move(name)); };
}

// The PDF of the board's non-empty pages, in board order; nothing when all are empty.
// Each page is drawn on every core, so a few in flight are enough for the preparing and the
// writing to overlap the drawing, and only their images are held; each goes once its page
// is written.
QCoro::Task<std::optional<QByteArray>> buildPdf(const BoardDocument& board, AssetStore& assets,
                                                QString title, const ExportProgress& progress,
                                                const LifeWatch& life) {
    const int total = int(board.pages.size()) + 1;
    const int window = std::clamp(QThread::idealThreadCount(), 1, 3);
    auto pdf = std::make_shared<PdfInMemory>(std::move(title));
    std::deque<QCoro::Task<std::optional<QImage>>> inFlight;
    int started = 0;
    int done = 0;
    int written = 0;
    std::exception_ptr failure;
    while (done < total) {
        while (!failure && life && started < total && int(inFlight.size()) < window) {
            inFlight.push_back(renderPageImage(board, readerOf(assets, life), started));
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
            if (progress && !failure && life) {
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
                                                int pageIndex, const LifeWatch& life) {
    QCoro::Task<std::optional<QImage>> rendering =
        renderPageImage(board, readerOf(assets, life), pageIndex);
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

QCoro::Task<QString> exportBoardAsPdfOrImage(BoardExportServices services, QString boardId,
                                             QString title, bool pdf,
                                             std::optional<int> pageIndex) {
    QCoro::Task<std::optional<BoardDocument>> loading = services.boards.loadBoard(boardId);
    std::optional<BoardDocument> board = co_await std::move(loading);
    if (!services.life) {
        co_return QString();
    }
    if (!board) {
        co_return translate(u"السبورة غير موجودة على الجهاز");
    }
    std::optional<QByteArray> bytes;
    if (pdf) {
        QCoro::Task<std::optional<QByteArray>> building =
            buildPdf(*board, services.assets, title, services.progress, services.life);
        bytes = co_await std::move(building);
    } else {
        QCoro::Task<std::optional<QByteArray>> building =
            buildPng(*board, services.assets, pageIndex.value_or(board->page), services.life);
        bytes = co_await std::move(building);
    }
    board.reset();
    if (!services.life) {
        co_return QString();
    }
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
    writeChosenFileAtomic(*path, *bytes);
    co_return pdf ? translate(u"تم تصدير ملف PDF") : translate(u"تم تصدير الصورة");
}

}  // namespace velnor
