#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace velnor {

// The file-open dialog as imports use it: a title and the extensions offered (without the
// dot); gives the picked item's address, or nothing when the user picked nothing. A seam, so
// tests answer in the dialog's place. `parent` may be null. UI thread.
using OpenFileDialog = std::function<QCoro::Task<std::optional<QUrl>>(
    QWidget* parent, QString title, QStringList extensions)>;

// The save-file dialog: a title and a suggested file name give the chosen local path, or
// nothing. It writes nothing. A seam, so tests answer in the dialog's place. UI thread.
using SaveFileDialog = std::function<QCoro::Task<std::optional<QString>>(
    QWidget* parent, QString title, QString suggestedName)>;

// The platform's dialogs, made by makeFileDialog.
OpenFileDialog platformOpenFileDialog();
SaveFileDialog platformSaveFileDialog();

// Where every file dialog opens: the user's Documents folder, or the home folder when there
// is none. Creates nothing.
QString fileDialogStartFolder();

// The dialog's type filters for files with `extensions` (without the dot), each a translated
// name and its patterns ("الصور (*.png *.jpg)"): one per kind the extensions fall into
// (pictures, PDF files, Office files, boards, backups), in the order the extensions name
// them, after a first one of all of them when there are several kinds.
QStringList fileDialogFilters(const QStringList& extensions);

// The file dialog every open and save goes through: at fileDialogStartFolder (a save with
// `suggestedName` there), offering fileDialogFilters(extensions), with the size, type and
// date columns laid out in their own text's direction, so a mirrored dialog shows "5 bytes"
// and not "bytes 5". Not yet shown; the caller runs it. UI thread.
enum class FileDialogMode { open, save };
std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, FileDialogMode mode,
                                            const QString& title, const QStringList& extensions,
                                            const QString& suggestedName = {});

// The picked item's local path when its address has the scheme "file"; else nothing.
std::optional<QString> pathFromFileUri(const QUrl& picked);

}  // namespace velnor
