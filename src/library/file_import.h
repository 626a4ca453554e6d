#pragma once

#include "library/file_open_dialog.h"
#include "library/pdf_import.h"
#include "store/asset_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

class QWidget;

namespace velnor {

class BoardSession;
class FileScanner;
class OfficeConverter;

// What the cloud takes of one asset: a picture imported here reaches the other devices.
inline constexpr qint64 kPictureImportMaxBytes = AssetStore::maxUploadBytes;
inline constexpr qint64 kPictureImportMaxPixels = 120'000'000;

// What the board screen's file import is handed. The scanner and the converter must outlive
// every import.
struct FileImportServices {
    FileScanner& scanner;
    OfficeConverter& converter;
    // The picture's asset name, the PDF import's clock, timers and page picker.
    PdfImportServices pdf;
    // platformOpenFileDialog when empty.
    OpenFileDialog openFile;
    // The providers a guest is asked to sign in with (CloudService::offeredProviders); empty
    // in a build that offers none.
    QStringList offeredProviders;
};

// The add menu's import: signed in, a picture, PDF or Office file picked in the open dialog
// goes through scanThenImport; signed out, only the sign-in message (or, where signing in is
// not offered, the message that it is not available). UI thread.
QCoro::Task<> pickAndImportFile(QWidget* view, std::shared_ptr<BoardSession> session,
                                FileImportServices services);

// Copies the file at `path` into a folder of the program's own (refusing it by its length
// first when it is larger than its importer allows), scans the copy and imports only the
// copy, which is removed when the import ends whichever way. Labels and the page picker
// show the picked file's name. Messages show only while `view` is still shown.
QCoro::Task<> scanThenImport(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                             FileImportServices services);

// By the picked name `fileName`: ".pdf" (any case) to the PDF import, an Office extension to
// the Office conversion, anything else to the picture import; `path` is the file to read.
QCoro::Task<> importByFileType(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                               QString fileName, FileImportServices services);

// Places the picture at `path` as one element labelled `fileName`: at most 60 MiB and
// 120,000,000 pixels, its asset "img_" + µs + an extension that is the name's own when plain,
// else the detected format's. It is stored as it is (not re-encoded) unless its file asks for
// it to be shown turned or mirrored: then it is stored upright (uprightPicture), as ".jpg" when
// it was a JPEG, else as ".png"; when that fails, as it is.
QCoro::Task<> insertImageFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                              QString fileName, const Clock& clock);

// Converts the Office file at `path` to PDF and imports its pages as "converted.pdf"; the
// conversion's folder is removed on every path. A failure of the PDF import goes on to the
// caller.
QCoro::Task<> importOfficeFile(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                               OfficeConverter& converter, PdfImportServices pdf);

// The extension of the path's last segment is one of Word's, PowerPoint's or Excel's.
bool isOfficeFile(QStringView path);

// The picture's width and height from its header, without decoding it; throws
// UserFacingError with the reader's message when it cannot read them.
QSize readImageSize(const QByteArray& bytes);

// The asset extension (with its dot) of a picture named `fileName` whose bytes the reader
// detects as `format`: the name's own lower-cased when it is plain, ".png" for a name
// without a dot, else the detected format's (".jpg" for JPEG, ".png" when unknown).
QString pictureAssetExtension(const QString& fileName, const QByteArray& format);

}  // namespace velnor
