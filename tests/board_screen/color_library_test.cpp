/*
 * Checks the colour library on three levels: the fixed palette, the conversion between colours and
 * hex text, and the dialog in which colours are picked, saved and removed. The dialog tests show
 * it in a real window and act through its widgets. Opening it yields a task that becomes ready
 * when the dialog closes: Done gives the chosen colour, and cancelling or dismissing gives none.
 * Preferences live in a temporary directory, so what the store wrote can be read back from disk.
 * Long presses run on a manual clock that moves when a test advances it.
 */
#include "board_screen/color_library.h"
#include "board_screen/color_library_dialog.h"
#include "board_screen/color_spectrum_picker.h"

#include "base/translation.h"
#include "store/app_data_dir.h"
#include "store/preferences_store.h"
#include "ui/continuous_slider.h"
#include "ui/modal_overlay.h"

#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// Ten greys fill 0 to 9, then come five shades of eighteen swatches each, so an index is 10 + 18 ×
// shade + swatch, counted from zero. Blue 500 is shade 2, swatch 5: 10 + 36 + 5 = 51. Blue 700
// lies one shade, or 18 places, further on at 69.
TEST(LibraryPalette, GreysThenEachShadeOfEverySwatch) {
    ASSERT_EQ(libraryPalette.size(), 100u);
    struct Entry {
        int index;
        Argb color;
        const char* name;
    };
    const Entry entries[] = {
        {0, 0xFF000000, "black"},     {9, 0xFFFFFFFF, "white"},
        {10, 0xFFFFCDD2, "red 100"},  {27, 0xFFCFD8DC, "blue grey 100"},
        {28, 0xFFE57373, "red 300"},  {46, 0xFFF44336, "red 500"},
        {51, 0xFF2196F3, "blue 500"}, {69, 0xFF1976D2, "blue 700"},
        {82, 0xFFB71C1C, "red 900"},  {99, 0xFF263238, "blue grey 900"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(libraryPalette[e.index], e.color);
    }
    // The sampled entries would miss a slip elsewhere in the table. A colour that occurred twice
    // would leave the set smaller than 100.
    const QSet<Argb> distinct(libraryPalette.begin(), libraryPalette.end());
    EXPECT_EQ(distinct.size(), 100);
    for (Argb color : libraryPalette) {
        EXPECT_EQ(color >> 24, 0xFFu) << "every palette colour is opaque";
    }
}

// An opaque colour is written with six digits and any other with eight, so writing drops an alpha
// of FF and reading six digits puts it back. Spaces around the text, either letter case and a
// missing # are accepted when reading; seven digits are neither form and give no colour.
TEST(HexColor, WritesAarrggbbAndReadsOnlyWhatIsOne) {
    EXPECT_EQ(formatHexColor(0x80FF0000), u"#80FF0000"_qs);
    EXPECT_EQ(formatHexColor(0x0000000A), u"#0000000A"_qs) << "leading zeros kept";
    EXPECT_EQ(formatHexColor(0xFF1976D2), u"#1976D2"_qs) << "opaque: as people write it";
    EXPECT_EQ(formatHexColor(0xFF00000A), u"#00000A"_qs);
    struct Row {
        const char* text;
        std::optional<Argb> color;
    };
    // The row 0x123456 has exactly eight characters, so counting them is not enough: the x has to
    // be refused as a digit. The same goes for GG000000 after its #.
    const Row rows[] = {
        {"#80ff0000", 0x80FF0000},   {"  80FF0000 ", 0x80FF0000},
        {"#1976d2", 0xFF1976D2},  // six digits are opaque
        {"#00000000", 0x00000000},   {"", std::nullopt},
        {"#", std::nullopt},         {"#12345", std::nullopt},
        {"#1234567", std::nullopt},  {"#123456789", std::nullopt},
        {"#GG000000", std::nullopt}, {"##123456", std::nullopt},
        {"#12 3456", std::nullopt},  {"0x123456", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseHexColor(QString::fromLatin1(row.text)), row.color);
    }
    // The round trip covers both lengths: 0xFFFFFFFF goes out as #FFFFFF and regains its alpha on
    // reading, while the others keep all eight digits.
    for (Argb color : {0u, 0x12345678u, 0xFFFFFFFFu, 0x7F00FF80u}) {
        EXPECT_EQ(parseHexColor(formatHexColor(color)), color);
    }
}

class ColorLibraryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs after the members are built, so LOCALAPPDATA already names the temporary directory
        // when the path is next looked up.
        resetAppDataDirCache();
        uiLanguage().setValue(QStringLiteral("ar"));
        window_.resize(800, 700);
        window_.show();
        // Keyboard focus needs an active window, and some tests type into a focused field.
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        // Delivers the deletions of closed dialogs while the window, the store and the timers are
        // still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetAppDataDirCache();
    }

    void writePreferences(const QByteArray& json) {
        test::writeFile(preferencesFile(), json);
        // The store was built before this file was written, so it has to be told to load it.
        store_.loadPreferences();
    }
    QString preferencesFile() const { return tmp_.path() + u"/Velnor/preferences.json"_qs; }
    QJsonObject storedPreferences() const {
        return QJsonDocument::fromJson(test::readFile(preferencesFile())).object();
    }

    // The dialog's coroutine runs up to its first wait before it returns, so the dialog can be
    // looked up right away. The lookup takes the first match in the window, so a test that opens a
    // second dialog has to deliver the deferred deletion of the first beforehand.
    QCoro::Task<std::optional<Argb>> open(Argb initial) {
        auto task = showColorLibraryDialog(&window_, initial, store_, timers_);
        dialog_ = window_.findChild<ColorLibraryDialog*>();
        return task;
    }
    void showTab(int index) {
        QTabBar* tabs = dialog_->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_EQ(dialog_->pages()->currentIndex(), index);
    }
    // A press at a fraction of the slider's travel, from its left end.
    static void pressSlider(ContinuousSlider* slider, double fraction) {
        // Aims between the pixel positions of the lowest and highest values rather than between
        // the widget's edges, so a fraction of 0.5 falls on the middle of the range whatever
        // margin the handle needs.
        const double left = slider->positionOf(slider->minimum());
        const double right = slider->positionOf(slider->maximum());
        const QPoint at(qRound(left + fraction * (right - left)), slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
    }

    // Taken when the fixture is built, before a test can install the application theme, so that
    // the test can put both back.
    const QFont font_ = QApplication::font();
    const QPalette palette_ = QApplication::palette();
    // The order of these members matters. The environment override reads the temporary directory's
    // path, and the timers take the clock. Destruction runs in reverse, so the window and any
    // dialog left in it go before the store and timers that the dialog was given.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    PreferencesStore store_;
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    QWidget window_;
    ColorLibraryDialog* dialog_ = nullptr;
};

TEST_F(ColorLibraryDialogTest, ATranslucentSpectrumPickComesBackWithItsAlpha) {
    auto task = open(0xFF000000);
    ASSERT_NE(dialog_, nullptr);
    EXPECT_EQ(dialog_->tabBar()->currentIndex(), 0) << "the spectrum shows first";
    ColorSpectrumPicker* picker = dialog_->picker();
    ASSERT_TRUE(picker->isVisible());

    // A third of the 360 degree hue range is 120, pure green, and half of 255 is 127.5, so an
    // alpha near 128 is expected. The checks allow small differences because a press lands on a
    // whole pixel.
    pressSlider(picker->hueSlider(), 1.0 / 3.0);  // green
    pressSlider(picker->alphaSlider(), 0.5);
    QWidget* area = picker->area();
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() - 1, 0));  // full s and v
    const Argb picked = dialog_->selectedColor();
    EXPECT_EQ(picked, picker->color());
    const int alpha = int(picked >> 24);
    EXPECT_NEAR(alpha, 128, 2);
    EXPECT_NEAR(int((picked >> 8) & 0xFF), 255, 1);
    EXPECT_LE(int((picked >> 16) & 0xFF), 3);
    EXPECT_LE(int(picked & 0xFF), 3);
    EXPECT_EQ(picker->hexField()->text(), formatHexColor(picked));
    EXPECT_EQ(picker->hexLabel()->text(), formatHexColor(picked));
    // Red is filled in from the picked colour, since pixel rounding on the hue slider can leave it
    // slightly above zero.
    EXPECT_TRUE(picker->rgbLabel()->text().startsWith(
        QStringLiteral("R %1   G 255").arg((picked >> 16) & 0xFF)));

    QTest::mouseClick(dialog_->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::optional<Argb>(picked));
    EXPECT_TRUE(store_.recentColors().isEmpty()) << "the dialog leaves the recent colours";
}

// Black and grey carry no hue of their own, so the picker has to hold the hue apart from the
// colour. If it worked the hue out again from black it would get 0, and the next click in the full
// corner would give red instead of blue.
TEST_F(ColorLibraryDialogTest, TheSpectrumKeepsItsHueThroughBlackAndGrey) {
    auto task = open(0xFF000000);
    ASSERT_NE(dialog_, nullptr);
    ColorSpectrumPicker* picker = dialog_->picker();
    QWidget* area = picker->area();
    pressSlider(picker->hueSlider(), 2.0 / 3.0);  // blue
    // No saturation and no value, which is black. Neither corner used here is (0, 0), which QTest
    // would take as no position and replace with the widget's centre.
    const QPoint bottomLeft(0, area->height() - 1);
    const QPoint topRight(area->width() - 1, 0);
    QTest::mouseClick(area, Qt::LeftButton, {}, bottomLeft);
    EXPECT_EQ(dialog_->selectedColor(), 0xFF000000u);
    QTest::mouseClick(area, Qt::LeftButton, {}, topRight);
    const Argb blue = dialog_->selectedColor();
    EXPECT_LE(int((blue >> 16) & 0xFF), 3) << "not red: the hue survived black";
    EXPECT_LE(int((blue >> 8) & 0xFF), 3);
    EXPECT_EQ(blue & 0xFF, 0xFFu);
    // A grey typed in keeps the hue of the controls too.
    picker->hexField()->selectAll();
    QTest::keyClicks(picker->hexField(), QStringLiteral("#FF808080"));
    // The typed text has all eight digits, so it applies without Enter. Two thirds of 360 is 240,
    // so this is still the slider's blue although the grey itself has a saturation of 0.
    EXPECT_NEAR(picker->hue(), 240.0, 1.0);
    EXPECT_DOUBLE_EQ(picker->saturation(), 0.0);
    QTest::mouseClick(picker->alphaSlider(), Qt::LeftButton, {},
                      QPoint(qRound(picker->alphaSlider()->positionOf(0.0)), 10));
    EXPECT_EQ(dialog_->selectedColor() & 0xFFFFFFu, 0x808080u) << "only the alpha moved";
    EXPECT_EQ(dialog_->selectedColor() >> 24, 0u);
    closeModal(dialog_);
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

TEST_F(ColorLibraryDialogTest, ATypedHexSetsTheColourAndJunkLeavesIt) {
    auto task = open(0xFF1976D2);
    ASSERT_NE(dialog_, nullptr);
    QLineEdit* field = dialog_->picker()->hexField();
    EXPECT_EQ(field->text(), u"#1976D2"_qs);
    struct Row {
        const char* typed;
        Argb whileTyping;
        Argb finished;  // after Enter
    };
    // The rows build on each other: each starts with the colour the row before it left. Eight
    // digits apply as soon as they are complete, while six wait for Enter because they may be the
    // start of eight. So 445566 leaves 0x80112233 in force until Enter, then gives 0xFF445566 and
    // the field reads #445566. After zz, Enter brings back #80112233.
    const Row rows[] = {
        {"#80112233", 0x80112233, 0x80112233}, {"zz", 0x80112233, 0x80112233},
        {"#1234567", 0x80112233, 0x80112233},  // not even its first six digits
        {"445566", 0x80112233, 0xFF445566},    // the short form applies when finished
        {"#00000000", 0x00000000, 0x00000000}, {"#GG000000", 0x00000000, 0x00000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        field->setFocus();
        // Selecting everything makes the typed text replace the old content instead of being added
        // to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(row.typed));
        EXPECT_EQ(dialog_->selectedColor(), row.whileTyping);
        EXPECT_EQ(field->text(), QString::fromLatin1(row.typed)) << "the typing is not rewritten";
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(dialog_->selectedColor(), row.finished);
        EXPECT_EQ(field->text(), formatHexColor(row.finished))
            << "finishing shows the colour in force";
    }
    // The last valid entry had an alpha of 0, so the slider has followed the text field.
    EXPECT_DOUBLE_EQ(dialog_->picker()->alphaSlider()->value(), 0.0);
    QTest::mouseClick(dialog_->doneButton(), Qt::LeftButton);
    // Fully transparent black is a real choice and has to come back as a colour, distinct from the
    // empty result of cancelling.
    EXPECT_EQ(runSync(std::move(task)), std::optional<Argb>(0x00000000));
}

TEST_F(ColorLibraryDialogTest, SavingKeepsTheDialogOpenAndCancellingStillKeepsTheSavedColour) {
    // Colours are stored as unsigned decimal numbers: 4278190335 is 0xFF0000FF, an opaque blue.
    // The theme entry is there to show that saving a colour keeps the file's other keys.
    writePreferences(R"({"savedColors":[4278190335],"theme":"kept"})");
    auto task = open(0xFF00FF00);
    ASSERT_NE(dialog_, nullptr);
    showTab(1);
    // Index 46 is red 500. Index 10, checked below, is red 100, a different colour that must not
    // be marked with it.
    ColorSwatch* red = dialog_->paletteSwatches().at(46);
    QTest::mouseClick(red, Qt::LeftButton);
    EXPECT_EQ(dialog_->selectedColor(), 0xFFF44336u);
    EXPECT_TRUE(red->isSelected());
    EXPECT_FALSE(dialog_->paletteSwatches().at(10)->isSelected());

    QTest::mouseClick(dialog_->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(task.isReady()) << "saving keeps the dialog open";
    EXPECT_EQ(store_.savedColors(), (QList<Argb>{0xFF0000FF, 0xFFF44336}));
    QTest::mouseClick(dialog_->saveButton(), Qt::LeftButton);
    EXPECT_EQ(store_.savedColors().size(), 2) << "no duplicate";
    showTab(2);
    ASSERT_EQ(dialog_->savedSwatches().size(), 2);
    // A saved colour goes to the end of the list, behind the blue from the file, and its swatch is
    // marked because it is still the selected colour.
    EXPECT_TRUE(dialog_->savedSwatches().at(1)->isSelected());
    EXPECT_FALSE(dialog_->savedEmptyLabel()->isVisibleTo(dialog_));

    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
    const QJsonObject stored = storedPreferences();
    // These values do not fit a signed 32-bit integer, so qint64 keeps them positive for the
    // comparison with the stored numbers.
    EXPECT_EQ(stored.value(u"savedColors"_qs).toArray(),
              (QJsonArray{qint64(0xFF0000FF), qint64(0xFFF44336)}));
    EXPECT_EQ(stored.value(u"theme"_qs), u"kept"_qs);
    EXPECT_TRUE(store_.recentColors().isEmpty());
}

TEST_F(ColorLibraryDialogTest, ALongPressRemovesOnlyThatSavedColourAndLeavesTheSelection) {
    // In hex the saved colours are FFFF0000, FF00FF00 and FF0000FF: red, green and blue. Green is
    // also the one recent colour, so removing it from the saved list must leave the recent list
    // alone.
    writePreferences(R"({"savedColors":[4294901760,4278255360,4278190335],)"
                     R"("recentColors":[4278255360]})");
    auto task = open(0xFF123456);
    ASSERT_NE(dialog_, nullptr);
    showTab(2);
    ASSERT_EQ(dialog_->savedSwatches().size(), 3);
    ASSERT_EQ(dialog_->recentSwatches().size(), 1);

    // A press let go before the delay is a tap: it selects and removes nothing.
    ColorSwatch* green = dialog_->savedSwatches().at(1);
    QTest::mousePress(green, Qt::LeftButton);
    timers_.advance(ColorSwatch::longPressDelay - 1ms);
    QTest::mouseRelease(green, Qt::LeftButton);
    EXPECT_EQ(store_.savedColors().size(), 3);
    EXPECT_EQ(dialog_->selectedColor(), 0xFF00FF00u);
    // Goes well past the delay to show that the release ended the press. A timer still running
    // would remove the green now.
    timers_.advance(1s);
    EXPECT_EQ(store_.savedColors().size(), 3);

    // QTest sends the click straight to the swatch, so the palette page need not be showing.
    // Moving the selection off green lets the checks below tell a long press from a tap.
    QTest::mouseClick(dialog_->paletteSwatches().at(0), Qt::LeftButton);  // back to black
    ASSERT_EQ(dialog_->selectedColor(), 0xFF000000u);
    QTest::mousePress(green, Qt::LeftButton);
    // The full delay passes with the button still down. The release that follows must not count as
    // a tap, or the selection would turn green again.
    timers_.advance(ColorSwatch::longPressDelay);
    QTest::mouseRelease(green, Qt::LeftButton);
    EXPECT_EQ(store_.savedColors(), (QList<Argb>{0xFFFF0000, 0xFF0000FF}));
    EXPECT_EQ(dialog_->selectedColor(), 0xFF000000u) << "the long press is no tap";
    ASSERT_EQ(dialog_->savedSwatches().size(), 2);
    EXPECT_EQ(dialog_->savedSwatches().at(0)->color(), 0xFFFF0000u);
    EXPECT_EQ(dialog_->savedSwatches().at(1)->color(), 0xFF0000FFu);
    EXPECT_EQ(storedPreferences().value(u"savedColors"_qs).toArray().size(), 2);
    // Delivers the deletion of swatches that the change replaced. The pointer to the green swatch
    // is not used beyond this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Recent swatches have no long press.
    ColorSwatch* recent = dialog_->recentSwatches().at(0);
    QTest::mousePress(recent, Qt::LeftButton);
    timers_.advance(2s);
    QTest::mouseRelease(recent, Qt::LeftButton);
    EXPECT_EQ(store_.recentColors().size(), 1);
    EXPECT_EQ(store_.savedColors().size(), 2);
    EXPECT_EQ(dialog_->selectedColor(), 0xFF00FF00u) << "its release is a tap";

    QTest::keyClick(dialog_, Qt::Key_Escape);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

TEST_F(ColorLibraryDialogTest, WithoutColoursTheSavedTabShowsItsEmptyTexts) {
    auto task = open(0xFF000000);
    ASSERT_NE(dialog_, nullptr);
    showTab(2);
    EXPECT_TRUE(dialog_->savedSwatches().isEmpty());
    EXPECT_TRUE(dialog_->recentSwatches().isEmpty());
    ASSERT_TRUE(dialog_->savedEmptyLabel()->isVisible());
    EXPECT_EQ(dialog_->savedEmptyLabel()->text(), u"لا توجد ألوان محفوظة بعد"_qs);
    ASSERT_TRUE(dialog_->recentEmptyLabel()->isVisible());
    EXPECT_EQ(dialog_->recentEmptyLabel()->text(), u"لا توجد ألوان حديثة"_qs);

    // The store changing while the dialog is open shows at once.
    store_.pushRecentColor(0xFFABCDEF);
    ASSERT_EQ(dialog_->recentSwatches().size(), 1);
    EXPECT_FALSE(dialog_->recentEmptyLabel()->isVisible());
    EXPECT_TRUE(dialog_->savedEmptyLabel()->isVisible());

    // This corner of the overlay lies outside the dialog's panel, and a click there closes the
    // dialog without a colour, as cancelling does.
    QTest::mouseClick(ModalOverlay::of(dialog_), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

TEST_F(ColorLibraryDialogTest, LaidOutInTheUiDirectionWithTheSpectrumAlwaysLeftToRight) {
    struct Row {
        const char* language;
        Qt::LayoutDirection direction;
        QStringList tabs;
        const char16_t* done;
    };
    const Row rows[] = {
        {"ar", Qt::RightToLeft, {u"طيف"_qs, u"لوحة"_qs, u"محفوظة"_qs}, u"تم"},
        {"en", Qt::LeftToRight, {u"Spectrum"_qs, u"Palette"_qs, u"Saved"_qs}, u"Done"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        uiLanguage().setValue(QString::fromLatin1(row.language));
        auto task = open(0xFF000000);
        ASSERT_NE(dialog_, nullptr);
        EXPECT_EQ(dialog_->layoutDirection(), row.direction);
        // The spectrum stays left to right in Arabic too, so a position on its sliders and area
        // means the same colour in both languages.
        EXPECT_EQ(dialog_->picker()->layoutDirection(), Qt::LeftToRight);
        QTabBar* tabs = dialog_->tabBar();
        ASSERT_EQ(tabs->count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tabs->tabText(i), row.tabs.at(i));
            EXPECT_NEAR(tabs->tabRect(i).width(), tabs->width() / 3, 2) << "equal tabs";
        }
        // Tab rectangles are positions on screen, so the first tab lies left of the third in
        // English and right of it in Arabic. The buttons below swap sides in the same way.
        const bool firstTabLeft = tabs->tabRect(0).x() < tabs->tabRect(2).x();
        EXPECT_EQ(firstTabLeft, row.direction == Qt::LeftToRight);
        EXPECT_EQ(dialog_->doneButton()->text(), QString::fromUtf16(row.done));
        const bool doneRightOfCancel = dialog_->doneButton()->x() > dialog_->cancelButton()->x();
        EXPECT_EQ(doneRightOfCancel, row.direction == Qt::LeftToRight);

        // 800 × 700 window: 420 wide, 652 high; the spectrum is 300 wide, its area 210 high.
        const QWidget* panel = ModalOverlay::of(dialog_)->panel();
        // The height is the window's 700 less 48, the width is at its limit of 420, and the area's
        // height is 0.7 of the picker's width: 300 × 0.7 = 210.
        EXPECT_EQ(panel->size(), QSize(420, 652));
        EXPECT_EQ(dialog_->picker()->pickerWidth(), 300);
        EXPECT_EQ(dialog_->picker()->area()->size(), QSize(300, 210));

        closeModal(dialog_);
        EXPECT_EQ(runSync(std::move(task)), std::nullopt);
        // Without this, the next round's open could find the closed dialog instead of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ColorLibraryDialogTest, SaveToLibraryShowsItsLabelBesideTheOtherButtonsInBothLanguages) {
    // Installed before a dialog opens, because the sizes and pixels checked below depend on the
    // program's own look.
    installAppTheme();
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        auto task = open(0xFF1976D2);
        ASSERT_NE(dialog_, nullptr);
        // Lets pending layout and paint work run before widths and positions are read.
        QCoreApplication::processEvents();
        QPushButton* save = dialog_->saveButton();
        EXPECT_EQ(save->text(), translate(u"حفظ اللون في المكتبة"));
        EXPECT_GE(save->width(), save->sizeHint().width()) << "nothing of the label cut off";
        const QRect inside = dialog_->rect();
        QList<QRect> placed;
        for (QPushButton* button : {save, dialog_->cancelButton(), dialog_->doneButton()}) {
            // Brought into the dialog's coordinates, so the buttons can be compared whatever
            // widget holds them.
            const QRect at(button->mapTo(dialog_, QPoint(0, 0)), button->size());
            EXPECT_TRUE(inside.contains(at)) << button->text().toStdString();
            // Each button is compared with those placed before it, so every pair is checked once.
            for (const QRect& other : placed) {
                EXPECT_FALSE(at.intersects(other)) << button->text().toStdString();
            }
            placed << at;
        }
        // Drawn: the icon and, beside it, the words.
        const QImage drawn = test::drawnImage(*save);
        // The pixel at (1, 1) is taken as the button's background. Ink more than 40 pixels wider
        // than the icon means that the words were drawn too and not the icon alone.
        const QRect ink = test::inkBounds(drawn, drawn.pixelColor(1, 1));
        EXPECT_GT(ink.width(), save->iconSize().width() + 40) << ink.width();
        // The tabs are the program's: the chosen one underlined in the accent, no tab frame.
        QTabBar* tabs = dialog_->tabBar();
        const QImage tabImage = test::drawnImage(*tabs);
        const QRect chosen = tabs->tabRect(tabs->currentIndex());
        // Samples the second pixel row from the bottom of the chosen tab, at its middle, where the
        // underline has to be.
        const QColor line = tabImage.pixelColor(chosen.center().x(), chosen.bottom() - 1);
        EXPECT_EQ(line, tabs->palette().color(QPalette::Highlight)) << line.name().toStdString();
        // The remainder wraps round, so there is a neighbour even when the last tab is chosen. Its
        // two samples share a row, so a frame along the left edge would show as a difference in
        // colour.
        const QRect other = tabs->tabRect((tabs->currentIndex() + 1) % tabs->count());
        EXPECT_EQ(tabImage.pixelColor(other.left() + 3, other.top() + 3),
                  tabImage.pixelColor(other.center().x(), other.top() + 3))
            << "an even face, no bevel";
        test::keepPicture(*dialog_, QStringLiteral("colour-library-%1").arg(language));
        closeModal(dialog_);
        EXPECT_EQ(runSync(std::move(task)), std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The theme acts on the whole application, so the font and palette are put back for the tests
    // that run after this one.
    QApplication::setFont(font_);
    QApplication::setPalette(palette_);
}

TEST_F(ColorLibraryDialogTest, ItsSizeFollowsTheWindow) {
    struct Row {
        QSize window;
        QSize panel;
        int picker;
    };
    // The panel is 32 narrower and 48 lower than the window, up to 420 × 660, and the picker is 48
    // narrower than the panel, up to 300. A 300 × 400 window gives a panel of 268 × 352, a picker
    // of 220 and an area 154 high. At 400 wide the panel is 368, and the 320 left for the picker
    // is cut to 300.
    const Row rows[] = {
        {{1200, 1000}, {420, 660}, 300},
        {{400, 500}, {368, 452}, 300},
        {{300, 400}, {268, 352}, 220},
    };
    // One dialog stays open through all the rows, so the sizes have to follow the window and not
    // just be right on opening.
    auto task = open(0xFF000000);
    ASSERT_NE(dialog_, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window.width());
        window_.resize(row.window);
        // Resizing leaves layout requests in the event queue, which have to be delivered before
        // the sizes are read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(ModalOverlay::of(dialog_)->panel()->size(), row.panel);
        EXPECT_EQ(dialog_->picker()->pickerWidth(), row.picker);
        EXPECT_EQ(dialog_->picker()->area()->height(), qRound(row.picker * 0.7));
    }
    closeModal(dialog_);
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace velnor
