#include "library/file_open_dialog.h"

#include <QFileDialog>

namespace velnor {

namespace {

QCoro::Task<std::optional<QUrl>> showOpenFileDialog(QWidget* parent, QString title,
                                                    QStringList extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    const QString filter = QStringLiteral("%1 (%2)").arg(title, patterns.join(u' '));
    const QUrl picked = QFileDialog::getOpenFileUrl(parent, title, QUrl(), filter);
    if (picked.isEmpty()) {
        co_return std::nullopt;
    }
    co_return picked;
}

}  // namespace

OpenFileDialog platformOpenFileDialog() {
    return showOpenFileDialog;
}

std::optional<QString> pathFromFileUri(const QUrl& picked) {
    if (picked.scheme() != QLatin1String("file") || !picked.isLocalFile()) {
        return std::nullopt;
    }
    QString path = picked.toLocalFile();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace velnor
