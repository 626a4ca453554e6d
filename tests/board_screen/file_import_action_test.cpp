// The add menu's file import on the real board screen: the image row, the open-file seam, the
// scan of the private copy and the PDF import with the test's page picker.
#include "board_screen/add_menu.h"
#include "board_screen/themed_board_fixture.h"
#include "board_screen/tool_bar.h"
#include "platform/office_converter.h"
#include "support/fake_scanner.h"
#include "support/test_pdf.h"
#include "support/test_pictures.h"

#include <QPainter>

namespace velnor {
namespace {

// Never asked: the test imports no Office file.
class UnusedConverter final : public OfficeConverter {
public:
    // The base class needs a runner and a time limit; this runner starts no process and hands back
    // an empty outcome.
    UnusedConverter()
        : OfficeConverter(
              [](ChildCommand, std::chrono::milliseconds) -> QCoro::Task<ChildOutcome> {
                  // The co_return is what makes the lambda a coroutine, as its Task return type
                  // requires.
                  co_return ChildOutcome{};
              },
              std::chrono::seconds(1)) {}

protected:
    std::optional<ChildCommand> commandFor(const OfficeJob&) override { return std::nullopt; }
};

// Which of `texts` the snack bar draws: the one whose drawing in its label's font, colour and
// direction matches the label's ink best. Light text on a dark bar, so both are inverted.
QString drawnSnack(SnackBarHost& host, const QStringList& texts) {
    auto* label = host.findChild<QLabel*>();
    if (!label) {
        ADD_FAILURE() << "no label";
        return {};
    }
    // Both the inversion and the redrawing below depend on the bar being dark: the candidates are
    // painted on this same colour so that just the glyphs can differ.
    const QColor bar = currentTheme().inverseSurface;
    const auto profile = [](QImage image) {
        image.invertPixels();
        return test::inkProfile(image, 128);
    };
    // Cropped to the label, so the profile has the same size and origin as the candidates drawn
    // below.
    const std::vector<int> shown = profile(test::drawnImage(host).copy(label->geometry()));
    EXPECT_FALSE(shown.empty()) << "the snack bar draws nothing";
    QString best;
    int bestDistance = 0;
    for (const QString& text : texts) {
        QImage image(label->size(), QImage::Format_ARGB32);
        image.fill(bar);
        QPainter painter(&image);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::WindowText));
        // With a right-to-left painter Qt turns AlignLeft into the right side, so one flag serves
        // both languages.
        painter.setLayoutDirection(label->layoutDirection());
        painter.drawText(QRectF(image.rect()), Qt::AlignLeft | Qt::AlignVCenter, text);
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        const int distance = test::profileDistance(shown, profile(image));
        // The first text is taken whatever its distance; later ones must be strictly closer, so a
        // tie keeps the earlier text. An empty list gives an empty string.
        if (best.isEmpty() || distance < bestDistance) {
            best = text;
            bestDistance = distance;
        }
    }
    return best;
}

// Opens the board screen with a fake scanner, an open-file seam that answers `picked_` and a page
// picker that takes the second page. The seams record their calls in the fields below, so a test
// sets `picked_` first, chooses the menu row, waits for the result and then reads the records.
class FileImportActionTest : public ThemedBoardScreenTest {
protected:
    void SetUp() override {
        ThemedBoardScreenTest::SetUp();
        // The hook has to be set before a board is opened; a test that wants a screen without
        // these services empties it first.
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
                // Page indexes count from zero, so this picks the second page of the document.
                co_return QList<int>{1};
            };
        };
    }
    // The screen is left through the stack and pending work settles before the provider is signed
    // out and the base fixture goes, so nothing still running meets half-removed services.
    void TearDown() override {
        if (screen_) {
            stack_->requestBack();
        }
        settle();
        cloud_->activeProvider.setValue(std::nullopt);
        ThemedBoardScreenTest::TearDown();
    }

    // The add menu's rows, in order, and a click on the row `id`.
    QStringList addMenuIds(BoardScreen* screen) {
        // Built from the tool bar's actions, not from the open menu, so the order can be read
        // without a click.
        QStringList ids;
        for (const AddMenuEntry& entry :
             addMenuEntries(screen->boardView()->toolBar()->actions())) {
            ids << entry.id;
        }
        return ids;
    }
    // The asserts in here end this helper and not the calling test, which goes on with the failure
    // recorded.
    void choose(BoardScreen* screen, const QString& id) {
        auto* add = qobject_cast<AddButton*>(screen->boardView()->toolBar()->addPanel()->content());
        ASSERT_NE(add, nullptr);
        add->click();
        ASSERT_NE(add->menu(), nullptr);
        // The menu shows its rows in the order of the entries, so an entry's index is also its
        // row's index.
        const qsizetype row = addMenuIds(screen).indexOf(id);
        ASSERT_GE(row, 0);
        add->menu()->rows().at(row)->click();
    }

    test::FakeScanner scanner_;
    UnusedConverter converter_;
    QTemporaryDir files_;
    // What the open-file seam answers; it stays empty unless the test sets a file.
    std::optional<QUrl> picked_;
    int dialogs_ = 0;
    QString pickerName_;
    // -1 tells a picker that was not asked from a document with no pages.
    int pickerPages_ = -1;
};

TEST_F(FileImportActionTest, TheImageRowBringsThePickedPdfPageOntoTheBoard) {
    // The import needs a signed-in provider, so the client and the active provider are in place
    // before the board opens.
    cloud_->clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    cloud_->activeProvider.setValue(QStringLiteral("google"));
    const QString pdf =
        test::writePagedPdf(files_.filePath(QStringLiteral("Lesson 4.pdf")), 2, QSizeF(200, 300));
    picked_ = QUrl::fromLocalFile(pdf);
    BoardScreen* screen = open(QStringLiteral("b_import"));
    pump();
    // `value(0)` gives an empty string for an empty menu, so the assert fails cleanly instead of
    // reading past the end.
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
    // The label counts pages from one while `pdfPage` counts from zero: index 1 is shown as 2.
    EXPECT_EQ(image->label, QStringLiteral("Lesson 4.pdf - 2"));
    EXPECT_EQ(image->pdfPage, std::optional<int>(1));
    // The whole import is a single undo step.
    EXPECT_EQ(screen->controller().undoDepth(), 1);
}

// Signed out, the image row only asks to sign in, naming the providers this build offers in
// the cloud's order; a build with none (the default, without client ids) says that signing in
// is not available. Read from the drawn snack bar, from its start side in either direction.
TEST_F(FileImportActionTest, SignedOutTheImageRowAsksToSignInWithTheProvidersOffered) {
    const QString google = QStringLiteral("google");
    const QString microsoft = QStringLiteral("microsoft");
    const struct {
        QStringList offered;
        QString arabic;
        QString english;
    } builds[] = {
        {{google},
         QStringLiteral("سجّل الدخول بحساب Google Drive لاستيراد الملفات"),
         QStringLiteral("Sign in with Google Drive to import files")},
        {{microsoft},
         QStringLiteral("سجّل الدخول بحساب OneDrive لاستيراد الملفات"),
         QStringLiteral("Sign in with OneDrive to import files")},
        {{google, microsoft},
         QStringLiteral("سجّل الدخول بحساب Google Drive أو OneDrive لاستيراد الملفات"),
         QStringLiteral("Sign in with Google Drive or OneDrive to import files")},
        {{},
         QStringLiteral("تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا "
                        "الجهاز."),
         QStringLiteral("Signing in is not available in this version; your boards stay saved "
                        "on this device.")},
    };
    // One screen serves all languages and builds. The loop swaps the cloud's clients under it, so
    // the offered providers must be read at the click and not when the board opens.
    BoardScreen* screen = open(QStringLiteral("b_guest"));
    pump();
    for (const Language& language : kLanguages) {
        speak(language);
        const bool arabic = language.direction == Qt::RightToLeft;
        // What the bar could draw: each build's text, and the ask that named Google alone.
        QStringList drawable{arabic ? QStringLiteral("سجّل الدخول بحساب Google لاستيراد الملفات")
                                    : QStringLiteral("Sign in with Google to import files")};
        for (const auto& build : builds) {
            drawable << (arabic ? build.arabic : build.english);
        }
        for (const auto& build : builds) {
            SCOPED_TRACE(std::string(language.code) + " " + build.offered.join(u'+').toStdString());
            const QString expected = arabic ? build.arabic : build.english;
            cloud_->clients.clear();
            for (const QString& id : build.offered) {
                cloud_->clients.insert(id, std::make_shared<test::FakeCloudClient>(id));
            }
            // Without this the previous build's message could still be up, and the wait below
            // would end at once on the old text.
            host_->messages().hideCurrent();
            choose(screen, QStringLiteral("image"));
            test::runUntil([&] { return !snack().isEmpty(); });
            EXPECT_EQ(snack(), expected);
            // The check above reads the message that was handed over, this one the pixels. A wrong
            // text that is close to the right one, such as Google without Drive, has to lose
            // against it.
            EXPECT_EQ(drawnSnack(*host_, drawable), expected);
            // The text starts at the bar's start side: the right in Arabic, the left in English.
            const QImage drawn = test::drawnImage(*host_);
            const QRect ink = test::inkBounds(drawn, currentTheme().inverseSurface);
            const QRect line = host_->findChild<QLabel*>()->geometry();
            // A null rectangle means that no ink was found, and its edges would say nothing.
            ASSERT_FALSE(ink.isNull());
            if (arabic) {
                // Three pixels are left for the space a glyph keeps at its side. The 40 free
                // pixels at the other end show that the text leans to one side and does not just
                // fill the line.
                EXPECT_GE(ink.right(), line.right() - 3);
                EXPECT_GT(ink.left(), line.left() + 40);
            } else {
                EXPECT_LE(ink.left(), line.left() + 3);
                EXPECT_LT(ink.right(), line.right() - 40);
            }
            // Joining an empty list gives an empty name, so the build without providers is called
            // none.
            test::keepPicture(*host_, QStringLiteral("sign-in-snack-%1-%2")
                                          .arg(QString::fromLatin1(language.code),
                                               build.offered.isEmpty() ? QStringLiteral("none")
                                                                       : build.offered.join(u'+')));
        }
    }
    // Over all languages and builds the click stopped at the message and no file dialog was
    // opened.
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
