/*
 * Brings a file from the disk onto a board. pickAndImportFile asks for the file, scanThenImport
 * makes a scanned private copy, and importByFileType sends that copy on by kind: pictures to
 * insertImageFile, PDFs to importPdfPages, and Office files through importOfficeFile, which
 * converts them and then joins the PDF path. Every step is a coroutine, and the view may be closed
 * while one waits, so they hold it in a QPointer and test it again before showing something.
 * Failures end in a snack bar message rather than in an exception where the code here handles
 * them.
 */
#include "library/file_import.h"

#include "base/clock.h"
#include "base/error_sink.h"
#include "base/file_extension.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "library/private_file_copy.h"
#include "platform/image_decode.h"
#include "platform/office_converter.h"
#include "store/board_session.h"
#include "store/store_errors.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velnor {

namespace {

// False for a destroyed view, as the QPointer is then null, and for a hidden one. Ask again after
// each co_await; an earlier answer may no longer hold.
bool shown(const QPointer<QWidget>& view) {
    return view && view->isVisible();
}

void snackIfShown(const QPointer<QWidget>& view, const QString& text) {
    if (shown(view)) {
        showSnackForState(view, text);
    }
}

// Names the program that did (or could not do) the conversion.
QString conversionFailed(OfficeSuite suite) {
    return suite == OfficeSuite::libreOffice
               ? translate(
                     u"تعذّر تحويل الملف. تأكد من تثبيت LibreOffice وأن الملف غير مفتوح في "
                     u"برنامج آخر")
               : translate(
                     u"تعذّر تحويل الملف. تأكد من تثبيت Microsoft Office وأن الملف غير "
                     u"مفتوح في برنامج آخر");
}

// The import's progress dialog over the view while a step runs without a dialog of its own
// (the copy and scan, the conversion), with a cancel button when one is offered. Hidden
// when it goes.
class ImportBusy {
public:
    ImportBusy(QWidget* view, TimerSource& timers) : view_(view), timers_(timers) {}
    ~ImportBusy() { hide(); }
    ImportBusy(const ImportBusy&) = delete;
    ImportBusy& operator=(const ImportBusy&) = delete;

    // Replaces a card that is already up. Over a view that is gone or hidden it shows nothing, and
    // `cancel` is then never called. An empty `cancel` means no button.
    void show(const QString& text, std::function<void()> cancel = {}) {
        hide();
        if (!shown(view_)) {
            return;
        }
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("importBusy"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new PdfImportProgress(timers_, text));
        if (cancel) {
            QPushButton* button = dialogTextButton(card);
            button->setObjectName(QStringLiteral("cancelImport"));
            button->setText(buttonText(translate(u"إلغاء")));
            // The card closes at once, but `cancel` is no more than a request: the coroutine
            // behind it goes on when its step has returned.
            QObject::connect(button, &QPushButton::clicked, card, [card, cancel] {
                closeModal(card);
                cancel();
            });
            column->addWidget(button, 0, Qt::AlignTrailing);
        }
        card_ = card;
        // The overlay's task is kept and not awaited, because the import must go on while the card
        // is up; hide() is what ends it.
        running_.emplace(ModalOverlay::run(view_, card, ModalKind::dialog, OutsideTap::staysOpen));
    }
    // Can be called repeatedly, and the destructor relies on that: card_ is null after the first
    // call, and also when the card has been destroyed in the meantime.
    void hide() {
        if (card_) {
            closeModal(card_);
        }
        card_ = nullptr;
        running_.reset();
    }

private:
    QPointer<QWidget> view_;
    TimerSource& timers_;
    QPointer<QWidget> card_;
    std::optional<QCoro::Task<QVariant>> running_;
};

enum class FileKind { pdf, office, picture };

// Decides by name alone, ignoring case for PDFs: "Report.PDF" is a pdf. What is neither PDF nor
// Office counts as a picture, so a "notes.txt" gets that far and is turned down when its bytes are
// read as an image.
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
    // Empty until a conversion has given a path, so an import that ends earlier has nothing to
    // remove.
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
    // Asks the image's header for the size without decoding the pixels, so a caller can refuse a
    // huge picture before memory is spent on it.
    const QSize size = reader.size();
    // Covers an unreadable header as well as a width or height of 0; what is returned therefore
    // has both sides above 0.
    if (!size.isValid() || size.isEmpty()) {
        // The reader's own wording is English and for the log; the user reads ours.
        logError(QStringLiteral("picture"), reader.errorString());
        throw UserFacingError(reader.error() == QImageReader::UnsupportedFormatError
                                  ? translate(u"صيغة الصورة غير مدعومة")
                                  : translate(u"الملف غير صالح"));
    }
    return size;
}

// The name's own extension wins if isPlainExtension accepts it, then the detected format, then
// ".png". A name without a dot gives ".png" whatever the format is. If the extension is not
// accepted and the format is "jpeg", the result is ".jpg".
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

// Ends early without a message when the user cancels the file dialog, when the view has gone, or
// when the URL gives no path. Without an active cloud session it asks for a sign-in instead of
// opening the dialog.
QCoro::Task<> pickAndImportFile(QWidget* view, std::shared_ptr<BoardSession> session,
                                FileImportServices services) {
    QPointer<QWidget> alive(view);
    if (!session->sessionCloudActive()) {
        snackIfShown(
            alive, signInAsk(services.offeredProviders, u"سجّل الدخول بحساب {0} لاستيراد الملفات"));
        co_return;
    }
    // A dialog supplied by the caller takes precedence over the platform's.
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
    // The raw `view` can still be passed on here: it was tested after the last co_await, and
    // nothing has suspended since.
    QCoro::Task<> importing = scanThenImport(view, std::move(session), *path, std::move(services));
    co_await std::move(importing);
}

// Copies and scans first, so the import itself reads the private copy and not the file the user
// picked. The kind is taken from the picked name, and it sets both the size limit and the wording
// of a failure.
QCoro::Task<> scanThenImport(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                             FileImportServices services) {
    QPointer<QWidget> alive(view);
    const QString fileName = fileNameOfPath(path);
    const FileKind kind = kindOf(fileName);
    // Copying and scanning a large file takes a while; nothing else shows meanwhile.
    ImportBusy busy(view, services.pdf.timers);
    busy.show(translate(u"جارٍ قراءة الملف"));
    // Held until the import has ended: the copy goes with it.
    QCoro::Task<PrivateFileCopy> copying =
        scanPrivateCopy(services.scanner, path, maxBytesFor(kind));
    const PrivateFileCopy copy = co_await std::move(copying);
    // A picture is placed without a dialog: the spinner stays until it is on the board.
    if (kind != FileKind::picture || copy.outcome != PrivateFileCopy::Outcome::ready) {
        busy.hide();
    }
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
    // The bytes come from copy.path, but the picked name goes along, as it decides the kind and
    // labels a picture.
    QCoro::Task<> importing =
        importByFileType(view, std::move(session), copy.path, fileName, std::move(services));
    co_await std::move(importing);
}

// Goes by `fileName`, not by `path`, so the path's own ending has no say in the choice. Just one
// branch runs, which is why each can move the session; the task it made is awaited once after the
// switch.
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

// Reads the picture, checks its size, turns it upright and gives it to the session as one
// PreparedImage. The order matters: the byte limit comes before reading, and the pixel limit
// before the decoding that uprightPicture may need.
QCoro::Task<> insertImageFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                              QString fileName, const Clock& clock) {
    QPointer<QWidget> alive(view);
    const auto fail = [&alive](const QString& reason) {
        snackIfShown(alive, importFailure(FileKind::picture, reason));
    };
    // Tested here as well as during the copy, since this function can also be called directly.
    // QFileInfo gives 0 for a missing file, which passes, leaving the failure to a later step.
    if (QFileInfo(path).size() > kPictureImportMaxBytes) {
        fail(translate(u"الملف كبير جداً"));
        co_return;
    }
    // Reading fails as "could not read"; a failed write as the board's save.
    bool read = false;
    try {
        QCoro::Task<QByteArray> reading = runOnPool<QByteArray>(
            QThreadPool::globalInstance(), [path] { return readFileBytes(path); });
        QByteArray bytes = co_await std::move(reading);
        read = true;
        QSize size = readImageSize(bytes);
        // Widened before multiplying: 50000 by 50000 is 2,500,000,000, more than a 32-bit int can
        // hold, and an overflowed product could slip under the limit.
        if (qint64(size.width()) * qint64(size.height()) > kPictureImportMaxPixels) {
            fail(translate(u"الصورة كبيرة جداً"));
            co_return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Detects the format from the content, for names whose extension cannot be used.
        const QByteArray format = QImageReader::imageFormat(&buffer);
        buffer.close();
        QString extension = pictureAssetExtension(fileName, format);
        // Turned upright once here, so the board, its exports and the other devices all show
        // the photo as it was taken, whatever their decoders make of the orientation tag.
        std::optional<UprightPicture> upright;
        // Catches the decoding error alone, leaving bytes, size and extension as they were read.
        // Other exceptions go on to the outer handlers and end the import.
        try {
            upright = co_await uprightPicture(bytes);
        } catch (const ImageDecodeError& error) {
            // Kept as it came: a photo on its side beats no photo.
            logError(QStringLiteral("picture"), QString::fromUtf8(error.what()));
        }
        // Bytes, size and extension have to change together, or the asset would be stored under
        // the wrong type or drawn in the wrong proportions. A "photo.webp" that comes back as JPEG
        // becomes ".jpg", an existing ".jpeg" stays, and anything not JPEG becomes ".png".
        if (upright) {
            bytes = std::move(upright->bytes);
            size = upright->size;
            if (!upright->jpeg) {
                extension = QStringLiteral(".png");
            } else if (extension != QLatin1String(".jpg") && extension != QLatin1String(".jpeg")) {
                extension = QStringLiteral(".jpg");
            }
        }
        // The board may have been closed during the awaits above. The shared pointer keeps the
        // object alive, but a disposed session takes no more pictures, so this ends silently.
        if (session->disposed()) {
            co_return;
        }
        PreparedImage picture;
        // The asset is named by the clock's microseconds and not by the user's file: at
        // 1700000000000000 a JPEG becomes "img_1700000000000000.jpg". The picked name survives as
        // the label.
        picture.assetName = QStringLiteral("img_") + QString::number(clock.nowMicros()) + extension;
        picture.bytes = std::move(bytes);
        picture.pixelWidth = size.width();
        picture.pixelHeight = size.height();
        picture.label = fileName;
        QList<PreparedImage> pictures{std::move(picture)};
        co_await session->insertImages(std::move(pictures));
    } catch (const UserFacingError& error) {
        fail(error.message());
    } catch (const ImageDecodeError& error) {
        // Errors from uprightPicture were already caught above, so this handles a decoding error
        // from another step. The log gets the technical text, the user a translated one.
        logError(QStringLiteral("picture"), QString::fromUtf8(error.what()));
        fail(translate(u"الملف غير صالح"));
    } catch (const std::exception& error) {
        logError(QStringLiteral("picture"), QString::fromUtf8(error.what()));
        fail(read ? translate(u"تعذر حفظ اللوحة") : translate(u"تعذر قراءة الملف"));
    }
}

// Converts the document to a temporary PDF and hands that to the PDF import. `cleanup` lives in
// this coroutine's frame, so the temporary file stays until the import has finished with it and is
// removed on each way out.
QCoro::Task<> importOfficeFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                               OfficeConverter& converter, PdfImportServices pdf) {
    QPointer<QWidget> alive(view);
    snackIfShown(alive, translate(u"جارٍ تحويل الملف إلى PDF"));
    OfficeCleanup cleanup;
    // The conversion takes seconds: the spinner stays until the page picker shows.
    auto stop = std::make_shared<ChildStop>();
    ImportBusy busy(view, pdf.timers);
    std::function<void()> cancel;
    // A converter that cannot stop leaves `cancel` empty, and the card then has no button that
    // would do nothing.
    if (converter.canStop()) {
        cancel = [stop] { stop->request(); };
    }
    busy.show(translate(u"جارٍ تحويل الملف إلى PDF"), std::move(cancel));
    QCoro::Task<std::optional<QString>> converting = converter.convertOfficeToPdf(path, stop);
    // Stored in `cleanup` before any of the returns below, so a PDF that was still produced after
    // a cancel, or after the view was closed, gets removed too.
    cleanup.converted = co_await std::move(converting);
    busy.hide();
    if (!shown(alive)) {
        co_return;
    }
    // Takes down the message from the start of the conversion, which would otherwise stay over the
    // page picker or hold back the failure text.
    if (SnackBarHost* host = SnackBarHost::of(alive)) {
        host->messages().hideCurrent();
    }
    // Cancelled by the user: nothing to tell.
    if (stop->requested()) {
        co_return;
    }
    if (!cleanup.converted) {
        snackIfShown(alive, conversionFailed(converter.suite()));
        co_return;
    }
    // The PDF import is given a fixed name, so the Office document's own name does not reach it.
    QCoro::Task<> importing = importPdfPages(view, std::move(session), *cleanup.converted,
                                             QStringLiteral("converted.pdf"), std::move(pdf));
    co_await std::move(importing);
}

}  // namespace velnor
