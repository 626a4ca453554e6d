#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace velnor {

// The file-open dialog as imports use it: a title and the extensions offered (without the
// dot); gives the picked item's address, or nothing when the user picked nothing. A seam, so
// tests answer in the dialog's place. `parent` may be null. UI thread.
using OpenFileDialog = std::function<QCoro::Task<std::optional<QUrl>>(
    QWidget* parent, QString title, QStringList extensions)>;

// The platform's dialog (QFileDialog::getOpenFileUrl).
OpenFileDialog platformOpenFileDialog();

// The picked item's local path when its address has the scheme "file"; else nothing.
std::optional<QString> pathFromFileUri(const QUrl& picked);

}  // namespace velnor
