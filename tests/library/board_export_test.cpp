// The export of stored boards to PDF and PNG over real encrypted stores in the test's own
// folder, the real keyring and the real PDF engine; the save dialog is the test's.
#include "library/board_export.h"

#include "base/file_io.h"
#include "model/board_document.h"
#include "model/elements.h"
#include "platform/secure_storage.h"
#include "render/paper.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_store.h"
#include "support/elements.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using test::runSync;

// The tests hand these colours to near() as QRgb, so they read as alpha, red, green, blue: red is
// 0x20 (32), green 0x40 (64) and blue 0xC0 (192). Against white the channels differ by 223, 191
// and 63, well above the largest tolerance used in these tests, 8, so ink and paper can't pass for
// each other.
constexpr Argb kInk = 0xFF2040C0;
constexpr Argb kPaper = 0xFFFFFFFF;

// A filled shape: its bounds are exact, so the page's pixel size is known (content plus a
// 40-unit margin, scale 2).
std::shared_ptr<ShapeElement> block(QRectF r, Argb fill = kInk) {
    auto s = test::shapeAt("s", r);
    s->fill = fill;
    s->stroke = fill;
    // With no outline the ink ends exactly at r, so a width of 460 gives (460 + 2 * 40) * 2 = 1080
    // pixels. An outline with a width could enlarge the page and move the ink's edge off pixel 80,
    // on which the sampled points below depend.
    s->strokeWidth = 0;
    return s;
}

BoardPage pageWith(QRectF r) {
    BoardPage page;
    page.elements = {block(r)};
    return page;
}

// Red, green and blue are compared one by one, and a difference equal to the tolerance still
// passes: with 6, 0x20 and 0x26 are near, 0x20 and 0x27 are not. Alpha is left out, so a
// difference in opacity alone goes unseen.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A test stores a board with store(), sets answer, and calls run(), which returns the message for
// the user. What happened on the way is left in asked and progress, which grow over all runs of
// one test unless it clears them. Members are built from top to bottom and destroyed in reverse,
// so the folders and the cipher must stay above the two stores that depend on them.
class ExportTest : public ::testing::Test {
public:
    // Waits for the cipher while the fixture's members still exist. They are destroyed after
    // TearDown, and work still pending then would outlive the key storage and the folders.
    void TearDown() override { runSync(cipher_.idle()); }

    void store(BoardDocument board, Argb paper = kPaper) {
        // Whatever id the board came with is replaced, because run() exports "b1". A second call
        // in one test therefore stores over the first board, which the dark and white paper rounds
        // rely on.
        board.id = QStringLiteral("b1");
        board.paper = paper;
        runSync(boards_.saveBoard(std::move(board)));
    }
    // The three-page board whose page 2 is empty.
    void storeThreePages() {
        BoardDocument board;
        board.title = QStringLiteral("Three");
        board.elements = {block(QRectF(0, 0, 460, 320))};                   // 1080 x 800 px
        board.pages = {BoardPage{}, pageWith(QRectF(100, 100, 260, 160))};  // 680 x 480 px
        // Page indexes start at 0 with the board's own elements, and pages follows from index 1.
        // Index 2 is thus the 680 x 480 page, and the empty second page is index 1.
        board.page = 2;
        store(std::move(board));
    }

    // The title is passed apart from the stored board, so a test can try odd titles without saving
    // the board again. Without a pageIndex the exporter chooses the page itself. An empty result
    // means that the dialog was cancelled, and a failure to write comes out as an exception.
    QString run(bool pdf, std::optional<int> pageIndex = std::nullopt,
                const QString& title = QStringLiteral("Three")) {
        SaveFileDialog dialog = [this](QWidget*, QString dialogTitle,
                                       QString suggested) -> QCoro::Task<std::optional<QString>> {
            asked << dialogTitle + u'|' + suggested;
            // The coroutine gives back a copy, since co_return may move from its operand and the
            // tests still read *answer after the run to find the exported file.
            std::optional<QString> answer = this->answer;
            co_return answer;
        };
        BoardExportServices services{boards_, assets_, dialog, nullptr,
                                     [this](int done, int total) {
                                         // Each report is kept as text, for example "1/3", so one
                                         // list comparison checks the counts, the total and their
                                         // order together.
                                         progress << QStringLiteral("%1/%2").arg(done).arg(total);
                                     }};
        return runSync(
            exportBoardAsPdfOrImage(services, QStringLiteral("b1"), title, pdf, pageIndex));
    }
    QString target(const QString& name) { return files_.filePath(name); }

    QTemporaryDir data_;
    // The exported files get a folder apart from the encrypted stores in data_, so a listing of it
    // shows just what the export and the test itself put there.
    QTemporaryDir files_;
    // The suffix keeps these keys apart in the real keyring from those of other fixtures, such as
    // the import tests with "-import".
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-export")};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    std::function<QString()> folder_ = [this] { return data_.path(); };
    BoardStore boards_{QStringLiteral("Velnor"), cipher_, folder_};
    AssetStore assets_{QStringLiteral("Velnor"), cipher_, folder_};
    std::optional<QString> answer;
    QStringList asked;
    QStringList progress;
};

TEST(SanitizeFileName, ForbiddenCharactersSpacesAndEmptyTitles) {
    // The rules show in the pairs: outer spaces go, each forbidden character becomes one
    // underscore, and a title with nothing left falls back to the default name. "***" becomes
    // "___" and not the default, since underscores count as a name. In "x\y:z?\"<>|" the five
    // characters after z give five underscores.
    const struct {
        const char16_t* title;
        const char16_t* expected;
    } cases[] = {
        {u"   ", u"Velnor"},
        {u"", u"Velnor"},
        {u"a/b", u"a_b"},
        {u"***", u"___"},
        {u"  x\\y:z?\"<>|  ", u"x_y_z_____"},
        {u"كسور / الصف", u"كسور _ الصف"},
        {u"a/b:c", u"a_b_c"},
        {u"\\*?\"<>|", u"_______"},
        {u"  ملاحظات  ", u"ملاحظات"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeFileName(QString::fromUtf16(c.title)), QString::fromUtf16(c.expected));
    }
    // A null QString is another state than the empty one in the table, and it has to reach the
    // same default.
    EXPECT_EQ(sanitizeFileName(QString()), QStringLiteral("Velnor"));
}

// Names Windows refuses to create, or creates as another name.
TEST(SanitizeFileName, NamesWindowsCannotCreate) {
    const struct {
        const char16_t* title;
        const char16_t* expected;
    } cases[] = {
        // Control characters inside; white space at the ends is trimmed as before.
        {u"line\none", u"line_one"},
        {u"\ttab\tinside\r\n", u"tab_inside"},
        {u"a\u0001b\u001Fc\u007Fd\u0085e", u"a_b_c_d_e"},
        // Device names, in any letter case and with any extension.
        {u"CON", u"CON_"},
        {u"con", u"con_"},
        {u"Prn.txt", u"Prn_.txt"},
        {u"aux.tar.gz", u"aux_.tar.gz"},
        {u"NUL", u"NUL_"},
        {u"COM1", u"COM1_"},
        {u"com9.velnor", u"com9_.velnor"},
        {u"LPT1", u"LPT1_"},
        {u"lpt9", u"lpt9_"},
        {u"COM\u00B9", u"COM\u00B9_"},
        {u"NUL .txt", u"NUL_ .txt"},
        {u"  CON  ", u"CON_"},
        {u"CON.", u"CON_"},
        // Near misses are kept.
        {u"COM0", u"COM0"},
        {u"COM10", u"COM10"},
        {u"LPT", u"LPT"},
        {u"CONSOLE", u"CONSOLE"},
        {u"Icon", u"Icon"},
        {u"my con", u"my con"},
        {u"a.CON", u"a.CON"},
        // Windows drops trailing dots and spaces, so two names would be one file.
        {u"Notes.", u"Notes"},
        {u"Notes . . ", u"Notes"},
        {u"v2.", u"v2"},
        {u"...", u"Velnor"},
        {u". .", u"Velnor"},
        {u".hidden", u".hidden"},
        {u"1.5", u"1.5"},
        // The listed characters still become one underscore each.
        {u"a/b.", u"a_b"},
        {u"?", u"_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeFileName(QString::fromUtf16(c.title)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.title).toStdString();
    }
}

TEST_F(ExportTest, SuggestedNamesAndDialogTitles) {
    storeThreePages();
    const struct {
        const char16_t* title;
        bool pdf;
        const char16_t* expected;
    } cases[] = {
        {u"   ", true, u"تصدير PDF|Velnor.pdf"},
        {u"a/b", false, u"تصدير صورة|a_b.png"},
        {u"***", false, u"تصدير صورة|___.png"},
    };
    for (const auto& c : cases) {
        // The list is emptied for each case, so the comparison below also proves that one export
        // opens the dialog exactly once. No answer is set in this test, so each dialog is a
        // cancel.
        asked.clear();
        EXPECT_EQ(run(c.pdf, std::nullopt, QString::fromUtf16(c.title)), QString())
            << "a cancel tells nothing";
        EXPECT_EQ(asked, QStringList{QString::fromUtf16(c.expected)});
    }
}

TEST_F(ExportTest, APdfHasOnePagePerNonEmptyPageWithTheTitleAndHalfThePixelsInPoints) {
    storeThreePages();
    answer = target(QStringLiteral("out.pdf"));
    EXPECT_EQ(run(true), QStringLiteral("تم تصدير ملف PDF"));
    // Progress counts the board's pages, the empty one included, so it runs to 3 although the PDF
    // gets two pages.
    EXPECT_EQ(progress, (QStringList{"1/3", "2/3", "3/3"}));

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*answer), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Three"));
    // Two pixels make one point: 1080 x 800 pixels are 540 x 400 points, and 680 x 480 are 340 x
    // 240. The second PDF page is board index 2, as the empty index 1 has no page.
    EXPECT_EQ(pdf.pagePointSize(0).toSize(), QSize(540, 400));
    EXPECT_EQ(pdf.pagePointSize(1).toSize(), QSize(340, 240));
    EXPECT_FALSE(QFileInfo::exists(*answer + QStringLiteral(".tmp")));
}

TEST_F(ExportTest, AnOddPixelSizeGivesAPageOfHalfPointsThatThePictureFillsUnstretched) {
    BoardDocument board;
    board.title = QStringLiteral("Odd");
    board.elements = {block(QRectF(0, 0, 460.5, 320.5))};  // 1081 x 801 px
    store(std::move(board));
    answer = target(QStringLiteral("odd.png"));
    ASSERT_EQ(run(false, 0), QStringLiteral("تم تصدير الصورة"));
    const QImage png(*answer, "PNG");
    ASSERT_EQ(png.size(), QSize(1081, 801));

    answer = target(QStringLiteral("odd.pdf"));
    ASSERT_EQ(run(true), QStringLiteral("تم تصدير ملف PDF"));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*answer), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 1);
    // Compared without toSize(), because the half point is what matters: (460.5 + 80) * 2 = 1081
    // pixels are 540.5 points. A page rounded to whole points would have to stretch the picture.
    EXPECT_EQ(pdf.pagePointSize(0), QSizeF(540.5, 400.5));
    // At 144 dpi each picture pixel is one rendered pixel: the ink's right and bottom edges,
    // 80 pixels from the page's, stay where they are in the picture.
    const QImage back = pdf.render(0, png.size()).convertToFormat(QImage::Format_RGB32);
    // The ink ends 80 pixels before the page does, at x = 1001 and y = 721. Each pair takes a
    // point three pixels inside and one three pixels outside that edge: 998 and 1004 across, 718
    // and 724 down.
    for (const QPoint p :
         {QPoint(png.width() - 83, png.height() / 2), QPoint(png.width() - 77, png.height() / 2),
          QPoint(png.width() / 2, png.height() - 83), QPoint(png.width() / 2, png.height() - 77)}) {
        SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
        EXPECT_TRUE(near(back.pixel(p), png.pixel(p), 6))
            << std::hex << back.pixel(p) << " vs " << png.pixel(p);
    }
}

TEST_F(ExportTest, AFileOfTheUsersBesideTheTargetIsLeftAlone) {
    storeThreePages();
    for (bool pdf : {true, false}) {
        SCOPED_TRACE(pdf);
        answer = target(pdf ? QStringLiteral("mine.pdf") : QStringLiteral("mine.png"));
        // This is the name a simple exporter would choose for its temporary file. If the export
        // wrote there, the user's notes would be overwritten or would vanish with the final
        // rename.
        const QString beside = *answer + QStringLiteral(".tmp");
        test::writeFile(beside, "the user's own notes");
        ASSERT_EQ(run(pdf),
                  pdf ? QStringLiteral("تم تصدير ملف PDF") : QStringLiteral("تم تصدير الصورة"));
        EXPECT_EQ(test::readFile(beside), "the user's own notes");
        EXPECT_TRUE(readFileBytes(*answer).startsWith(pdf ? "%PDF" : "\x89PNG"));
    }
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(files_.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"mine.pdf", "mine.pdf.tmp", "mine.png", "mine.png.tmp"}));
}

TEST_F(ExportTest, PdfPagesAreLosslessAndEqualThePngOfEachPage) {
    storeThreePages();
    answer = target(QStringLiteral("out.pdf"));
    ASSERT_EQ(run(true), QStringLiteral("تم تصدير ملف PDF"));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*answer), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);

    // PDF page i comes from board page boardPages[i]: the empty board page 1 was skipped, so PDF
    // page 1 has to be compared with board page 2.
    const int boardPages[] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        answer = target(QStringLiteral("page%1.png").arg(i));
        ASSERT_EQ(run(false, boardPages[i]), QStringLiteral("تم تصدير الصورة"));
        const QImage png(*answer, "PNG");
        ASSERT_FALSE(png.isNull());
        const QImage back = pdf.render(i, png.size()).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(back.size(), png.size());
        // Ink inside, paper at the margin, and paper a few pixels from the ink's edge (where
        // a lossy encoding rings). The shape's edge lies at the 80-pixel margin.
        const QPoint points[] = {{png.width() / 2, png.height() / 2},
                                 {10, 10},
                                 {76, png.height() / 2},
                                 {png.width() / 2, 76},
                                 {84, 84},
                                 {png.width() - 10, png.height() - 10}};
        for (const QPoint& p : points) {
            SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
            EXPECT_TRUE(near(back.pixel(p), png.pixel(p), 6))
                << std::hex << back.pixel(p) << " vs " << png.pixel(p);
        }
        // The comparison above would also pass if both pictures were blank in the same way, so the
        // PNG's centre is checked for the ink and the PDF's margin for the paper itself.
        EXPECT_TRUE(near(png.pixel(png.width() / 2, png.height() / 2), kInk, 2));
        EXPECT_TRUE(near(back.pixel(76, png.height() / 2), kPaper, 1)) << "paper stays paper";
    }
}

// The PDF of an equation on dark paper, read back by the PDF engine: the formula, typeset in
// the default black, is drawn light as dark ink is, and a dark photo keeps its black; on
// white paper the formula stays black.
TEST_F(ExportTest, AnEquationOnDarkPaperIsExportedLightAndAPhotoKeepsItsColours) {
    runSync(assets_.writeAsset(QStringLiteral("eq_1.png"), test::blackBlockPng(true)));
    runSync(assets_.writeAsset(QStringLiteral("photo.png"), test::blackBlockPng(false)));
    // Both rounds store over board "b1" and export to the same formula.pdf, while the two assets
    // are written once and shared.
    for (const Argb paper : {Argb(0xFF263238), kPaper}) {  // "رمادي داكن", white
        SCOPED_TRACE(::testing::Message() << "paper " << std::hex << paper);
        BoardDocument board;
        board.title = QStringLiteral("Formula");
        auto formula =
            test::pictureAt("eq", QRectF(0, 0, 120, 40), 0, false, QStringLiteral("x^2"));
        formula->assetName = QStringLiteral("eq_1.png");
        auto photo = test::pictureAt("photo", QRectF(160, 0, 120, 40));
        photo->assetName = QStringLiteral("photo.png");
        board.elements = {formula, photo};
        store(std::move(board), paper);
        answer = target(QStringLiteral("formula.pdf"));
        ASSERT_EQ(run(true, std::nullopt, QStringLiteral("Formula")),
                  QStringLiteral("تم تصدير ملف PDF"));
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(*answer), QPdfDocument::Error::None);
        ASSERT_EQ(pdf.pageCount(), 1);
        // Content of 280 x 40 units with its 40-unit margin, at 2 px a unit.
        const QImage back = pdf.render(0, QSize(720, 240)).convertToFormat(QImage::Format_RGB32);
        // Turns board units into pixels of the rendered page by adding the margin and doubling:
        // (60, 20), the formula's centre, is pixel (200, 120), and (220, 20), the photo's centre,
        // is pixel (520, 120).
        const auto at = [&back](double x, double y) {
            return back.pixel(int((x + 40) * 2), int((y + 40) * 2));
        };
        const QRgb black = 0xFF000000;
        EXPECT_TRUE(near(at(60, 20), isDarkColor(paper) ? 0xFFFFFFFF : black, 8))
            << std::hex << at(60, 20);
        EXPECT_TRUE(near(at(4, 4), paper, 4)) << "the paper around the formula";
        EXPECT_TRUE(near(at(220, 20), black, 8)) << "the photo's black";
        EXPECT_TRUE(near(at(164, 4), black, 8));
        pdf.close();
    }
}

TEST_F(ExportTest, PngUsesTheGivenPageElseTheStoredCurrentPage) {
    storeThreePages();  // stored current page: 2
    const struct {
        std::optional<int> page;
        QSize expected;
    } cases[] = {{std::nullopt, QSize(680, 480)}, {0, QSize(1080, 800)}, {2, QSize(680, 480)}};
    for (const auto& c : cases) {
        answer = target(QStringLiteral("page.png"));
        ASSERT_EQ(run(false, c.page), QStringLiteral("تم تصدير الصورة"));
        EXPECT_EQ(QImage(*answer, "PNG").size(), c.expected);
    }
    // The stored page 2 is empty.
    answer = target(QStringLiteral("empty.png"));
    // Emptied because the exports above did open the dialog; only then does an empty list show
    // that the empty page was refused before any question.
    asked.clear();
    EXPECT_EQ(run(false, 1), QStringLiteral("السبورة فارغة ولا يوجد ما يُصدَّر"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*answer));
}

TEST_F(ExportTest, EmptyAndMissingBoardsOpenNoDialog) {
    // A path is ready although no dialog should open. If one did, the export could go on and write
    // x.pdf, and the last check would notice.
    answer = target(QStringLiteral("x.pdf"));
    EXPECT_EQ(run(true), QStringLiteral("السبورة غير موجودة على الجهاز"));
    BoardDocument empty;
    empty.pages = {BoardPage{}, BoardPage{}};
    store(empty);
    EXPECT_EQ(run(true), QStringLiteral("السبورة فارغة ولا يوجد ما يُصدَّر"));
    EXPECT_EQ(run(false), QStringLiteral("السبورة فارغة ولا يوجد ما يُصدَّر"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*answer));
}

TEST_F(ExportTest, AnExistingFileIsReplacedAndAMissingFolderFailsLeavingNothing) {
    storeThreePages();
    answer = target(QStringLiteral("old.pdf"));
    test::writeFile(*answer, QByteArray("old content that is not a PDF"));
    ASSERT_EQ(run(true), QStringLiteral("تم تصدير ملف PDF"));
    EXPECT_TRUE(readFileBytes(*answer).startsWith("%PDF"));

    answer = target(QStringLiteral("no/such/folder/out.png"));
    // A folder that does not exist is reported by an exception, not by a returned message, and the
    // checks below make sure that neither the target nor a temporary file was created.
    EXPECT_THROW(run(false), FileError);
    EXPECT_FALSE(QFileInfo::exists(*answer));
    EXPECT_FALSE(QFileInfo::exists(*answer + QStringLiteral(".tmp")));
}

}  // namespace
}  // namespace velnor
