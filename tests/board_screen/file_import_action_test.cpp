// The add menu's file import on the real board screen: the image row, the open-file seam, the
// scan of the private copy and the PDF import with the test's page picker.
#include "board_screen/add_menu.h"
#include "board_screen/board_screen_fixture.h"
#include "board_screen/tool_bar.h"
#include "platform/office_converter.h"
#include "support/fake_scanner.h"
#include "support/test_pdf.h"

namespace velnor {
namespace {

// Never asked: the test imports no Office file.
class UnusedConverter final : public OfficeConverter {
public:
    UnusedConverter()
        : OfficeConverter(
              [](ChildCommand, std::chrono::milliseconds) -> QCoro::Task<ChildOutcome> {
                  co_return ChildOutcome{};
              },
              std::chrono::seconds(1)) {}

protected:
    std::optional<ChildCommand> commandFor(const OfficeJob&) override { return std::nullopt; }
};

class FileImportActionTest : public BoardScreenTest {
protected:
    void SetUp() override {
        BoardScreenTest::SetUp();
        moreServices_ = [this](BoardScreenServices& services) {
            services.fileScanner = &scanner_;
            services.officeConverter = &converter_;
            services.openFile = [this](QWidget*, QString,
                                       QStringList) -> QCoro::Task<std::optional<QUrl>> {
                ++dialogs_;
                std::optional<QUrl> answer = picked_;
                co_return answer;
            };
            services.pickPdfPages = [this](QWidget*, PdfImportDocument document,
                                           QString name) -> QCoro::Task<std::optional<QList<int>>> {
                pickerName_ = name;
                pickerPages_ = pdfImportPageCount(document);
                co_return QList<int>{1};
            };
        };
    }
    void TearDown() override {
        if (screen_) {
            stack_->requestBack();
        }
        settle();
        cloud_->activeProvider.setValue(std::nullopt);
        BoardScreenTest::TearDown();
    }

    // The add menu's rows, in order, and a click on the row `id`.
    QStringList addMenuIds(BoardScreen* screen) {
        QStringList ids;
        for (const AddMenuEntry& entry :
             addMenuEntries(screen->boardView()->toolBar()->actions())) {
            ids << entry.id;
        }
        return ids;
    }
    void choose(BoardScreen* screen, const QString& id) {
        auto* add = qobject_cast<AddButton*>(screen->boardView()->toolBar()->addPanel()->content());
        ASSERT_NE(add, nullptr);
        add->click();
        ASSERT_NE(add->menu(), nullptr);
        const qsizetype row = addMenuIds(screen).indexOf(id);
        ASSERT_GE(row, 0);
        add->menu()->rows().at(row)->click();
    }

    test::FakeScanner scanner_;
    UnusedConverter converter_;
    QTemporaryDir files_;
    std::optional<QUrl> picked_;
    int dialogs_ = 0;
    QString pickerName_;
    int pickerPages_ = -1;
};

TEST_F(FileImportActionTest, TheImageRowBringsThePickedPdfPageOntoTheBoard) {
    cloud_->clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    cloud_->activeProvider.setValue(QStringLiteral("google"));
    const QString pdf =
        test::writePagedPdf(files_.filePath(QStringLiteral("Lesson 4.pdf")), 2, QSizeF(200, 300));
    picked_ = QUrl::fromLocalFile(pdf);
    BoardScreen* screen = open(QStringLiteral("b_import"));
    pump();
    ASSERT_EQ(addMenuIds(screen).value(0), QStringLiteral("image"));

    choose(screen, QStringLiteral("image"));
    test::runUntil([&] { return !screen->controller().currentPageElements().isEmpty(); });
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(scanner_.scanned.size(), 1);
    EXPECT_EQ(pickerName_, QStringLiteral("Lesson 4.pdf"));
    EXPECT_EQ(pickerPages_, 2);
    const auto& elements = screen->controller().currentPageElements();
    ASSERT_EQ(elements.size(), 1);
    const auto* image = dynamic_cast<const ImageElement*>(elements.first().get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->label, QStringLiteral("Lesson 4.pdf - 2"));
    EXPECT_EQ(image->pdfPage, std::optional<int>(1));
    EXPECT_EQ(screen->controller().undoDepth(), 1);
}

TEST_F(FileImportActionTest, SignedOutTheImageRowOnlyAsksToSignIn) {
    cloud_->clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    BoardScreen* screen = open(QStringLiteral("b_guest"));
    pump();
    choose(screen, QStringLiteral("image"));
    test::runUntil([&] { return !snack().isEmpty(); });
    EXPECT_EQ(snack(), QStringLiteral("سجّل الدخول بحساب Google لاستيراد الملفات"));
    EXPECT_EQ(dialogs_, 0);
}

// The default build has no client ids: nothing to sign in to, so it is not asked for.
TEST_F(FileImportActionTest, WithoutAProviderTheImageRowSaysSigningInIsNotAvailable) {
    BoardScreen* screen = open(QStringLiteral("b_device_only"));
    pump();
    choose(screen, QStringLiteral("image"));
    test::runUntil([&] { return !snack().isEmpty(); });
    EXPECT_EQ(snack(), QStringLiteral("تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة "
                                      "على هذا الجهاز."));
    EXPECT_EQ(dialogs_, 0);
}

TEST_F(FileImportActionTest, WithoutAScannerTheImageRowIsNotOffered) {
    moreServices_ = {};
    BoardScreen* screen = open(QStringLiteral("b_plain"));
    pump();
    EXPECT_FALSE(addMenuIds(screen).contains(QStringLiteral("image")));
}

}  // namespace
}  // namespace velnor
