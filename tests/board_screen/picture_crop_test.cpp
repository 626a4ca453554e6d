// Cropping a picture and baking its rotation: the board view's crop overlay over a real
// controller, real codecs and a real AssetStore holding a PDF made with QPdfWriter, offscreen.
#include "base/error_sink.h"
#include "base/life_token.h"
#include "base/translation.h"
#include "board_screen/board_view.h"
#include "board_screen/image_crop_geometry.h"
#include "board_screen/image_crop_overlay.h"
#include "board_screen/picture_crop_actions.h"
#include "editor/board_canvas.h"
#include "editor/board_picture_edits.h"
#include "editor/board_pictures.h"
#include "editor/picture_regions.h"
#include "model/elements.h"
#include "platform/pdf_document_cache.h"
#include "platform/secure_storage.h"
#include "render/geometry.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/captured_errors.h"
#include "support/editor_fixture.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/work_left.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace velnor {
namespace {

using test::runSync;
using test::runUntil;

// Returns an empty array if Qt can't write the format, which addPicture would take as a picture
// with no bytes.
QByteArray encodedAs(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The left half red, the right half blue.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is complete and no longer being
    // painted when it is returned.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// A one-page PDF of `size` points, the left half red and the rest unpainted.
QByteArray pdfBytes(const QString& path, QSizeF size) {
    {
        // The inner scope ends painter and writer, in that order, before the file is read. The PDF
        // is completed only when painting ends, so reading earlier would give a partial document.
        QPdfWriter writer(path);
        // At 72 dots per inch one painter unit is one point, so the rectangle below can use the
        // page size as it stands.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(size, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, size.width() / 2, size.height()), Qt::red);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

bool isJpeg(const QByteArray& bytes) {
    // A JPEG stream begins with the two bytes FF D8. The tests use this to tell which format a
    // result was written in, whatever its asset name says.
    return bytes.startsWith("\xFF\xD8");
}

// Builds a rectangle from its four edges, the form in which crop fractions are easiest to read.
// QRectF stores a width and height, so right and bottom come back through an addition and may
// differ in the last digits.
QRectF ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Compares edges, not sizes, so a shifted rectangle of the right size fails too. The default
// tolerance absorbs rounding from converting between screen pixels and fractions.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.right(), expected.right(), tolerance);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), tolerance);
}

// Pointer events the canvas below the overlay receives.
struct EventCounter : QObject {
    int pointerEvents = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TabletPress:
            case QEvent::Wheel:
                ++pointerEvents;
                break;
            default:
                break;
        }
        // Returning false passes the event on, so counting does not change what the canvas does.
        return false;
    }
};

// Sets up a BoardView, a snack bar host and an asset store around the fixture's controller.
// Members are destroyed in reverse order: window_ goes with the view and host it owns before
// layout_, preferences_, pen_ and the asset store, whose addresses or callbacks were handed out in
// SetUp. Keep window_ declared after them.
class PictureCrop : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        layout_.setTimelineLayout(false);
        window_.resize(800, 600);
        BoardViewConfig config;
        config.controller = sharedController_;
        config.preferences = &preferences_;
        config.penSettings = &pen_;
        config.layout = &layout_;
        config.timers = &timers_;
        view_ = new BoardView(std::move(config), &window_);
        view_->setGeometry(window_.rect());
        host_ = new SnackBarHost(&window_, timers_);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // The viewport is given the window's size, so scene and screen points agree in an unzoomed
        // view and tests can press at scene coordinates.
        controller_.setViewport(QSizeF(800, 600));
        controller_.setAssetAccess(
            [this](QString name) -> QCoro::Task<std::optional<QString>> {
                // Resolves names through the test's own store, which is how a picture's PDF source
                // is found. The second argument, the writer, is null: new pictures here stay in
                // the controller's cache.
                co_return assets_.assetPathIfExists(name);
            },
            nullptr);
        view_->canvas()->installEventFilter(&canvasEvents_);
    }
    void TearDown() override {
        // The document cache is shared beyond this test and goes by path, so the files opened here
        // are closed before the temporary folder is removed.
        for (const QString& path : pdfPaths_) {
            pdfDocumentCache().close(path);
        }
        uiLanguage().setValue(QStringLiteral("ar"));
    }

    ImageElement& addPicture(const QString& id, QRectF box, const QString& asset,
                             const QByteArray& bytes, double rotation = 0,
                             std::optional<QString> pdf = {}) {
        // A picture with a PDF source points at page 0 of it; without one, asset and page are both
        // unset. The stated pixel size is 400 x 200 whatever the bytes really hold.
        auto element = std::make_shared<ImageElement>(
            id, box.x(), box.y(), box.width(), box.height(), asset, QStringLiteral("label ") + id,
            400, 200, false, rotation, pdf, pdf ? std::optional<int>(0) : std::nullopt);
        // Appended straight to the page, with no undo step, so an undo in a test takes back only
        // the edit under test.
        controller_.currentPageElements().append(element);
        if (!bytes.isEmpty()) {
            try {
                // Decodes and caches the bytes. Empty bytes skip this, leaving an element whose
                // asset is unknown to the cache.
                runSync(controller_.cacheImageAsset(asset, bytes));
            } catch (const std::exception&) {
                controller_.touchAsset(asset, bytes);  // undecodable on purpose
            }
        }
        // Crop and rotation act on the selected element, so each new picture becomes the only
        // selection. The returned reference is valid only while the page holds the element;
        // clearing the page ends it.
        controller_.selectOnlyElement(id);
        return *element;
    }
    // A PDF of `size` points stored as the asset `name`.
    void storePdf(const QString& name, QSizeF size = {400, 200}) {
        const QByteArray bytes = pdfBytes(dir_.filePath(QStringLiteral("made.pdf")), size);
        runSync(assets_.writeAsset(name, bytes));
        // The path is remembered for TearDown. Dereferencing the result relies on the write just
        // above having succeeded.
        pdfPaths_.append(*assets_.assetPathIfExists(name));
    }
    const ImageElement* picture(const QString& id) const {
        // Looks the element up afresh each time, because a bake, a crop or an undo can put another
        // object with the same id on the page. Gives null for an unknown id or for an element that
        // is not a picture.
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == id) {
                return dynamic_cast<const ImageElement*>(e.get());
            }
        }
        return nullptr;
    }
    QByteArray bytesOf(const QString& id) const {
        // The picture must be on the page, as the result of picture() is used unchecked. An asset
        // that isn't cached gives empty bytes, and pictureOf() then a null image.
        return controller_.pictures().cache().assetBytes.value(picture(id)->assetName);
    }
    QImage pictureOf(const QString& id) const { return QImage::fromData(bytesOf(id)); }

    ModalOverlay* shownDialog() {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            // A closed overlay can remain a child of the window until it is deleted, so only a
            // visible one counts.
            if (overlay->isVisible()) {
                return overlay;
            }
        }
        return nullptr;
    }
    QStringList dialogTexts() {
        QStringList texts;
        if (ModalOverlay* dialog = shownDialog()) {
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                texts.append(label->text());
            }
        }
        return texts;
    }
    // Waits for the continue question and presses the button `text`.
    void answer(const QString& text) {
        // The question is raised by a coroutine and may not be on screen yet when the caller gets
        // here, so the event loop runs until it is.
        runUntil([this] { return shownDialog() != nullptr; });
        for (QPushButton* button : shownDialog()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                button->click();
                // Leaves at once, since the click may close the dialog whose buttons are being
                // walked.
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void clearSnacks() {
        // Messages are queued, and hiding one can bring up the next, hence the loop.
        while (host_->messages().current()) {
            host_->messages().hideCurrent();
        }
    }
    QString snack() {
        const auto& current = host_->messages().current();
        // An empty string stands for no message, which is what tests compare with when an action
        // should stay silent.
        return current ? *current : QString();
    }

    // Mouse input through the window, as the window system routes it to the widget on top.
    void press(QPointF at) {
        QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, at.toPoint());
    }
    void moveTo(QPointF at) { QTest::mouseMove(window_.windowHandle(), at.toPoint()); }
    void release(QPointF at) {
        QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, at.toPoint());
    }
    void drag(QPointF from, QPointF to) {
        press(from);
        // One move takes the pointer straight to the end, so limits are tested against a large
        // jump instead of many small steps.
        moveTo(to);
        release(to);
    }
    // Null while no crop is open.
    ImageCropOverlay* overlay() const { return view_->cropOverlay(); }

    QTemporaryDir dir_;
    // Declaration order is construction order here: the cipher is built on these secrets, and the
    // asset store on the cipher and the folder above. The suffix keeps this suite's entries apart
    // from others under the test service.
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-crop")};
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    AssetStore assets_{QStringLiteral("Velnor"), cipher_, [this] { return dir_.path(); }};
    QStringList pdfPaths_;
    PenSettings pen_;
    PreferencesStore preferences_;
    PanelLayoutStore layout_{
        JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_crop_test.json"))};
    QWidget window_;
    BoardView* view_ = nullptr;
    SnackBarHost* host_ = nullptr;
    EventCounter canvasEvents_;
};

// Messages and buttons are matched by their exact text, so these follow the Arabic in which all
// but one of the tests run.
const QString kFailed = QStringLiteral("تعذّر إكمال العملية");
const QString kCancel = QStringLiteral("إلغاء");
const QString kContinue = QStringLiteral("متابعة");

// ---- baking a rotation ----

TEST_F(PictureCrop, AQuarterTurnBecomesAnUprightPictureOfTheTurnedBoxAtTheSameCentre) {
    addPicture(QStringLiteral("p"), {100, 100, 400, 200}, QStringLiteral("a.png"),
               encodedAs(halves(400, 200), "PNG"), 90);
    const QString oldAsset = picture(QStringLiteral("p"))->assetName;
    ASSERT_TRUE(runSync(controller_.pictureEdits().bakeImageRotation()));
    const ImageElement* baked = picture(QStringLiteral("p"));
    // The box is centred on (300, 200). A quarter turn swaps 400 x 200 to 200 x 400 around that
    // point, giving left 300 - 100 = 200 and top 200 - 200 = 0.
    expectRect(elementRect(*baked), {200, 0, 200, 400}, 1e-9);
    EXPECT_EQ(baked->rotation, 0);
    EXPECT_EQ(baked->label, QStringLiteral("label p"));
    const QImage image = pictureOf(QStringLiteral("p"));
    ASSERT_EQ(image.size(), QSize(200, 400));
    // Turned clockwise: the red left half is on top now (the opaque result is a JPEG).
    const QColor top = image.pixelColor(100, 50), bottom = image.pixelColor(100, 350);
    // The limits are loose because JPEG changes solid colours slightly.
    EXPECT_GT(top.red(), 240);
    EXPECT_LT(top.blue(), 20);
    EXPECT_GT(bottom.blue(), 240);
    EXPECT_LT(bottom.red(), 20);
    EXPECT_FALSE(controller_.busy().value());

    // A single undo must bring back angle, box and asset together, so the bake has to be one step
    // in the history.
    controller_.undo();
    const ImageElement* back = picture(QStringLiteral("p"));
    EXPECT_EQ(back->rotation, 90);
    EXPECT_EQ(back->assetName, oldAsset);
    expectRect(elementRect(*back), {100, 100, 400, 200});
}

TEST_F(PictureCrop, AtFortyFiveDegreesTheCornersAreClearForPngAndWhiteForJpegAndPdf) {
    storePdf(QStringLiteral("pdf_1.pdf"));
    const struct {
        const char* name;
        QString asset;
        QByteArray bytes;
        std::optional<QString> pdf;
        bool clear;
    } cases[] = {
        {"PNG", QStringLiteral("a.png"), encodedAs(halves(400, 200), "PNG"), {}, true},
        {"JPEG", QStringLiteral("a.jpg"), encodedAs(halves(400, 200), "JPG"), {}, false},
        {"PDF page", QStringLiteral("pdf_1_1.png"), encodedAs(halves(400, 200), "PNG"),
         QStringLiteral("pdf_1.pdf"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty page, so the id "p" stays unique.
        controller_.currentPageElements().clear();
        addPicture(QStringLiteral("p"), {0, 0, 400, 200}, c.asset, c.bytes, 45, c.pdf);
        ASSERT_TRUE(runSync(controller_.pictureEdits().bakeImageRotation()));
        const ImageElement* baked = picture(QStringLiteral("p"));
        // The upright box around a turned picture is w·cos + h·sin wide. With both factors 1/√2
        // that is (400 + 200)/√2, about 424.26.
        EXPECT_NEAR(baked->width, 600 / std::sqrt(2.0), 1e-6) << "the turned box";
        EXPECT_FALSE(baked->pdfAsset);
        // Clear corners need an alpha channel, so that result must not be a JPEG; the cases on
        // white must be one.
        EXPECT_EQ(isJpeg(bytesOf(QStringLiteral("p"))), !c.clear);
        const QImage image = pictureOf(QStringLiteral("p"));
        // Pixel (2, 2) lies in the triangle that the turned picture does not cover.
        const QColor corner = image.pixelColor(2, 2);
        if (c.clear) {
            EXPECT_EQ(corner.alpha(), 0);
        } else {
            EXPECT_GT(corner.red(), 245);
            EXPECT_GT(corner.green(), 245);
            EXPECT_GT(corner.blue(), 245);
        }
        const QColor centre = image.pixelColor(image.width() / 2 - 20, image.height() / 2);
        EXPECT_EQ(centre.alpha(), 255) << "the picture itself";
    }
}

TEST_F(PictureCrop, ABakeThatWouldPassSixThousandPixelsIsScaledToExactlyThat) {
    // 40 px over 10 units: the 1° box of 44.90 x 1999.87 units would need 180 x 7999 px. A
    // slim picture keeps the work small under a sanitizer.
    addPicture(QStringLiteral("p"), {0, 0, 10, 2000}, QStringLiteral("big.png"),
               encodedAs(halves(40, 8000), "PNG"), 1);
    ASSERT_TRUE(runSync(controller_.pictureEdits().bakeImageRotation()));
    const QImage image = pictureOf(QStringLiteral("p"));
    // Height is the longer side and must meet the limit exactly, not merely stay under it.
    EXPECT_EQ(std::max(image.width(), image.height()), 6000);
    EXPECT_EQ(image.height(), 6000);
    // At 1° the box is 10·cos + 2000·sin = 44.9033 wide and 2000·cos + 10·sin = 1999.87 high.
    // Scaled to a height of 6000 the width is about 134.7, so one pixel either way allows for
    // rounding.
    EXPECT_NEAR(image.width(), 6000 * 44.9033 / 1999.87, 1);
}

TEST_F(PictureCrop, WholeTurnsOpenTheCropAtOnceWithoutANewPicture) {
    for (const double turn : {360.0, 720.0, 0.0}) {
        SCOPED_TRACE(turn);
        // Closes the crop left open by the previous angle; otherwise the check for an open crop
        // could pass on the old one.
        controller_.pictureEdits().cancelImageCrop();
        controller_.currentPageElements().clear();
        addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
                   encodedAs(halves(300, 200), "PNG"), turn);
        // Taken after the picture was added, so that any asset touched later must come from the
        // rotation.
        const QSet<QString> touched = controller_.touchedAssets();
        runSync(applyImageRotation(view_, sharedController_));
        EXPECT_EQ(controller_.paint().croppingElementId, QStringLiteral("p"));
        EXPECT_EQ(picture(QStringLiteral("p"))->assetName, QStringLiteral("a.png"));
        EXPECT_EQ(controller_.touchedAssets(), touched);
        ASSERT_NE(overlay(), nullptr);
        EXPECT_TRUE(view_->cropSlot()->isVisible());
    }
}

TEST_F(PictureCrop, APdfSourceAsksBeforeTurningAndCancelEndsWithoutAMessage) {
    storePdf(QStringLiteral("pdf_2.pdf"));
    addPicture(QStringLiteral("p"), {100, 100, 400, 200}, QStringLiteral("pdf_2_1.png"),
               encodedAs(halves(400, 200), "PNG"), 30, QStringLiteral("pdf_2.pdf"));
    // The coroutine runs up to the question and waits there. The task has to be kept until the
    // answer is given and runSync has finished it.
    QCoro::Task<> asking = applyImageRotation(view_, sharedController_);
    runUntil([this] { return shownDialog() != nullptr; });
    EXPECT_TRUE(dialogTexts().contains(
        QStringLiteral("سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد التدوير. متابعة؟")));
    answer(kCancel);
    runSync(std::move(asking));
    EXPECT_EQ(picture(QStringLiteral("p"))->rotation, 30);
    EXPECT_TRUE(picture(QStringLiteral("p"))->pdfAsset);
    EXPECT_FALSE(controller_.paint().croppingElementId);
    // Declining is an answer, not a failure, so it must not produce the failure message.
    EXPECT_EQ(snack(), QString());

    // Continue bakes the page, which then opens for cropping without its PDF source.
    QCoro::Task<> going = applyImageRotation(view_, sharedController_);
    answer(kContinue);
    runSync(std::move(going));
    EXPECT_EQ(picture(QStringLiteral("p"))->rotation, 0);
    EXPECT_FALSE(picture(QStringLiteral("p"))->pdfAsset);
    // One call does both: it bakes the turn and then opens the crop on the new picture.
    EXPECT_EQ(controller_.paint().croppingElementId, QStringLiteral("p"));
}

// Received boards may carry pictures of no size (non-finite sizes are stored as 0).
TEST_F(PictureCrop, APictureWithoutAPositiveFiniteSizeOrPixelsIsNotBaked) {
    // A NaN side is false in every comparison, so a test such as height <= 0 alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row has one defect. The first three pair a bad size with good bytes, the last two a
    // good size with bytes that give no image.
    const struct {
        const char* name;
        QRectF box;
        QByteArray bytes;
    } cases[] = {
        {"width 0", {0, 0, 0, 200}, encodedAs(halves(40, 20), "PNG")},
        {"height 0", {0, 0, 400, 0}, encodedAs(halves(40, 20), "PNG")},
        {"NaN height", {0, 0, 400, nan}, encodedAs(halves(40, 20), "PNG")},
        {"no pixels in the bytes", {0, 0, 400, 200}, QByteArray("no picture")},
        {"no bytes at all", {0, 0, 400, 200}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.currentPageElements().clear();
        clearSnacks();
        const QString asset = QStringLiteral("a%1.png").arg(n++);  // never cached before
        // Thirty degrees makes a bake necessary; with a whole turn the crop would open without
        // looking at the pixels.
        addPicture(QStringLiteral("p"), c.box, asset, c.bytes, 30);
        runSync(applyImageRotation(view_, sharedController_));
        EXPECT_EQ(picture(QStringLiteral("p"))->rotation, 30);
        EXPECT_EQ(picture(QStringLiteral("p"))->assetName, asset);
        EXPECT_FALSE(controller_.paint().croppingElementId) << "no overlay";
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_EQ(snack(), kFailed);
        // Every way out has to clear the busy flag, refusals included.
        EXPECT_FALSE(controller_.busy().value());
    }
}

// ---- the overlay's drags ----

TEST_F(PictureCrop, DragsStopAtThePictureAndShortOfTheOppositeSides) {
    // E = (100, 100)..(400, 300) on screen: 300 x 200, so minW = 36 and minH = 36.
    struct Step {
        QPointF from, to;
    };
    // The expected fractions come from the 36 px minimum. Dragging the top-left corner to (700,
    // 700) stops left at 400 - 36 = 364 and top at 300 - 36 = 264, which is 264/300 and 164/200 of
    // the picture. From the other corner, right and bottom stop at 136, giving 36/300 and 36/200.
    const struct {
        const char* name;
        QList<Step> steps;
        QRectF crop;
    } cases[] = {
        {"a corner dragged far outside", {{{100, 100}, {-400, -300}}}, ltrb(0, 0, 1, 1)},
        {"a corner across the opposite one",
         {{{100, 100}, {700, 700}}},
         ltrb(264.0 / 300, 164.0 / 200, 1, 1)},
        {"the right middle inwards", {{{400, 200}, {300, 200}}}, ltrb(0, 0, 200.0 / 300, 1)},
        {"a bottom corner across the top-left one",
         {{{400, 300}, {2, 2}}},
         ltrb(0, 0, 36.0 / 300, 36.0 / 200)},
        {"the inside moved, never leaving the picture",
         {{{400, 300}, {250, 200}}, {{150, 140}, {900, 900}}},
         ltrb(0.5, 0.5, 1, 1)},
        {"the inside moved up and left",
         {{{400, 300}, {250, 200}}, {{150, 140}, {-50, -50}}},
         ltrb(0, 0, 0.5, 0.5)},
        {"a press outside every handle", {{{50, 50}, {300, 300}}}, ltrb(0, 0, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's crop before its picture is removed, so that each case starts
        // with the full rectangle.
        controller_.pictureEdits().cancelImageCrop();
        controller_.currentPageElements().clear();
        addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
                   encodedAs(halves(300, 200), "PNG"));
        controller_.pictureEdits().beginImageCrop();
        ASSERT_NE(overlay(), nullptr);
        // The counter is reset after setup, so only the drags below are judged.
        canvasEvents_.pointerEvents = 0;
        for (const Step& step : c.steps) {
            // In the two-step cases the first drag shrinks the crop to (100, 100)..(250, 200). The
            // second presses at (150, 140), about 47 px from the nearest handle, so it takes hold
            // of the inside and moves the whole crop with its size kept.
            drag(step.from, step.to);
        }
        expectRect(overlay()->crop(), c.crop);
        EXPECT_EQ(canvasEvents_.pointerEvents, 0) << "the canvas gets nothing";
        // The drag must end with the release even where the press hit no handle or the pointer
        // ended far outside.
        EXPECT_FALSE(overlay()->dragging());
    }
}

TEST_F(PictureCrop, OnePointerDragsAtATimeWhateverItIs) {
    addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
               encodedAs(halves(300, 200), "PNG"));
    controller_.pictureEdits().beginImageCrop();
    ASSERT_NE(overlay(), nullptr);
    canvasEvents_.pointerEvents = 0;
    QPointingDevice* screen = QTest::createTouchDevice();
    // The first finger drags the bottom-right corner; the second, on the top-left, is ignored.
    QTest::touchEvent(&window_, screen).press(1, QPoint(400, 300));
    // The second finger lands exactly on a handle while the first is held, so only the rule of one
    // pointer keeps it from taking over.
    QTest::touchEvent(&window_, screen).stationary(1).press(2, QPoint(100, 100));
    QTest::touchEvent(&window_, screen).move(1, QPoint(340, 260)).move(2, QPoint(200, 200));
    QTest::touchEvent(&window_, screen).release(1, QPoint(340, 260)).release(2, QPoint(200, 200));
    // The first finger ends at (340, 260): 240 of 300 px across and 160 of 200 down. Had the
    // second one counted, left and top would have moved as well.
    expectRect(overlay()->crop(), ltrb(0, 0, 240.0 / 300, 160.0 / 200));
    EXPECT_FALSE(overlay()->dragging());
    EXPECT_EQ(canvasEvents_.pointerEvents, 0);

    // The pen drags the top-left corner.
    const QPointingDevice pen(
        QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const auto tablet = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QTabletEvent event(type, &pen, at, overlay()->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {},
                           Qt::LeftButton, buttons);
        QApplication::sendEvent(overlay(), &event);
        // Qt may follow an unaccepted tablet event with a mouse event made from it, which would
        // act as another pointer.
        EXPECT_TRUE(event.isAccepted());
    };
    tablet(QEvent::TabletPress, {100, 100}, Qt::LeftButton);
    tablet(QEvent::TabletMove, {130, 120}, Qt::LeftButton);
    tablet(QEvent::TabletRelease, {130, 120}, Qt::NoButton);
    // From (100, 100) to (130, 120) is 30 of 300 px and 20 of 200, so both edges move to 0.1.
    // Right and bottom keep what the finger set.
    expectRect(overlay()->crop(), ltrb(0.1, 0.1, 240.0 / 300, 160.0 / 200));
}

// The zoom bar stays usable over the overlay: a zoom mid-drag moves the picture on screen, and
// the drag's start no longer matches it (the clamp's bounds could even cross).
TEST_F(PictureCrop, AZoomDuringADragEndsTheDrag) {
    addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
               encodedAs(halves(300, 200), "PNG"));
    controller_.pictureEdits().beginImageCrop();
    ASSERT_NE(overlay(), nullptr);
    press({100, 100});
    moveTo({160, 140});
    const QRectF before = overlay()->crop();
    // 60 of 300 px and 40 of 200 px give 0.2 on both sides.
    expectRect(before, ltrb(0.2, 0.2, 1, 1));
    controller_.setView(QPointF(-500, -400), 3);  // E is now (-200, -100)..(700, 500)
    EXPECT_FALSE(overlay()->dragging());
    // The button is still down, yet this move must have no effect because the zoom ended the drag.
    moveTo({-300, -300});
    expectRect(overlay()->crop(), before);
    // Balances the press, so the new drag below starts with no button held.
    release({-300, -300});
    // A new drag works in the new view.
    expectRect(elementScreenRect(controller_), QRectF(-200, -100, 900, 600));
    // In the new view the corner goes to (610 + 200)/900 = 0.9 and (440 + 100)/600 = 0.9. Left and
    // top stay at 0.2, so the crop itself outlived the zoom.
    drag({700, 500}, {610, 440});
    expectRect(overlay()->crop(), ltrb(0.2, 0.2, 0.9, 0.9));

    // The lower bound wins when the range is inverted, instead of undefined behaviour.
    EXPECT_EQ(clampLowerFirst(5, 10, 2), 10);
    // The value is below a valid range, so the lower bound is returned; the next line has a value
    // inside the range, which comes back unchanged.
    EXPECT_EQ(clampLowerFirst(-5, 0, 2), 0);
    EXPECT_EQ(clampLowerFirst(1, 0, 2), 1);
    const QRectF e(0, 0, 100, 100);
    // A start rectangle left of and above E: E.left > R - minW.
    const QRectF inverted = draggedCropRect(e, QRectF(-300, -300, 50, 50),
                                            CropDrag{true, true, false, false, false}, {0, 0});
    // The start rectangle ends at -250, so the highest left edge that still leaves a minimum width
    // is negative, below the picture's own left edge at 0. The lower bound wins and the result
    // stays on the picture.
    EXPECT_EQ(inverted.left(), 0);
    EXPECT_EQ(inverted.top(), 0);
}

TEST_F(PictureCrop, TheHandleNearestWithinReachWinsAndTiesGoToTheLaterOne) {
    const QRectF c(100, 100, 40, 40);  // the handles are 20 apart
    // Reach includes 34 px and excludes 35. At (110, 100) the top-left corner and the top middle
    // are both 10 px away, and the later one, the top middle, is chosen, so only the top edge
    // moves. At (142, 121) the right middle is about 2 px off and the bottom-right corner about
    // 21.
    const struct {
        const char* name;
        QPointF at;
        std::optional<CropDrag> expected;
    } cases[] = {
        {"on the top-left corner", {100, 100}, CropDrag{true, true, false, false, false}},
        {"34 px from it", {66, 100}, CropDrag{true, true, false, false, false}},
        {"35 px from every handle", {100, 65}, std::nullopt},
        {"between top-left and top middle", {110, 100}, CropDrag{false, true, false, false, false}},
        {"nearer the right middle", {142, 121}, CropDrag{false, false, true, false, false}},
        {"inside, beyond reach", {0, 0}, std::nullopt},
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.name);
        const std::optional<CropDrag> drag = cropDragAt(c, c2.at);
        // Must hold before the fields are compared, as `expected` is dereferenced once a drag was
        // found.
        ASSERT_EQ(drag.has_value(), c2.expected.has_value());
        if (drag) {
            EXPECT_EQ(drag->left, c2.expected->left);
            EXPECT_EQ(drag->top, c2.expected->top);
            EXPECT_EQ(drag->right, c2.expected->right);
            EXPECT_EQ(drag->bottom, c2.expected->bottom);
            EXPECT_FALSE(drag->moveAll);
        }
    }
    // In the 40 px rectangle above even the centre is just 20 px from a handle. Here the centre is
    // 200 px from the nearest, so the press moves the whole crop.
    const QRectF big(0, 0, 400, 400);
    EXPECT_TRUE(cropDragAt(big, {200, 200})->moveAll);
}

// ---- the action bar ----

TEST_F(PictureCrop, TheActionBarGoesUnderAboveOrNearTheBottom) {
    // With room below, the bar starts 12 px under the crop: 300 + 12 = 312. A crop that ends at
    // the view's bottom gets it 62 px above its top, 300 - 62 = 238. If neither side has room it
    // sits 70 px above the bottom, 600 - 70 = 530.
    const struct {
        const char* name;
        QRectF crop;
        double top;
    } cases[] = {
        {"room below", {100, 100, 300, 200}, 312},
        {"reaching the bottom", {100, 300, 300, 300}, 238},
        {"filling the view", {0, 0, 800, 600}, 530},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cropBarTop(c.crop, 600), c.top);
    }
    // The overlay places it so, centred.
    addPicture(QStringLiteral("p"), {100, 300, 300, 300}, QStringLiteral("a.png"),
               encodedAs(halves(300, 300), "PNG"));
    controller_.pictureEdits().beginImageCrop();
    // Without zoom or offset the crop on screen equals the picture's box, which matches the second
    // row above.
    controller_.setView(QPointF(0, 0), 1);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->actionBar()->y(), 238);
    // 400 is the middle of the 800 px view. The crop's own centre is at 250, so the bar is centred
    // on the view and not on the crop.
    EXPECT_NEAR(overlay()->actionBar()->geometry().center().x(), 400, 1);
}

TEST_F(PictureCrop, InEnglishTheBarHasEnglishTextsAndAScreenshotIsKept) {
    addPicture(QStringLiteral("p"), {150, 120, 500, 300}, QStringLiteral("a.png"),
               encodedAs(halves(500, 300), "PNG"));
    controller_.pictureEdits().beginImageCrop();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->doneButton()->text(), QStringLiteral("تم"));
    // Switched while the overlay is open, so its buttons must take the new texts in place and the
    // bar must be sized and centred again.
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(overlay()->doneButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(overlay()->cancelButton()->text(), QStringLiteral("Cancel"));
    const QRect bar = overlay()->actionBar()->geometry();
    // Checks that the bar grew with the new texts: both buttons at their preferred width and 8 px
    // besides.
    EXPECT_GE(bar.width(), overlay()->doneButton()->sizeHint().width() +
                               overlay()->cancelButton()->sizeHint().width() + 8);
    EXPECT_NEAR(bar.center().x(), 400, 1);
    EXPECT_EQ(bar.y(), 120 + 300 + 12);
    drag({650, 420}, {560, 360});

    const QImage shot = window_.grab().toImage();
    // (50, 50) is outside the picture, where the dimming must darken the white paper. (300, 200)
    // is inside the crop and in the red half, which runs from 150 to 400.
    EXPECT_LT(shot.pixelColor(50, 50).red(), 130) << "white paper dimmed outside";
    EXPECT_GT(shot.pixelColor(300, 200).red(), 200) << "the red half inside, not dimmed";
    const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                               ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                               : QString::fromStdString(testing::TempDir());
    // The folder may not exist yet when it comes from the environment. Without that variable the
    // picture goes to the test framework's temporary folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("image_crop_overlay.png"));
    ASSERT_TRUE(shot.save(path));
    RecordProperty("screenshot", path.toStdString());
    std::cout << "crop overlay: " << path.toStdString() << "\n";
}

// ---- done and the result ----

TEST_F(PictureCrop, DoneWithoutAChangeRecordsNothingAndCloses) {
    addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
               encodedAs(halves(300, 200), "PNG"));
    controller_.pictureEdits().beginImageCrop();
    ASSERT_NE(overlay(), nullptr);
    const int steps = controller_.undoDepth();
    overlay()->doneButton()->click();
    // Done runs as a coroutine, so the end of the crop is waited for instead of being expected
    // right after the click.
    runUntil([this] { return !controller_.paint().croppingElementId; });
    EXPECT_EQ(controller_.undoDepth(), steps);
    EXPECT_EQ(picture(QStringLiteral("p"))->assetName, QStringLiteral("a.png"));
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(view_->cropSlot()->isVisible());
    EXPECT_EQ(snack(), QString());

    // Cancel closes too, with nothing recorded.
    controller_.pictureEdits().beginImageCrop();
    ASSERT_NE(overlay(), nullptr);
    // The crop is changed first, so that Cancel has something to drop.
    drag({400, 300}, {300, 250});
    overlay()->cancelButton()->click();
    // Checked without waiting: Cancel has to close the crop within the click.
    EXPECT_FALSE(controller_.paint().croppingElementId);
    EXPECT_EQ(controller_.undoDepth(), steps);
    controller_.pictureEdits().beginImageCrop();
    expectRect(overlay()->crop(), ltrb(0, 0, 1, 1));  // a fresh overlay each opening
}

TEST_F(PictureCrop, ACropThinnerThanTwoPercentGivesTheMessageAndLeavesThePicture) {
    addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
               encodedAs(halves(300, 200), "PNG"));
    // One crop is too narrow (0.019), one too low (0.01). In the third a NaN edge makes the width
    // NaN, which no comparison with the 2 % limit finds too small, so it has to be refused on its
    // own account.
    for (const QRectF crop : {ltrb(0.5, 0, 0.519, 1), ltrb(0, 0.3, 1, 0.31),
                              ltrb(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1)}) {
        clearSnacks();
        controller_.pictureEdits().beginImageCrop();
        runSync(applyImageCrop(view_, sharedController_, crop));
        EXPECT_EQ(snack(), kFailed);
        EXPECT_EQ(picture(QStringLiteral("p"))->assetName, QStringLiteral("a.png"));
        // A refused crop closes the overlay as well, which is why each round opens it again.
        EXPECT_FALSE(controller_.paint().croppingElementId);
    }
}

TEST_F(PictureCrop, ACropKeepsTheIdAndLabelTakesTheKeptBoxAndUndoesInOneStep) {
    const struct {
        const char* name;
        QString asset;
        QByteArray bytes;
        bool jpeg;
    } cases[] = {
        {"PNG", QStringLiteral("a.png"), encodedAs(halves(600, 400), "PNG"), true},
        {"JPEG", QStringLiteral("a.jpg"), encodedAs(halves(600, 400), "JPG"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.currentPageElements().clear();
        addPicture(QStringLiteral("p"), {100, 100, 300, 200}, c.asset, c.bytes);
        controller_.pictureEdits().beginImageCrop();
        // The right half, less 30 px at its top: (0.5, 0.15)..(1, 1).
        drag({100, 200}, {250, 200});
        // After the first drag the crop starts at x = 250, so its top-left corner is now at (250,
        // 100). Pulling that down by 30 of 200 px sets top to 0.15 and leaves left at 0.5.
        drag({250, 100}, {250, 130});
        expectRect(overlay()->crop(), ltrb(0.5, 0.15, 1, 1));
        std::vector<bool> busy;
        QObject::connect(&controller_.busy(), &Notifier::changed, &window_,
                         [&] { busy.push_back(controller_.busy().value()); });
        overlay()->doneButton()->click();
        // Waits for both changes of the flag, on and off again. The second one marks the end of
        // the work.
        runUntil([&] { return busy.size() == 2; });
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
        const ImageElement* cropped = picture(QStringLiteral("p"));
        EXPECT_EQ(cropped->label, QStringLiteral("label p"));
        // Half of 300 and 0.15 of 200 are cut off: left 100 + 150 = 250, top 100 + 30 = 130,
        // leaving 150 x 170. The source has two pixels per unit, so the new picture is 300 x 340.
        expectRect(elementRect(*cropped), {250, 130, 150, 170});
        EXPECT_EQ(isJpeg(bytesOf(QStringLiteral("p"))), c.jpeg);
        const QImage image = pictureOf(QStringLiteral("p"));
        EXPECT_EQ(image.size(), QSize(300, 340));
        EXPECT_LT(image.pixelColor(150, 170).red(), 30) << "only the blue half";
        EXPECT_EQ(snack(), QString());
        controller_.undo();
        EXPECT_EQ(picture(QStringLiteral("p"))->assetName, c.asset);
        expectRect(elementRect(*picture(QStringLiteral("p"))), {100, 100, 300, 200});
        // The lambda refers to this round's `busy` vector, which ends with the loop body. Left
        // connected, it would write to a dead vector in the next round.
        controller_.busy().disconnect(&window_);
    }
}

TEST_F(PictureCrop, APdfPageAsksBeforeCroppingAndIsCutFromThePdfOnWhite) {
    storePdf(QStringLiteral("pdf_3.pdf"));
    // The stored page picture is all green: what comes out is rendered from the PDF.
    QImage green(400, 200, QImage::Format_RGB32);
    // Green appears nowhere in the PDF, so any of it in the result would show that the stored
    // picture was used as the source.
    green.fill(Qt::green);
    addPicture(QStringLiteral("p"), {100, 100, 400, 200}, QStringLiteral("pdf_3_1.png"),
               encodedAs(green, "PNG"), 0, QStringLiteral("pdf_3.pdf"));
    controller_.pictureEdits().beginImageCrop();
    drag({100, 100}, {200, 150});  // (0.25, 0.25)..(1, 1)
    // The pointer is kept to prove later that declining leaves this very overlay open, not a new
    // one with the same crop.
    ImageCropOverlay* open = overlay();
    const QRectF chosen = open->crop();
    expectRect(chosen, ltrb(0.25, 0.25, 1, 1));
    open->doneButton()->click();
    runUntil([this] { return shownDialog() != nullptr; });
    EXPECT_TRUE(dialogTexts().contains(
        QStringLiteral("سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد القص. متابعة؟")));
    answer(kCancel);
    // The dialog must be off screen before Done is clicked again; otherwise the next answer()
    // could press a button of the old one.
    runUntil([this] { return shownDialog() == nullptr; });
    EXPECT_EQ(overlay(), open) << "the overlay stays";
    expectRect(overlay()->crop(), chosen);
    EXPECT_EQ(controller_.paint().croppingElementId, QStringLiteral("p"));
    EXPECT_TRUE(picture(QStringLiteral("p"))->pdfAsset);

    open->doneButton()->click();
    answer(kContinue);
    // Losing the PDF source marks the moment when the cropped picture has replaced the old one.
    runUntil([this] { return !picture(QStringLiteral("p"))->pdfAsset; });
    const ImageElement* cropped = picture(QStringLiteral("p"));
    EXPECT_FALSE(cropped->pdfPage);
    // A quarter is cut from the left and top: 100 + 100 = 200 and 100 + 50 = 150, with 300 x 150
    // left.
    expectRect(elementRect(*cropped), {200, 150, 300, 150});
    ASSERT_TRUE(isJpeg(bytesOf(QStringLiteral("p"))));
    const QImage image = pictureOf(QStringLiteral("p"));
    // 0.75 x 400 pt and 0.75 x 200 pt at 200 / 72 px a point.
    EXPECT_EQ(image.size(), QSize(833, 417));
    // The crop begins at 100 pt and the red ends at 200 pt, so about the first 278 of 833 pixels
    // are red. Column 100 is in them and column 700 well past.
    EXPECT_GT(image.pixelColor(100, 200).red(), 240) << "the red quarter";
    EXPECT_LT(image.pixelColor(100, 200).green(), 30);
    const QColor paper = image.pixelColor(700, 200);
    EXPECT_GT(std::min({paper.red(), paper.green(), paper.blue()}), 245) << "white paper";
    controller_.undo();
    EXPECT_EQ(picture(QStringLiteral("p"))->pdfAsset, QStringLiteral("pdf_3.pdf"));
}

TEST_F(PictureCrop, BusyIsClearedAfterAFailedRenderAndTheMessageShows) {
    addPicture(QStringLiteral("p"), {100, 100, 300, 200}, QStringLiteral("a.png"),
               QByteArray("not a picture"));
    controller_.pictureEdits().beginImageCrop();
    std::vector<bool> busy;
    QObject::connect(&controller_.busy(), &Notifier::changed, &window_,
                     [&] { busy.push_back(controller_.busy().value()); });
    runSync(applyImageCrop(view_, sharedController_, ltrb(0.1, 0.1, 0.9, 0.9)));
    // The flag must be seen to go on and then off. Checking just its final value would also pass
    // if it had never been set.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(snack(), kFailed);
    EXPECT_EQ(picture(QStringLiteral("p"))->assetName, QStringLiteral("a.png"));
    EXPECT_FALSE(controller_.paint().croppingElementId);
}

// A board's services owned apart from it, as the program's outlive each board screen.
struct OwnedServices {
    test::ManualClock clock;
    test::ManualTimerSource timers{clock};
    EditorSettings settings;
    // Declared last and so destroyed first: the watch handed to the board ends before the clock,
    // timers and settings go. The clock in turn comes before the timers that are built on it.
    LifeToken life;
};

// The render on a held worker when the board is closed or its services' owner goes: the
// picture stays, no asset is written, no crop opens and no message shows.
TEST_F(PictureCrop, ACropOrTurnComingBackAfterTheBoardOrItsServicesEndedTouchesNothing) {
    // Crop and turn are each tried with both endings, since the two actions have their own code
    // after the render returns.
    const struct {
        const char* name;
        bool turn;
        bool servicesFirst;
    } rows[] = {
        {"a crop, the board disposed", false, false},
        {"a crop, the services' owner gone", false, true},
        {"a turn, the board disposed", true, false},
        {"a turn, the services' owner gone", true, true},
    };
    const QByteArray bytes = encodedAs(halves(400, 200), "PNG");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Held by pointer so that a row can destroy the services while the board lives on.
        auto services = std::make_unique<OwnedServices>();
        // Held as a final save would hold it.
        auto board = std::make_shared<BoardController>(EditorEnvironment{
            services->clock, services->timers, services->settings, services->life.watch()});
        int written = 0;
        // The writer only counts, so any asset written after the end shows up. No reader is given,
        // because the bytes are cached below.
        board->setAssetAccess(nullptr, [&written](QString, QByteArray) -> QCoro::Task<> {
            ++written;
            co_return;
        });
        const auto element = std::make_shared<ImageElement>(
            QStringLiteral("p"), 100, 100, 300, 200, QStringLiteral("a.png"),
            QStringLiteral("label"), 400, 200, false, row.turn ? 30 : 0, std::nullopt,
            std::nullopt);
        board->currentPageElements().append(element);
        runSync(board->cacheImageAsset(QStringLiteral("a.png"), bytes));
        board->selectOnlyElement(QStringLiteral("p"));
        // A crop needs an open overlay state to apply. A turn would open one itself, and must not
        // do so here.
        if (!row.turn) {
            board->pictureEdits().beginImageCrop();
        }
        const test::CapturedErrors errors;

        // While this object exists the pool's workers are held, so the render can't finish before
        // the board or its services are ended.
        auto workers = std::make_unique<test::HeldWorkers>();
        QCoro::Task<> running = row.turn ? applyImageRotation(view_, board)
                                         : applyImageCrop(view_, board, ltrb(0.1, 0.1, 0.6, 0.9));
        ASSERT_FALSE(running.isReady()) << "the render waits for a worker";
        int notified = 0;
        // Connected after the action has started, so that just notices sent from the ending
        // onwards are counted.
        QObject::connect(board.get(), &Notifier::changed, [&notified] { ++notified; });
        if (row.servicesFirst) {
            services.reset();
        } else {
            board->dispose();
        }
        // Releases the workers; the render now completes and its coroutine resumes in a board that
        // has ended.
        workers.reset();
        runSync(std::move(running));
        // Drains the pool as well, so late work can't slip past the checks or into the next row.
        test::finishPoolWork();

        // Compares the shared pointers: the page must hold the very same element, not an equal
        // replacement.
        EXPECT_EQ(board->currentPageElements().value(0), element);
        EXPECT_EQ(element->assetName, QStringLiteral("a.png"));
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(board->paint().croppingElementId);
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(snack(), QString());
        EXPECT_EQ(errors.messages(), QStringList());
        board.reset();  // its end touches no service that has gone
    }
}

// ---- rendering a region of the source ----

TEST_F(PictureCrop, PdfRegionsRenderAtTwoHundredPixelsAnInchWithinFourThousand) {
    storePdf(QStringLiteral("pdf_a4.pdf"), {595, 842});
    storePdf(QStringLiteral("pdf_wide.pdf"), {2000, 1000});
    const auto render = [this](const QString& pdf, QRectF region) {
        // The element is never put on a page; its box plays no part in the expected sizes, which
        // follow from the PDF page and the region alone.
        const ImageElement element(QStringLiteral("e"), 0, 0, 100, 100, QStringLiteral("x.png"),
                                   QString(), 10, 10, false, 0, pdf, 0);
        return runSync(renderPdfPageRegion(controller_, element, region));
    };
    const auto quarter = render(QStringLiteral("pdf_a4.pdf"), ltrb(0, 0, 0.25, 0.25));
    ASSERT_TRUE(quarter);
    // A quarter of 595 x 842 pt is 148.75 x 210.5 pt. At 200/72 px a point that is 413.2 x 584.7,
    // rounded to 413 x 585.
    EXPECT_EQ(quarter->size(), QSize(413, 585));
    const auto whole = render(QStringLiteral("pdf_wide.pdf"), ltrb(0, 0, 1, 1));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(4000, 2000)) << "5556 x 2778 scaled down";
    const auto sliver = render(QStringLiteral("pdf_a4.pdf"), ltrb(0.5, 0.5, 0.501, 0.501));
    ASSERT_TRUE(sliver);
    // A thousandth of the page would be about 1.7 x 2.3 px, so both sides are raised to the
    // minimum.
    EXPECT_EQ(sliver->size(), QSize(16, 16)) << "each side at least 16";

    // A missing PDF file falls back to the cached picture's bytes.
    runSync(controller_.cacheImageAsset(QStringLiteral("fallback.png"),
                                        encodedAs(halves(200, 100), "PNG")));
    // No asset called "gone.pdf" was stored, so the name can't be resolved to a path.
    const ImageElement orphan(QStringLiteral("o"), 0, 0, 100, 50, QStringLiteral("fallback.png"),
                              QString(), 200, 100, false, 0, QStringLiteral("gone.pdf"), 0);
    const auto fromBytes = runSync(renderPdfPageRegion(controller_, orphan, ltrb(0, 0, 0.5, 1)));
    ASSERT_TRUE(fromBytes);
    // The left half of a 200 x 100 picture is 100 x 100: pixels are taken as they are, without the
    // PDF scale. PNG is lossless, so the red can be compared exactly.
    EXPECT_EQ(fromBytes->size(), QSize(100, 100));
    EXPECT_EQ(fromBytes->pixelColor(50, 50).rgb(), QColor(Qt::red).rgb());
    const auto wholePicture = runSync(renderPdfPageRegion(controller_, orphan, ltrb(0, 0, 1, 1)));
    ASSERT_TRUE(wholePicture);
    EXPECT_EQ(wholePicture->size(), QSize(200, 100));
    const ImageElement nothing(QStringLiteral("n"), 0, 0, 100, 50, QStringLiteral("none.png"),
                               QString(), 200, 100);
    // Neither a PDF nor cached bytes exist for this one, and the answer is an empty result, not an
    // exception.
    EXPECT_FALSE(runSync(renderPdfPageRegion(controller_, nothing, ltrb(0, 0, 1, 1))));
}

}  // namespace
}  // namespace velnor
