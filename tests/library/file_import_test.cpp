// The board's import of pictures, PDF and Office files over real encrypted stores in the
// test's own data folder, the real keyring and a shown view; the dialog, the page picker,
// the converter's program and (but for ClamAV) the scanner are the test's.
#include "library/file_import.h"

#include "library/error_log_capture.h"

#include "support/board_session_rig.h"

#include "base/translation.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "platform/child_process.h"
#include "platform/file_scanner.h"
#include "platform/image_decode.h"
#include "platform/office_converter.h"
#include "platform/secure_storage.h"
#include "render/board_tiles.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_session.h"
#include "store/board_store.h"
#include "support/editor_fixture.h"
#include "support/fake_scanner.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "support/test_pdf.h"
#include "support/test_pictures.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/snack_bar_host.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::FakeScanner;
using test::pngChunk;
using test::runSync;

constexpr std::int64_t kStamp = 1'760'000'000'000'000;

// A PNG of `width` x `height` that holds its header and no pixels: a reader learns its size
// but cannot decode it.
QByteArray headerOnlyPng(quint32 width, quint32 height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", {}) +
           pngChunk("IEND", {});
}

QByteArray jpegBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return bytes;
}

// `jpeg` with an EXIF block, as a camera writes it, telling viewers to show the picture with
// `orientation` (1-8).
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);           // big-endian, first directory at 8
    tiff += QByteArray("\0\x01", 2);                    // one entry:
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, one SHORT
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray(2 + 4, '\0');  // padding, no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// The photo as it was taken: 64 x 32, white, a red square at its top left and a blue one at
// its top right, 16 px squares so the JPEG blocks keep their colours.
constexpr int kPhotoWidth = 64;
constexpr int kPhotoHeight = 32;
QColor photoPixel(int x, int y) {
    if (y < 16 && x < 16) {
        return Qt::red;
    }
    return y < 16 && x >= kPhotoWidth - 16 ? QColor(Qt::blue) : QColor(Qt::white);
}

// Where in the stored pixels a file of `orientation` keeps the photo's pixel (x, y), as the
// EXIF tag defines it: stored row 0 is the photo's top (1, 2), bottom (3, 4), left side (5, 8)
// or right side (6, 7); stored column 0 its left (1, 4), right (2, 3), top (5, 6) or bottom
// (7, 8).
QPoint storedAt(int orientation, int x, int y) {
    const int right = kPhotoWidth - 1 - x, bottom = kPhotoHeight - 1 - y;
    const QPoint at[] = {{x, y}, {right, y}, {right, bottom}, {x, bottom},
                         {y, x}, {y, right}, {bottom, right}, {bottom, x}};
    return at[orientation - 1];
}

// The photo as a camera of `orientation` stores it, tagged so.
QByteArray cameraJpeg(int orientation) {
    const QSize stored =
        orientation <= 4 ? QSize(kPhotoWidth, kPhotoHeight) : QSize(kPhotoHeight, kPhotoWidth);
    QImage image(stored, QImage::Format_RGB32);
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            image.setPixelColor(storedAt(orientation, x, y), photoPixel(x, y));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return withExifOrientation(bytes, quint16(orientation));
}

bool closeTo(QColor seen, QColor wanted) {
    return std::abs(seen.red() - wanted.red()) < 60 &&
           std::abs(seen.green() - wanted.green()) < 60 &&
           std::abs(seen.blue() - wanted.blue()) < 60;
}

// ClamAV's test file, put together here so no scanner quarantines the sources.
QByteArray eicar() {
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR") +
           QByteArray("-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
}

// The conversion without its program: the real temporary folder and clean-up, the output a
// copy of `result` (none: the conversion fails).
class FakeConverter final : public OfficeConverter {
public:
    FakeConverter()
        : OfficeConverter(
              [this](ChildCommand command, std::chrono::milliseconds) -> QCoro::Task<ChildOutcome> {
                  ChildOutcome outcome;
                  outcome.started = true;
                  // Held: runs until stopped, as a long conversion would.
                  while (holdUntilStopped && !(command.stop && command.stop->requested())) {
                      co_await sleepFor(qtTimerSource(), std::chrono::milliseconds(5));
                  }
                  if (command.stop && command.stop->requested()) {
                      outcome.stopped = true;
                  } else {
                      outcome.exitCode = 0;
                  }
                  co_return outcome;
              },
              std::chrono::seconds(1)) {}

    OfficeSuite suite() const override { return suiteShown; }
    bool canStop() const override { return stoppable; }

    QStringList sources;
    QStringList extensions;
    QList<QByteArray> seen;
    QString result;
    std::function<void()> during;
    OfficeSuite suiteShown = OfficeSuite::microsoftOffice;
    bool stoppable = false;
    bool holdUntilStopped = false;

protected:
    std::optional<ChildCommand> commandFor(const OfficeJob& job) override {
        sources << job.source;
        extensions << job.extension;
        seen << test::readFile(job.source);
        if (during) {
            during();
        }
        ChildCommand command;
        command.program = QStringLiteral("office");
        return command;
    }
    void collectOutput(const OfficeJob& job) override {
        if (!result.isEmpty()) {
            QFile::copy(result, job.output);
        }
    }
};

class FileImportTest : public ::testing::Test, public test::BoardSessionRig {
public:
    FileImportTest() : BoardSessionRig("-file-import") {}
    void SetUp() override {
        clock_.setMicros(kStamp);
        BoardSession::Hooks hooks;
        hooks.mayAutoSync = [this] { return signedIn_; };
        openSession(std::move(hooks));
        QObject::connect(&snacks_->messages(), &Notifier::changed, [this] {
            if (const auto& current = snacks_->messages().current()) {
                shownSnacks_ << *current;
            }
        });
    }
    void TearDown() override { closeSession(); }

    FileImportServices services(FileScanner& scanner) { return services(scanner, converter_); }
    FileImportServices services(FileScanner& scanner, OfficeConverter& converter) {
        PdfImportServices pdf{clock_, timers_, {}, {}};
        pdf.pickPages = [this](QWidget*, PdfImportDocument document,
                               QString name) -> QCoro::Task<std::optional<QList<int>>> {
            pickerNames_ << name;
            pickerPages_ = pdfImportPageCount(document);
            if (duringPicker_) {
                duringPicker_();
            }
            std::optional<QList<int>> answer = pages_;
            co_return answer;
        };
        OpenFileDialog dialog = [this](QWidget*, QString title,
                                       QStringList extensions) -> QCoro::Task<std::optional<QUrl>> {
            dialogTitles_ << title;
            dialogExtensions_ = extensions;
            std::optional<QUrl> answer = picked_;
            co_return answer;
        };
        // A build that offers Google Drive to sign in to.
        return FileImportServices{
            scanner, converter, pdf, std::move(dialog), {QStringLiteral("google")}};
    }
    // Picks the file `name` holding `bytes` in the dialog and runs the import.
    QString pickAndRun(const QString& name, const QByteArray& bytes) {
        const QString path = pick(name, bytes);
        run();
        return path;
    }
    QString pick(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        test::writeFile(path, bytes);
        picked_ = QUrl::fromLocalFile(path);
        return path;
    }
    void run() { runWith(scanner_); }
    void runWith(FileScanner& scanner) {
        shownSnacks_.clear();
        snacks_->messages().hideCurrent();
        runSync(pickAndImportFile(view_, session_, services(scanner)));
    }

    // The import's progress text shown over the window now, or nothing.
    std::optional<QString> busyText() const {
        const auto* progress = test::shownInModal<PdfImportProgress>(window_);
        return progress ? std::optional(progress->text()) : std::nullopt;
    }
    QPushButton* busyCancel() const {
        const ModalOverlay* overlay = test::shownModal(window_);
        return overlay ? overlay->findChild<QPushButton*>(QStringLiteral("cancelImport")) : nullptr;
    }

    QString lastSnack() const { return shownSnacks_.isEmpty() ? QString() : shownSnacks_.last(); }
    QStringList assetFiles() {
        return QDir(assets_.assetsDir()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // What imports left in the temporary folder: private copies and conversion folders.
    QStringList leftFolders() const {
        return QDir(temp_.path())
            .entryList({QStringLiteral("velnor-import-*"), QStringLiteral("velnor_office_*")},
                       QDir::Dirs | QDir::Hidden);
    }
    QList<const ImageElement*> pictures() {
        QList<const ImageElement*> found;
        for (const ElementPtr& element : controller_.currentPageElements()) {
            if (const auto* image = dynamic_cast<const ImageElement*>(element.get())) {
                found << image;
            }
        }
        return found;
    }
    QString twoPagePdf(const QString& name) {
        return test::writePagedPdf(scratch_.filePath(name), 2, QSizeF(200, 300),
                                   [](QPainter& painter, int page, QSizeF) {
                                       painter.drawText(QPointF(20, 40), QString::number(page));
                                   });
    }

    QTemporaryDir temp_;
    test::ScopedEnv tmpdir_{"TMPDIR", temp_.path()};
    QTemporaryDir files_;
    QTemporaryDir scratch_;
    QStringList shownSnacks_;

    bool signedIn_ = true;
    FakeScanner scanner_;
    FakeConverter converter_;
    std::optional<QUrl> picked_;
    QStringList dialogTitles_;
    QStringList dialogExtensions_;
    std::optional<QList<int>> pages_ = QList<int>{0};
    std::function<void()> duringPicker_;
    QStringList pickerNames_;
    int pickerPages_ = -1;
};

TEST_F(FileImportTest, SignedOutOnlyTellsToSignInAndACancelOrAnAddressOfAnotherKindEndsSilently) {
    pick(QStringLiteral("a.png"), test::pngBytes(4, 4, Qt::red));
    signedIn_ = false;
    run();
    EXPECT_EQ(shownSnacks_,
              QStringList{QStringLiteral("سجّل الدخول بحساب Google Drive لاستيراد الملفات")});
    EXPECT_TRUE(dialogTitles_.isEmpty()) << "no dialog";
    // A build that offers no provider does not ask for a sign-in it cannot give.
    shownSnacks_.clear();
    FileImportServices deviceOnly = services(scanner_);
    deviceOnly.offeredProviders.clear();
    runSync(pickAndImportFile(view_, session_, std::move(deviceOnly)));
    EXPECT_EQ(shownSnacks_, QStringList{QStringLiteral("تسجيل الدخول غير متاح في هذه النسخة، "
                                                       "وتبقى لوحاتك محفوظة على هذا الجهاز.")});
    EXPECT_TRUE(dialogTitles_.isEmpty()) << "no dialog";

    signedIn_ = true;
    for (const std::optional<QUrl>& answer :
         {std::optional<QUrl>(), std::optional<QUrl>(QUrl(QStringLiteral("https://x.test/a.png"))),
          std::optional<QUrl>(QUrl(QStringLiteral("content://media/1")))}) {
        picked_ = answer;
        run();
        EXPECT_TRUE(shownSnacks_.isEmpty());
    }
    ASSERT_EQ(dialogTitles_.size(), 3);
    EXPECT_EQ(dialogTitles_.first(), QStringLiteral("اختر ملف PDF أو صورة أو ملف Office"));
    EXPECT_EQ(dialogExtensions_, (QStringList{"pdf", "png", "jpg", "jpeg", "webp", "bmp", "doc",
                                              "docx", "ppt", "pptx", "xls", "xlsx"}));
    EXPECT_TRUE(scanner_.scanned.isEmpty());
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, APictureLandsAsItIsUnderASafeAssetNameLabelledWithItsOwnName) {
    const QByteArray png = test::pngBytes(40, 20, Qt::red);
    const QByteArray jpeg = jpegBytes(30, 10);
    // The name's own extension when plain; else the detected format's.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* extension;
        QSize size;
    };
    const Case cases[] = {
        {"Scan.JPG", jpeg, ".jpg", {30, 10}},           {"photo", png, ".png", {40, 20}},
        {"photo.final draft", jpeg, ".jpg", {30, 10}},  {"Bild.jpeg~", png, ".png", {40, 20}},
        {"صورة.ملف", jpeg, ".jpg", {30, 10}},           {"trailing.", png, ".png", {40, 20}},
        {"very.longextension", jpeg, ".jpg", {30, 10}}, {"Holiday.webp.BMP", png, ".bmp", {40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.advanceMicros(1000);
        const QString stamp = QString::number(clock_.nowMicros());
        const int undoBefore = controller_.undoDepth();
        const qsizetype before = pictures().size();
        pickAndRun(QString::fromUtf8(c.name), c.bytes);

        EXPECT_TRUE(shownSnacks_.isEmpty());
        ASSERT_EQ(pictures().size(), before + 1);
        const ImageElement* image = pictures().last();
        EXPECT_EQ(image->assetName, QStringLiteral("img_") + stamp + QLatin1String(c.extension));
        EXPECT_EQ(image->label, QString::fromUtf8(c.name));
        EXPECT_EQ(QSize(image->pixelWidth, image->pixelHeight), c.size);
        EXPECT_EQ(image->pdfAsset, std::nullopt);
        EXPECT_EQ(controller_.undoDepth(), undoBefore + 1) << "one undo step";
        EXPECT_EQ(runSync(assets_.readAsset(image->assetName)), std::optional(c.bytes))
            << "stored as it is";
        EXPECT_TRUE(controller_.previewImages().contains(image->assetName));
    }
    // Each picture was scanned in a private copy, which is gone, under a name of its own.
    ASSERT_EQ(scanner_.scanned.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(QFileInfo(scanner_.scanned.at(0)).fileName(), QStringLiteral("picked.jpg"));
    EXPECT_EQ(QFileInfo(scanner_.scanned.at(1)).fileName(), QStringLiteral("picked"));
    EXPECT_EQ(QFileInfo(scanner_.scanned.at(2)).fileName(), QStringLiteral("picked"));
    for (const QString& scanned : scanner_.scanned) {
        EXPECT_TRUE(scanned.startsWith(temp_.path())) << scanned.toStdString();
    }
    EXPECT_TRUE(leftFolders().isEmpty());
}

// Where a photo's colours should be, as fractions of the picture, and those colours.
struct PhotoSpot {
    double x, y;
    QColor colour;
};
const PhotoSpot kPhotoSpots[] = {{0.125, 0.25, Qt::red},
                                 {0.875, 0.25, Qt::blue},
                                 {0.5, 0.75, Qt::white},
                                 {0.125, 0.75, Qt::white}};

// A camera's photo of every orientation is stored upright, with its upright size, and shows
// upright on the board, in both UI directions.
TEST_F(FileImportTest, APhotoOfEveryOrientationIsStoredAndShownUpright) {
    installLanguageScope();
    PenSettings pen;
    auto canvas = std::make_unique<BoardCanvas>(sharedController_, pen, view_);
    canvas->resize(view_->size());
    canvas->show();
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(language) + " orientation " + std::to_string(orientation));
            const QByteArray taken = cameraJpeg(orientation);
            pickAndRun(QStringLiteral("IMG_0001.JPG"), taken);
            EXPECT_TRUE(shownSnacks_.isEmpty());
            ASSERT_EQ(pictures().size(), 1);
            const ImageElement image = *pictures().first();
            EXPECT_TRUE(image.assetName.endsWith(QLatin1String(".jpg")));
            EXPECT_EQ(QSize(image.pixelWidth, image.pixelHeight), QSize(kPhotoWidth, kPhotoHeight));
            EXPECT_NEAR(image.height * kPhotoWidth, image.width * kPhotoHeight, 1e-6);

            // The stored pixels are upright and tell no decoder to turn them again.
            const std::optional<QByteArray> stored = runSync(assets_.readAsset(image.assetName));
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored == taken, orientation == 1) << "re-encoded only when turned";
            QBuffer buffer;
            buffer.setData(*stored);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(false);
            EXPECT_EQ(reader.format(), QByteArray("jpeg"));
            EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
            const QImage pixels = reader.read();
            ASSERT_EQ(pixels.size(), QSize(kPhotoWidth, kPhotoHeight));
            for (const PhotoSpot& spot : kPhotoSpots) {
                const QPoint at(int(spot.x * kPhotoWidth), int(spot.y * kPhotoHeight));
                EXPECT_TRUE(closeTo(pixels.pixelColor(at), spot.colour))
                    << "stored " << at.x() << "," << at.y() << " "
                    << pixels.pixelColor(at).name().toStdString();
            }

            // And so it shows on the board.
            canvas->grab();
            canvas->tiles().waitForTiles();
            const QImage shown = canvas->grab().toImage();
            const double zoom = controller_.paint().zoom;
            const QPointF pan = controller_.paint().panOffset;
            for (const PhotoSpot& spot : kPhotoSpots) {
                const QPointF board(image.x + spot.x * image.width,
                                    image.y + spot.y * image.height);
                const QPoint at = (board * zoom + pan).toPoint();
                EXPECT_TRUE(closeTo(shown.pixelColor(at), spot.colour))
                    << "shown " << at.x() << "," << at.y() << " "
                    << shown.pixelColor(at).name().toStdString();
            }
            controller_.undo();
            ASSERT_TRUE(pictures().isEmpty());
        }
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(FileImportTest, ThePicturesLimitsAndADamagedPictureGiveTheirMessages) {
    const QString tooLarge = QStringLiteral("تعذر إدراج الصورة: الملف كبير جداً");
    // A sparse file just over the limit: neither copied nor scanned.
    const QString huge = pick(QStringLiteral("huge.png"), {});
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(61 * 1024 * 1024));
    }
    run();
    EXPECT_EQ(shownSnacks_, QStringList{tooLarge});
    EXPECT_TRUE(scanner_.scanned.isEmpty()) << "not copied";

    // At the limit the copy is made and scanned.
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(kPictureImportMaxBytes));
    }
    run();
    EXPECT_NE(lastSnack(), tooLarge);
    EXPECT_EQ(scanner_.scanned.size(), 1);

    pickAndRun(QStringLiteral("tall.png"), headerOnlyPng(12000, 10001));
    EXPECT_EQ(shownSnacks_, QStringList{QStringLiteral("تعذر إدراج الصورة: الصورة كبيرة جداً")});
    pickAndRun(QStringLiteral("limit.png"), headerOnlyPng(12000, 10000));
    ASSERT_EQ(shownSnacks_.size(), 1);
    EXPECT_TRUE(shownSnacks_.first().startsWith(QStringLiteral("تعذر إدراج الصورة: ")));
    EXPECT_NE(shownSnacks_.first(), QStringLiteral("تعذر إدراج الصورة: الصورة كبيرة جداً"))
        << "120,000,000 pixels pass the check; only the pixels that are not there fail";

    // Not a picture, and a header its reader cannot read: the program's words are shown, the
    // reader's own (English) message goes to the log.
    {
        test::ErrorLogCapture log;
        pickAndRun(QStringLiteral("notes.png"), "not a picture at all");
        EXPECT_EQ(shownSnacks_,
                  QStringList{QStringLiteral("تعذر إدراج الصورة: صيغة الصورة غير مدعومة")});
        EXPECT_TRUE(test::isOwnWording(lastSnack())) << lastSnack().toStdString();
        EXPECT_TRUE(log.text().contains(QStringLiteral("Unsupported image format")))
            << log.text().toStdString();
    }
    pickAndRun(QStringLiteral("damaged.png"), "\x89PNG\r\n\x1a\n garbage");
    EXPECT_EQ(shownSnacks_, QStringList{QStringLiteral("تعذر إدراج الصورة: الملف غير صالح")});

    EXPECT_TRUE(pictures().isEmpty());
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, ALargePictureWithinTheLimitsImportsWithItsPreview) {
    // 36 Mpx: a whole decode would pass the reader's 128 MB default.
    const QByteArray jpeg = jpegBytes(6000, 6000);
    pickAndRun(QStringLiteral("large.jpg"), jpeg);
    EXPECT_TRUE(shownSnacks_.isEmpty());
    ASSERT_EQ(pictures().size(), 1);
    const ImageElement* image = pictures().first();
    EXPECT_EQ(image->pixelWidth, 6000);
    ASSERT_TRUE(controller_.previewImages().contains(image->assetName));
    EXPECT_EQ(controller_.previewImages().value(image->assetName).width(), 1400);
}

TEST_F(FileImportTest, PdfAndOfficeFilesGoToTheirImportersByTheirNamesInAnyCase) {
    converter_.result = twoPagePdf(QStringLiteral("office out.pdf"));
    const QByteArray pdf = test::readFile(twoPagePdf(QStringLiteral("source.pdf")));
    pages_ = QList<int>{1, 0};

    pickAndRun(QStringLiteral("Report.PDF"), pdf);
    EXPECT_EQ(pickerNames_, QStringList{QStringLiteral("Report.PDF")});
    EXPECT_TRUE(converter_.sources.isEmpty());
    ASSERT_EQ(pictures().size(), 2);
    EXPECT_EQ(pictures().at(0)->label, QStringLiteral("Report.PDF - 1"));
    EXPECT_EQ(pictures().at(1)->label, QStringLiteral("Report.PDF - 2"));
    const QString pdfAsset = *pictures().at(0)->pdfAsset;
    EXPECT_EQ(runSync(assets_.readAsset(pdfAsset)), std::optional(pdf));

    clock_.advanceMicros(1000);
    pickerNames_.clear();
    pickAndRun(QStringLiteral("Notes.DOCX"), "a word document");
    EXPECT_EQ(shownSnacks_, QStringList{QStringLiteral("جارٍ تحويل الملف إلى PDF")})
        << "the conversion's message, hidden once it is done";
    EXPECT_EQ(snacks_->messages().current(), std::nullopt);
    // The converter sees only the private copy, under a plain name of the program's own.
    ASSERT_EQ(converter_.sources.size(), 1);
    EXPECT_EQ(QFileInfo(converter_.sources.first()).fileName(), QStringLiteral("picked.docx"));
    EXPECT_TRUE(converter_.sources.first().startsWith(temp_.path()));
    EXPECT_EQ(converter_.extensions, QStringList{QStringLiteral("docx")});
    EXPECT_EQ(converter_.seen, QList<QByteArray>{"a word document"});
    EXPECT_EQ(pickerNames_, QStringList{QStringLiteral("converted.pdf")});
    ASSERT_EQ(pictures().size(), 4);
    EXPECT_EQ(pictures().at(2)->label, QStringLiteral("converted.pdf - 1"));
    EXPECT_EQ(pictures().at(3)->label, QStringLiteral("converted.pdf - 2"));
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, TheOfficePathLeavesNoFolderWhateverTheEnd) {
    const QString converted = twoPagePdf(QStringLiteral("office out.pdf"));
    const QString conversionFailed = QStringLiteral(
        "تعذّر تحويل الملف. تأكد من تثبيت Microsoft Office وأن الملف غير مفتوح في برنامج آخر");
    struct Case {
        const char* name;
        QString result;
        std::optional<QList<int>> pages;
        QStringList snacks;
        int placed;
    };
    const Case cases[] = {
        {"converted and placed", converted, QList<int>{0}, {"جارٍ تحويل الملف إلى PDF"}, 1},
        {"picker cancelled", converted, std::nullopt, {"جارٍ تحويل الملف إلى PDF"}, 0},
        {"conversion failed",
         QString(),
         QList<int>{0},
         {"جارٍ تحويل الملف إلى PDF", conversionFailed},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.advanceMicros(1000);
        const qsizetype before = pictures().size();
        converter_.result = c.result;
        pages_ = c.pages;
        pickAndRun(QStringLiteral("sheet.xlsx"), "cells");
        EXPECT_EQ(shownSnacks_, c.snacks);
        EXPECT_EQ(pictures().size(), before + c.placed);
        EXPECT_TRUE(leftFolders().isEmpty());
    }

    // The board view goes while the file converts: the converted file goes too, silently.
    converter_.result = converted;
    pickerNames_.clear();
    converter_.during = [this] { view_->hide(); };
    pickAndRun(QStringLiteral("deck.pptx"), "slides");
    EXPECT_TRUE(pickerNames_.isEmpty());
    EXPECT_TRUE(shownSnacks_.size() <= 1) << "nothing after the conversion's message";
    EXPECT_EQ(converter_.sources.size(), qsizetype(std::size(cases)) + 1);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, TheConversionFailureNamesTheProgramThatConverts) {
    const struct {
        const char* name;
        OfficeSuite suite;
        const char16_t* text;
    } cases[] = {
        {"Office through PowerShell", OfficeSuite::microsoftOffice,
         u"تعذّر تحويل الملف. تأكد من تثبيت Microsoft Office وأن الملف غير مفتوح في برنامج آخر"},
        {"LibreOffice", OfficeSuite::libreOffice,
         u"تعذّر تحويل الملف. تأكد من تثبيت LibreOffice وأن الملف غير مفتوح في برنامج آخر"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        converter_.suiteShown = c.suite;
        pickAndRun(QStringLiteral("notes.docx"), "words");
        EXPECT_EQ(lastSnack(), QString::fromUtf16(c.text));
    }
    EXPECT_EQ(englishTable().value(QString::fromUtf16(cases[1].text)),
              QStringLiteral("Could not convert the file. Make sure LibreOffice is installed and "
                             "the file is not open in another program"))
        << "the English table has it";

    // This system's converter, with its program missing.
    LibreOfficeConverter missing(files_.filePath(QStringLiteral("no/soffice")),
                                 processRunner(qtTimerSource()));
    EXPECT_EQ(systemOfficeConverter(qtTimerSource())->suite(), OfficeSuite::libreOffice);
    pick(QStringLiteral("deck.pptx"), "slides");
    shownSnacks_.clear();
    runSync(pickAndImportFile(view_, session_, services(scanner_, missing)));
    EXPECT_EQ(lastSnack(), QString::fromUtf16(cases[1].text));
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, ASpinnerShowsFromThePickUntilTheNextDialogOrThePicture) {
    converter_.result = twoPagePdf(QStringLiteral("office out.pdf"));
    const QByteArray pdf = test::readFile(twoPagePdf(QStringLiteral("source.pdf")));
    const QString reading = QStringLiteral("جارٍ قراءة الملف");
    const QString converting = QStringLiteral("جارٍ تحويل الملف إلى PDF");
    QStringList seen;
    auto look = [&](const char* when) {
        const std::optional<QString> text = busyText();
        seen << QStringLiteral("%1: %2").arg(QLatin1String(when), text.value_or(u"-"_qs));
        if (text) {
            auto* spinner = test::shownModal(window_)->findChild<CircularProgressIndicator*>();
            EXPECT_TRUE(spinner && spinner->isVisible() && spinner->isAnimating()) << when;
        }
    };
    scanner_.during = [&] { look("scan"); };
    converter_.during = [&] { look("convert"); };
    duringPicker_ = [&] { look("picker"); };

    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        bool stoppable;
        QStringList seen;
        bool cancel;
    } cases[] = {
        {"a picture", "a.png", test::pngBytes(8, 8, Qt::red), false, {"scan: " + reading}, false},
        {"a PDF", "b.pdf", pdf, false, {"scan: " + reading, "picker: -"}, false},
        {"an Office file LibreOffice converts",
         "c.docx",
         "words",
         true,
         {"scan: " + reading, "convert: " + converting, "picker: -"},
         true},
        {"an Office file Office converts",
         "d.xlsx",
         "cells",
         false,
         {"scan: " + reading, "convert: " + converting, "picker: -"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        converter_.stoppable = c.stoppable;
        bool cancelOffered = false;
        converter_.during = [&] {
            look("convert");
            cancelOffered = busyCancel() != nullptr;
        };
        clock_.advanceMicros(1000);
        pickAndRun(c.file, c.bytes);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(cancelOffered, c.cancel);
        EXPECT_EQ(busyText(), std::nullopt) << "gone once the import is over";
    }
    EXPECT_EQ(pictures().size(), 1 + 1 + 1 + 1);
}

TEST_F(FileImportTest, TheConversionsCancelEndsItWithoutAMessageOrAFolder) {
    converter_.result = twoPagePdf(QStringLiteral("office out.pdf"));
    converter_.stoppable = true;
    converter_.holdUntilStopped = true;
    pick(QStringLiteral("long.docx"), "many pages");
    shownSnacks_.clear();
    QCoro::Task<> importing = pickAndImportFile(view_, session_, services(scanner_));
    test::runUntil([this] { return busyCancel() != nullptr; });
    EXPECT_EQ(busyText(), std::optional(QStringLiteral("جارٍ تحويل الملف إلى PDF")));
    EXPECT_EQ(busyCancel()->text(), QStringLiteral("إلغاء"));
    test::keepPicture(window_, u"office-conversion-busy"_qs);
    QTest::mouseClick(busyCancel(), Qt::LeftButton);
    runSync(std::move(importing));
    EXPECT_EQ(shownSnacks_, QStringList{QStringLiteral("جارٍ تحويل الملف إلى PDF")});
    EXPECT_EQ(snacks_->messages().current(), std::nullopt);
    EXPECT_TRUE(pickerNames_.isEmpty());
    EXPECT_TRUE(pictures().isEmpty());
    EXPECT_EQ(busyText(), std::nullopt);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, ABlockedFileReachesNoImporter) {
    const QByteArray pdf = test::readFile(twoPagePdf(QStringLiteral("source.pdf")));
    converter_.result = twoPagePdf(QStringLiteral("office out.pdf"));
    scanner_.verdict = ScanVerdict::Blocked;
    const QString blocked = QStringLiteral("تم حظر الملف لأن برنامج الحماية اكتشف فيه تهديداً");
    const std::pair<const char*, QByteArray> files[] = {
        {"a.png", test::pngBytes(4, 4, Qt::red)}, {"b.pdf", pdf}, {"c.docx", "document"}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        pickAndRun(QString::fromUtf8(name), bytes);
        EXPECT_EQ(shownSnacks_, QStringList{blocked});
    }
    EXPECT_EQ(scanner_.scanned.size(), 3);
    EXPECT_TRUE(pickerNames_.isEmpty());
    EXPECT_TRUE(converter_.sources.isEmpty());
    EXPECT_TRUE(assetFiles().isEmpty());
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, ClamAvBlocksItsTestFileAndLetsAPictureThrough) {
    if (!findProgram(QStringLiteral("clamscan"))) {
        FAIL() << "missing ClamAV: scripts/setup installs clamav";
    }
    // A database of one signature: the MD5 and size of the test file.
    QTemporaryDir database;
    const QByteArray md5 = QCryptographicHash::hash(eicar(), QCryptographicHash::Md5).toHex();
    test::writeFile(database.filePath(QStringLiteral("velnor.hdb")),
                    md5 + ":" + QByteArray::number(eicar().size()) + ":Velnor.Test.Signature\n");
    ClamAvScanner::Settings settings;
    settings.databaseFolder = database.path();
    settings.clamdConfig = database.filePath(QStringLiteral("no clamd.conf"));
    ClamAvScanner clamav(settings, processRunner(qtTimerSource()));

    pick(QStringLiteral("holiday.png"), eicar());
    runWith(clamav);
    EXPECT_EQ(shownSnacks_,
              QStringList{QStringLiteral("تم حظر الملف لأن برنامج الحماية اكتشف فيه تهديداً")});
    EXPECT_TRUE(assetFiles().isEmpty());
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());

    pick(QStringLiteral("clean.png"), test::pngBytes(8, 8, Qt::green));
    runWith(clamav);
    EXPECT_TRUE(shownSnacks_.isEmpty());
    EXPECT_EQ(pictures().size(), 1);
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(FileImportTest, TheBytesScannedAreTheBytesImportedWhateverTheFileBecomes) {
    const QByteArray red = test::pngBytes(10, 10, Qt::red);
    const QString path = pick(QStringLiteral("a.png"), red);
    scanner_.during = [&] { test::writeFile(path, test::pngBytes(50, 5, Qt::blue)); };
    run();
    ASSERT_EQ(pictures().size(), 1);
    EXPECT_EQ(runSync(assets_.readAsset(pictures().first()->assetName)), std::optional(red));
    EXPECT_EQ(scanner_.seen, QList<QByteArray>{red});

    // The PDF is read again after the picker, maybe minutes later: still the scanned copy.
    const QByteArray pdf = test::readFile(twoPagePdf(QStringLiteral("source.pdf")));
    const QString pdfPath = pick(QStringLiteral("b.pdf"), pdf);
    scanner_.during = [&] { test::writeFile(pdfPath, "swapped while scanned"); };
    duringPicker_ = [&] { test::writeFile(pdfPath, "swapped while picking"); };
    clock_.advanceMicros(1000);
    run();
    EXPECT_TRUE(shownSnacks_.isEmpty());
    ASSERT_EQ(pictures().size(), 2);
    EXPECT_EQ(runSync(assets_.readAsset(*pictures().last()->pdfAsset)), std::optional(pdf));
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST(FileTypes, OfficeFilesAreKnownByTheirExtensionInAnyCase) {
    for (const char* office :
         {"a.doc", "a.DOCX", "C:\\x\\deck.ppt", "deck.pptx", "/x/s.XLS", "s.xlsx"}) {
        EXPECT_TRUE(isOfficeFile(QString::fromUtf8(office))) << office;
    }
    for (const char* other : {"a.pdf", "docx", "a.docx.zip", "a.docm", "dir.docx/file", ""}) {
        EXPECT_FALSE(isOfficeFile(QString::fromUtf8(other))) << other;
    }
}

}  // namespace
}  // namespace velnor
