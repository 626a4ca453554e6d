#include "library/file_open_dialog.h"

#include "base/translation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <vector>

namespace velnor {

namespace {

struct DialogFileKind {
    const char16_t* name;
    std::array<const char*, 6> extensions;
};

// The kinds of file the program opens and saves, by the extensions each has.
constexpr std::array<DialogFileKind, 5> kDialogFileKinds{{
    {u"الصور", {"png", "jpg", "jpeg", "webp", "bmp"}},
    {u"ملفات PDF", {"pdf"}},
    {u"ملفات Office", {"doc", "docx", "ppt", "pptx", "xls", "xlsx"}},
    {u"سبورات Velnor", {"velnor", "json"}},
    {u"نسخ احتياطية", {"zip"}},
}};

const DialogFileKind* kindOfExtension(const QString& extension) {
    for (const DialogFileKind& kind : kDialogFileKinds) {
        for (const char* known : kind.extensions) {
            if (known && extension.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                return &kind;
            }
        }
    }
    return nullptr;
}

QString patternsOf(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    return patterns.join(u' ');
}

// Qt's own dialog writes sizes and dates as a number and a Latin unit ("5 bytes"), which a
// right-to-left view turns into "bytes 5": each detail keeps its own direction instead.
// The names stay untouched, since the dialog reads the picked name from them.
class DetailsInTheirOwnDirection : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        QVariant value = QIdentityProxyModel::data(index, role);
        if (role != Qt::DisplayRole || index.column() == 0 ||
            value.typeId() != QMetaType::QString) {
            return value;
        }
        // An isolate in the direction of the text's first strong letter, chosen here since
        // Qt's layout does not take the first-strong isolate (U+2068).
        const QString text = value.toString();
        return QString(QChar(text.isRightToLeft() ? 0x2067 : 0x2066) + text + QChar(0x2069));
    }
};

// Qt's own sizes cut the date column and the sidebar's names, in either language: the dialog
// opens larger (within the screen), the details take the width their texts need, the name
// what is left, and the sidebar the width of its longest entry.
void fitDetailsAndSidebar(QFileDialog& dialog) {
    QSize size(820, 520);
    if (const QScreen* screen = dialog.screen()) {
        size = size.boundedTo(screen->availableSize() * 0.9);
    }
    dialog.resize(size);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (sidebar && splitter && splitter->count() == 2) {
        const int sidebarWidth = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 12;
        splitter->setSizes({sidebarWidth, std::max(0, size.width() - sidebarWidth)});
    }
}

QCoro::Task<std::optional<QUrl>> showOpenFileDialog(QWidget* parent, QString title,
                                                    QStringList extensions) {
    const std::unique_ptr<QFileDialog> dialog =
        makeFileDialog(parent, FileDialogMode::open, title, extensions);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedUrls().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedUrls().constFirst();
}

QCoro::Task<std::optional<QString>> showSaveFileDialog(QWidget* parent, QString title,
                                                       QString suggestedName) {
    const QString suffix = QFileInfo(suggestedName).suffix();
    const std::unique_ptr<QFileDialog> dialog =
        makeFileDialog(parent, FileDialogMode::save, title,
                       suffix.isEmpty() ? QStringList() : QStringList{suffix}, suggestedName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedFiles().constFirst();
}

}  // namespace

OpenFileDialog platformOpenFileDialog() {
    return showOpenFileDialog;
}

SaveFileDialog platformSaveFileDialog() {
    return showSaveFileDialog;
}

QString fileDialogStartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

QStringList fileDialogFilters(const QStringList& extensions) {
    std::vector<std::pair<const DialogFileKind*, QStringList>> kinds;
    QStringList others;
    for (const QString& extension : extensions) {
        const DialogFileKind* kind = kindOfExtension(extension);
        if (!kind) {
            others << extension;
            continue;
        }
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [kind](const auto& entry) { return entry.first == kind; });
        if (it == kinds.end()) {
            kinds.emplace_back(kind, QStringList{extension});
        } else {
            it->second << extension;
        }
    }
    QStringList filters;
    if (kinds.size() + (others.isEmpty() ? 0 : 1) > 1) {
        filters << QStringLiteral("%1 (%2)").arg(translate(u"كل الأنواع المقبولة"),
                                                 patternsOf(extensions));
    }
    for (const auto& [kind, ofKind] : kinds) {
        filters << QStringLiteral("%1 (%2)").arg(translate(kind->name), patternsOf(ofKind));
    }
    if (!others.isEmpty()) {
        filters << patternsOf(others);
    }
    return filters;
}

std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, FileDialogMode mode,
                                            const QString& title, const QStringList& extensions,
                                            const QString& suggestedName) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, fileDialogStartFolder());
    const bool open = mode == FileDialogMode::open;
    dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setProxyModel(new DetailsInTheirOwnDirection(dialog.get()));
    fitDetailsAndSidebar(*dialog);
    const QStringList filters = fileDialogFilters(extensions);
    if (!filters.isEmpty()) {
        // Qt reads a filter's patterns only from a ")" at its very end, so they cannot be
        // isolated; in a right-to-left dialog the mirror scrambles them, and the names alone
        // are shown.
        dialog->setOption(QFileDialog::HideNameFilterDetails, uiTextDirection() == Qt::RightToLeft);
        dialog->setNameFilters(filters);
    }
    if (!open) {
        dialog->setDefaultSuffix(QFileInfo(suggestedName).suffix());
        dialog->selectFile(suggestedName);
    }
    return dialog;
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
