#include "library/file_import.h"

#include "base/clock.h"
#include "base/file_extension.h"
#include "base/file_io.h"
#include "base/translation.h"
#include "library/private_file_copy.h"
#include "platform/image_decode.h"
#include "platform/office_converter.h"
#include "store/board_session.h"
#include "store/store_errors.h"
#include "ui/snack_bar_host.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

namespace velnor {

namespace {

bool shown(const QPointer<QWidget>& view) {
    return view && view->isVisible();
}

void snackIfShown(const QPointer<QWidget>& view, const QString& text) {
    if (shown(view)) {
        showSnackForState(view, text);
    }
}

const char16_t* const kConversionFailed =
    u"تعذّر تحويل الملف. تأكد من تثبيت Microsoft Office وأن الملف غير مفتوح في برنامج آخر";

enum class FileKind { pdf, office, picture };

FileKind kindOf(const QString& fileName) {
    if (fileName.toLower().endsWith(QStringLiteral(".pdf"))) {
        return FileKind::pdf;
    }
    return isOfficeFile(fileName) ? FileKind::office : FileKind::picture;
}

// The importer's own failure text around `reason`.
QString importFailure(FileKind kind, const QString& reason) {
    return kind == FileKind::picture ? trArgs(u"تعذر إدراج الصورة: {0}", reason)
                                     : trArgs(u"تعذر إدراج الملف: {0}", reason);
}

// An Office document has no limit of its own; its copy is held to the PDF import's, which
// its converted pages meet anyway.
qint64 maxBytesFor(FileKind kind) {
    return kind == FileKind::picture ? kPictureImportMaxBytes : kPdfImportMaxBytes;
}

// Removes the converted file and its folder whichever way the import ends.
struct OfficeCleanup {
    std::optional<QString> converted;
    ~OfficeCleanup() {
        if (converted) {
            cleanupOfficeTemp(*converted);
        }
    }
};

}  // namespace

bool isOfficeFile(QStringView path) {
    return isOfficeExtension(fileExtension(path));
}

QSize readImageSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        // A header the format's reader chokes on leaves it without a message of its own.
        throw UserFacingError(reader.error() == QImageReader::UnknownError
                                  ? translate(u"الملف غير صالح")
                                  : reader.errorString());
    }
    return size;
}

QString pictureAssetExtension(const QString& fileName, const QByteArray& format) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) {
        return QStringLiteral(".png");
    }
    const QString own = fileName.mid(dot + 1).toLower();
    if (isPlainExtension(own)) {
        return u'.' + own;
    }
    const QString detected = QString::fromLatin1(format).toLower();
    if (detected == QLatin1String("jpeg") || detected == QLatin1String("jpg")) {
        return QStringLiteral(".jpg");
    }
    return isPlainExtension(detected) ? u'.' + detected : QStringLiteral(".png");
}

QCoro::Task<> pickAndImportFile(QWidget* view, std::shared_ptr<BoardSession> session,
                                FileImportServices services) {
    QPointer<QWidget> alive(view);
    if (!session->sessionCloudActive()) {
        snackIfShown(alive, translate(u"سجّل الدخول بحساب Google لاستيراد الملفات"));
        co_return;
    }
    const OpenFileDialog openFile =
        services.openFile ? services.openFile : platformOpenFileDialog();
    QCoro::Task<std::optional<QUrl>> asking =
        openFile(view, translate(u"اختر ملف PDF أو صورة أو ملف Office"),
                 {QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
                  QStringLiteral("jpeg"), QStringLiteral("webp"), QStringLiteral("bmp"),
                  QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                  QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")});
    const std::optional<QUrl> picked = co_await std::move(asking);
    if (!picked || !shown(alive)) {
        co_return;
    }
    const std::optional<QString> path = pathFromFileUri(*picked);
    if (!path) {
        co_return;
    }
    QCoro::Task<> importing = scanThenImport(view, std::move(session), *path, std::move(services));
    co_await std::move(importing);
}

QCoro::Task<> scanThenImport(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                             FileImportServices services) {
    QPointer<QWidget> alive(view);
    const QString fileName = fileNameOfPath(path);
    const FileKind kind = kindOf(fileName);
    // Held until the import has ended: the copy goes with it.
    QCoro::Task<PrivateFileCopy> copying =
        scanPrivateCopy(services.scanner, path, maxBytesFor(kind));
    const PrivateFileCopy copy = co_await std::move(copying);
    if (!shown(alive)) {
        co_return;
    }
    switch (copy.outcome) {
        case PrivateFileCopy::Outcome::tooLarge:
            snackIfShown(alive, importFailure(kind, translate(u"الملف كبير جداً")));
            co_return;
        case PrivateFileCopy::Outcome::unreadable:
            snackIfShown(alive, importFailure(kind, translate(u"تعذر قراءة الملف")));
            co_return;
        case PrivateFileCopy::Outcome::blocked:
            snackIfShown(alive, translate(u"تم حظر الملف لأن برنامج الحماية اكتشف فيه تهديداً"));
            co_return;
        case PrivateFileCopy::Outcome::ready:
            break;
    }
    QCoro::Task<> importing =
        importByFileType(view, std::move(session), copy.path, fileName, std::move(services));
    co_await std::move(importing);
}

QCoro::Task<> importByFileType(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                               QString fileName, FileImportServices services) {
    std::optional<QCoro::Task<>> importing;
    switch (kindOf(fileName)) {
        case FileKind::pdf:
            importing.emplace(
                importPdfPages(view, std::move(session), path, fileName, services.pdf));
            break;
        case FileKind::office:
            importing.emplace(
                importOfficeFile(view, std::move(session), path, services.converter, services.pdf));
            break;
        case FileKind::picture:
            importing.emplace(
                insertImageFile(view, std::move(session), path, fileName, services.pdf.clock));
            break;
    }
    co_await std::move(*importing);
}

QCoro::Task<> insertImageFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                              QString fileName, const Clock& clock) {
    QPointer<QWidget> alive(view);
    const auto fail = [&alive](const QString& reason) {
        snackIfShown(alive, importFailure(FileKind::picture, reason));
    };
    if (QFileInfo(path).size() > kPictureImportMaxBytes) {
        fail(translate(u"الملف كبير جداً"));
        co_return;
    }
    // Reading fails as "could not read"; a failed write as the board's save.
    bool read = false;
    try {
        QFuture<QByteArray> reading = QtConcurrent::run([path] { return readFileBytes(path); });
        QByteArray bytes = co_await reading;
        read = true;
        const QSize size = readImageSize(bytes);
        if (qint64(size.width()) * qint64(size.height()) > kPictureImportMaxPixels) {
            fail(translate(u"الصورة كبيرة جداً"));
            co_return;
        }
        if (session->disposed()) {
            co_return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray format = QImageReader::imageFormat(&buffer);
        buffer.close();
        PreparedImage picture;
        picture.assetName = QStringLiteral("img_") + QString::number(clock.nowMicros()) +
                            pictureAssetExtension(fileName, format);
        picture.bytes = std::move(bytes);
        picture.pixelWidth = size.width();
        picture.pixelHeight = size.height();
        picture.label = fileName;
        QList<PreparedImage> pictures{std::move(picture)};
        co_await session->insertImages(std::move(pictures));
    } catch (const UserFacingError& error) {
        fail(error.message());
    } catch (const ImageDecodeError& error) {
        fail(QString::fromStdString(error.what()));
    } catch (const std::exception&) {
        fail(read ? translate(u"تعذر حفظ اللوحة") : translate(u"تعذر قراءة الملف"));
    }
}

QCoro::Task<> importOfficeFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                               OfficeConverter& converter, PdfImportServices pdf) {
    QPointer<QWidget> alive(view);
    snackIfShown(alive, translate(u"جارٍ تحويل الملف إلى PDF"));
    OfficeCleanup cleanup;
    QCoro::Task<std::optional<QString>> converting = converter.convertOfficeToPdf(path);
    cleanup.converted = co_await std::move(converting);
    if (!shown(alive)) {
        co_return;
    }
    if (SnackBarHost* host = SnackBarHost::of(alive)) {
        host->messages().hideCurrent();
    }
    if (!cleanup.converted) {
        snackIfShown(alive, translate(kConversionFailed));
        co_return;
    }
    QCoro::Task<> importing = importPdfPages(view, std::move(session), *cleanup.converted,
                                             QStringLiteral("converted.pdf"), std::move(pdf));
    co_await std::move(importing);
}

}  // namespace velnor
