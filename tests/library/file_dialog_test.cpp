#include "library/file_open_dialog.h"

#include "base/translation.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>

namespace velnor {
namespace {

const QStringList kImportFile{"pdf", "png",  "jpg", "jpeg", "webp", "bmp",
                              "doc", "docx", "ppt", "pptx", "xls",  "xlsx"};
const QStringList kImportBoard{"velnor", "json", "zip"};

QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The dialogs in either language with the application's direction; Arabic, and no Documents
// folder, afterwards.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override { installLanguageScope(); }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
        QDir(documentsFolder()).removeRecursively();
    }

private:
    const QFont font_ = QApplication::font();
    const QPalette palette_ = QApplication::palette();
};

TEST_F(FileDialogTest, StartsInDocumentsAndFallsBackToHomeWithoutMakingAFolder) {
    QDir(documentsFolder()).removeRecursively();
    EXPECT_EQ(fileDialogStartFolder(), QDir::homePath());
    EXPECT_FALSE(QFileInfo::exists(documentsFolder()));
    auto withoutDocuments = makeFileDialog(nullptr, FileDialogMode::open, {}, kImportFile);
    EXPECT_EQ(QDir(withoutDocuments->directory()).absolutePath(), QDir::homePath());

    ASSERT_TRUE(QDir().mkpath(documentsFolder()));
    EXPECT_EQ(fileDialogStartFolder(), documentsFolder());
    EXPECT_EQ(documentsFolder(), QDir::homePath() + QStringLiteral("/Documents"));
    auto open = makeFileDialog(nullptr, FileDialogMode::open, {}, kImportFile);
    EXPECT_EQ(QDir(open->directory()).absolutePath(), documentsFolder());
    auto save = makeFileDialog(nullptr, FileDialogMode::save, {}, {"pdf"}, "Notes.pdf");
    EXPECT_EQ(QDir(save->directory()).absolutePath(), documentsFolder());
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->selectedFiles().value(0), documentsFolder() + QStringLiteral("/Notes.pdf"));
}

TEST_F(FileDialogTest, EachActionOffersTheKindsItAccepts) {
    struct Row {
        const char* action;
        QStringList extensions;
        QStringList english;
        QStringList arabic;
    };
    const Row rows[] = {
        {"a file onto the board: pictures, PDF and Office, all of them first",
         kImportFile,
         {"All accepted types (*.pdf *.png *.jpg *.jpeg *.webp *.bmp *.doc *.docx *.ppt "
          "*.pptx *.xls *.xlsx)",
          "PDF files (*.pdf)", "Images (*.png *.jpg *.jpeg *.webp *.bmp)",
          "Office files (*.doc *.docx *.ppt *.pptx *.xls *.xlsx)"},
         {"كل الأنواع المقبولة (*.pdf *.png *.jpg *.jpeg *.webp *.bmp *.doc *.docx *.ppt "
          "*.pptx *.xls *.xlsx)",
          "ملفات PDF (*.pdf)", "الصور (*.png *.jpg *.jpeg *.webp *.bmp)",
          "ملفات Office (*.doc *.docx *.ppt *.pptx *.xls *.xlsx)"}},
        {"a board package or a backup",
         kImportBoard,
         {"All accepted types (*.velnor *.json *.zip)", "Velnor boards (*.velnor *.json)",
          "Backups (*.zip)"},
         {"كل الأنواع المقبولة (*.velnor *.json *.zip)", "سبورات Velnor (*.velnor *.json)",
          "نسخ احتياطية (*.zip)"}},
        {"saving a board package",
         {"velnor"},
         {"Velnor boards (*.velnor)"},
         {"سبورات Velnor (*.velnor)"}},
        {"saving a backup", {"zip"}, {"Backups (*.zip)"}, {"نسخ احتياطية (*.zip)"}},
        {"exporting a PDF", {"pdf"}, {"PDF files (*.pdf)"}, {"ملفات PDF (*.pdf)"}},
        {"exporting a picture, the extension in capitals",
         {"PNG"},
         {"Images (*.PNG)"},
         {"الصور (*.PNG)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        uiLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(fileDialogFilters(row.extensions), row.english);
        auto dialog = makeFileDialog(nullptr, FileDialogMode::open, {}, row.extensions);
        EXPECT_EQ(dialog->nameFilters(), row.english);
        uiLanguage().setValue(QStringLiteral("ar"));
        EXPECT_EQ(fileDialogFilters(row.extensions), row.arabic);
    }
    // The save dialog takes its kind from the suggested name.
    auto save = makeFileDialog(nullptr, FileDialogMode::save, {}, {"zip"}, "Velnor.zip");
    EXPECT_EQ(save->nameFilters(), QStringList{"نسخ احتياطية (*.zip)"});
    EXPECT_EQ(save->defaultSuffix(), QStringLiteral("zip"));
}

// The shape of `text` drawn as a paragraph of `direction`.
std::vector<int> drawnShape(const QString& text, Qt::LayoutDirection direction) {
    QImage image(320, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(QGuiApplication::font());
    painter.setPen(Qt::black);
    painter.setLayoutDirection(direction);
    painter.drawText(image.rect(), Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    return test::inkProfile(image, 128);
}

TEST_F(FileDialogTest, TheMirroredDialogShowsSizesInTheirOwnOrderInBothLanguages) {
    installAppTheme();
    ASSERT_TRUE(QDir().mkpath(documentsFolder()));
    test::writeFile(documentsFolder() + QStringLiteral("/five.pdf"), "12345");
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        auto dialog = makeFileDialog(nullptr, FileDialogMode::open,
                                     translate(u"اختر ملف PDF أو صورة أو ملف Office"), kImportFile);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->resize(720, 420);
        dialog->show();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(dialog->layoutDirection(), uiTextDirection());
        // The types by name; their patterns only where they read left to right.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_GT(types->count(), 1);
        EXPECT_TRUE(types->itemText(0).startsWith(translate(u"كل الأنواع المقبولة")));
        for (int i = 0; i < types->count(); ++i) {
            EXPECT_EQ(types->itemText(i).contains(u"*."), uiTextDirection() == Qt::LeftToRight)
                << types->itemText(i).toStdString();
        }
        QString size;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    if (view->model()->index(r, 0, root).data().toString() == u"five.pdf") {
                        size = view->model()->index(r, 1, root).data().toString();
                        return !size.isEmpty();
                    }
                }
                return false;
            },
            20000));
        ASSERT_TRUE(size.contains(u'5')) << size.toStdString();
        // The view draws it in its own direction exactly as the size's words read on their
        // own: "5 bytes" with a Latin unit, never "bytes 5".
        QString words = size;
        words.remove(QChar(0x2066)).remove(QChar(0x2067)).remove(QChar(0x2069));
        const Qt::LayoutDirection own = words.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const std::vector<int> read = drawnShape(words, own);
        EXPECT_EQ(test::profileDistance(drawnShape(size, uiTextDirection()), read), 0)
            << size.toStdString();
        if (own != uiTextDirection()) {
            EXPECT_GT(test::profileDistance(drawnShape(words, uiTextDirection()), read), 0)
                << "the bare words would be mirrored";
        }
        test::keepPicture(*dialog, QStringLiteral("file-dialog-%1").arg(language));
    }
}

// Qt's button labels carry a shortcut letter ("اح&فظ"): the button draws the word as one word,
// as a button with the bare word draws it.
QImage drawnButtonLike(const QPushButton& model, const QString& text) {
    QPushButton twin(text);
    twin.setFont(model.font());
    twin.setLayoutDirection(model.layoutDirection());
    twin.setEnabled(model.isEnabled());
    twin.resize(model.size());
    return test::drawnImage(twin);
}

TEST_F(FileDialogTest, DatesSidebarAndButtonsAreDrawnWholeInBothLanguages) {
    installAppTheme();
    ASSERT_TRUE(QDir().mkpath(documentsFolder()));
    test::writeFile(documentsFolder() + QStringLiteral("/five.pdf"), "12345");
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const FileDialogMode mode : {FileDialogMode::open, FileDialogMode::save}) {
            SCOPED_TRACE(std::string(language) +
                         (mode == FileDialogMode::open ? " open" : " save"));
            auto dialog =
                makeFileDialog(nullptr, mode, translate(u"اختر ملف PDF أو صورة أو ملف Office"),
                               {QStringLiteral("pdf")}, QStringLiteral("board.pdf"));
            dialog->setViewMode(QFileDialog::Detail);
            dialog->show();
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitFor(
                [view] { return view->model()->rowCount(view->rootIndex()) > 0; }, 20000));
            QApplication::processEvents();
            // Every detail column is as wide as its widest text, and all of them are in view.
            for (int column = 1; column < view->model()->columnCount(view->rootIndex()); ++column) {
                EXPECT_GE(view->header()->sectionSize(column),
                          static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column))
                    << "column " << column;
            }
            EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
            auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
            ASSERT_NE(sidebar, nullptr);
            EXPECT_GE(sidebar->viewport()->width(), sidebar->sizeHintForColumn(0));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(buttons, nullptr);
            for (QAbstractButton* button : buttons->buttons()) {
                auto* push = qobject_cast<QPushButton*>(button);
                ASSERT_NE(push, nullptr);
                SCOPED_TRACE(push->text().toStdString());
                QString bare = push->text();
                bare.remove(u'&');
                EXPECT_EQ(test::drawnImage(*push), drawnButtonLike(*push, bare));
            }
            test::keepPicture(*dialog, QStringLiteral("file-dialog-whole-%1-%2")
                                           .arg(QString::fromLatin1(language))
                                           .arg(mode == FileDialogMode::open ? "open" : "save"));
        }
    }
}

}  // namespace
}  // namespace velnor
