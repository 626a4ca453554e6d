/*
 * Draws stock Qt controls and the delete question under the app's theme and compares sampled
 * pixels with theme colours, in Arabic and then in English. The fixture installs the theme and the
 * language scope before a test, and puts language, palette and font back after it. Tests set the
 * language before they build their widgets, then grab a picture and read colours at points taken
 * from the widgets' or the style's own geometry.
 */
#include "ui/app_theme.h"
#include "ui/chrome.h"
#include "ui/confirm_dialog.h"
#include "ui/language_scope.h"

#include "base/translation.h"
#include "support/run_sync.h"
#include "support/test_pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace velnor {
namespace {

// How far apart two colours are, channel by channel.
int channelDistance(const QColor& a, const QColor& b) {
    // The largest single difference counts, not the sum, and alpha is ignored: (250, 10, 10)
    // against (240, 10, 30) gives max(10, 0, 20) = 20.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The stock controls as the program shows them, in both directions; the look the
// application had comes back afterwards.
class AppStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        installAppTheme();
        installLanguageScope();
    }
    void TearDown() override {
        // The loops end on "en", which would otherwise carry over into the next test.
        uiLanguage().setValue(QStringLiteral("ar"));
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
        // Carries out pending deleteLater() calls now, so those objects do not live on into the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void speak(const char* language) {
        uiLanguage().setValue(QString::fromLatin1(language));
    }

private:
    // Both are read while the fixture is constructed, which gtest does before SetUp, so they hold
    // the look from before installAppTheme().
    const QPalette palette_ = QApplication::palette();
    const QFont font_ = QApplication::font();
};

constexpr const char* kLanguages[] = {"ar", "en"};

TEST_F(AppStyleTest, StockButtonsAreOneFlatThemeColourInBothDirections) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        speak(language);
        QWidget host;
        // Read after speak(), so it belongs to the language of this round; the buttons inherit it
        // from the host.
        host.setLayoutDirection(uiTextDirection());
        auto* row = new QHBoxLayout(&host);
        auto* push = new QPushButton(QStringLiteral("−"), &host);
        push->setFixedSize(64, 36);
        auto* tool = new QToolButton(&host);
        tool->setText(QStringLiteral("English"));
        tool->setFixedSize(96, 36);
        auto* checked = new QToolButton(&host);
        // Checked but given no text, so no label can cover the point sampled below.
        checked->setCheckable(true);
        checked->setChecked(true);
        checked->setFixedSize(96, 36);
        row->addWidget(push);
        row->addWidget(tool);
        row->addWidget(checked);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The pointer on the page beside the buttons, so none is hovered.
        QTest::mouseMove(&host, QPoint(1, 1));
        test::keepPicture(host, QStringLiteral("stock-buttons-%1").arg(language));
        const QImage image = test::drawnImage(host);
        const QColor fill = host.palette().color(QPalette::Button);
        for (QWidget* button : {static_cast<QWidget*>(push), static_cast<QWidget*>(tool)}) {
            SCOPED_TRACE(button->metaObject()->className());
            // geometry() is relative to the parent, which is the host, so it can index the host's
            // picture directly.
            const QRect r = button->geometry();
            // A column near the button's edge, away from its label: the theme's colour from
            // top to bottom, no gradient and no bevel.
            const int x = r.left() + 10;
            // A set keeps distinct values, so one entry means a single exact colour. For a 36
            // pixel high button the rows run from top + 4 to top + 31, which leaves out the
            // rounded or bordered ends.
            std::set<QRgb> colours;
            for (int y = r.top() + 4; y <= r.bottom() - 4; ++y) {
                colours.insert(image.pixel(x, y));
            }
            EXPECT_EQ(colours.size(), 1u);
            // One flat colour could still be the wrong one; this ties it to the palette's Button
            // role.
            EXPECT_LE(channelDistance(image.pixelColor(x, r.center().y()), fill), 1)
                << image.pixelColor(x, r.center().y()).name().toStdString() << " against "
                << fill.name().toStdString();
        }
        // A checked one is tinted with the accent.
        const QColor on =
            image.pixelColor(checked->geometry().left() + 10, checked->geometry().center().y());
        // Grey has equal channels and would fail, so blue must clearly outweigh red; the exact
        // tint is left open.
        EXPECT_GT(on.blue(), on.red() + 20) << on.name().toStdString();
    }
}

TEST_F(AppStyleTest, ScrollBarsAreAThinThumbWithoutArrowButtonsInBothDirections) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        speak(language);
        QScrollArea area;
        area.setLayoutDirection(uiTextDirection());
        // Content 2000 pixels high in an area of 300 forces a vertical bar with a short thumb. The
        // scroll area takes ownership of the widget.
        auto* tall = new QWidget;
        tall->setFixedSize(200, 2000);
        area.setWidget(tall);
        area.resize(240, 300);
        area.show();
        QScrollBar* bar = area.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), 10);
        // QScrollBar's own initStyleOption() is protected, so the range, page step and position
        // are filled in by hand.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->value();
        for (auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
            // An empty rectangle means the style reserves no room for that arrow button.
            EXPECT_TRUE(
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
        }
        test::keepPicture(area, QStringLiteral("scroll-bar-%1").arg(language));
        // At the top the thumb starts at the bar's first pixels; scrolled to the end it ends
        // at the last: nothing is drawn before or after it.
        const QImage top = test::drawnImage(*bar);
        // Sampled near the bottom while the value is at its minimum and the thumb is at the top.
        // It must be taken before scrolling, since the thumb covers this spot afterwards, and it
        // serves as the reference for the second picture too.
        const QColor groove = top.pixelColor(top.width() / 2, top.height() - 3);
        EXPECT_GT(channelDistance(top.pixelColor(top.width() / 2, 4), groove), 20);
        bar->setValue(bar->maximum());
        const QImage end = test::drawnImage(*bar);
        // Mirrors the check at the top: row 4 is the fifth from the top, and height - 5 is the
        // fifth from the bottom.
        EXPECT_GT(channelDistance(end.pixelColor(end.width() / 2, end.height() - 5), groove), 20);
        EXPECT_LE(channelDistance(end.pixelColor(end.width() / 2, 3), groove), 2);
        // No arrow glyph in the bar's last 10 pixels at the top.
        const QRect ink = test::inkBounds(end, groove, QRect(0, 0, end.width(), 10), 20);
        EXPECT_TRUE(ink.isNull()) << ink.top() << " " << ink.height();
    }
}

TEST_F(AppStyleTest, TheChosenTabIsUnderlinedInTheAccentWithoutAFrame) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        speak(language);
        QTabBar tabs;
        tabs.setLayoutDirection(uiTextDirection());
        tabs.setDrawBase(true);
        tabs.addTab(QStringLiteral("طيف"));
        tabs.addTab(QStringLiteral("لوحة"));
        // The second tab is chosen, so the first serves as the counterexample in the loop below.
        tabs.setCurrentIndex(1);
        tabs.resize(300, tabs.sizeHint().height());
        tabs.show();
        test::keepPicture(tabs, QStringLiteral("tabs-%1").arg(language));
        const QImage image = test::drawnImage(tabs);
        const QColor accent = tabs.palette().color(QPalette::Highlight);
        const QColor page = tabs.palette().color(QPalette::Window);
        for (int i = 0; i < 2; ++i) {
            const QRect r = tabs.tabRect(i);
            const bool chosen = i == 1;
            SCOPED_TRACE(chosen ? "chosen" : "other");
            // One comparison covers both cases: the chosen tab's underline must lie within 10 of
            // the accent, and the other tab's must not. A distance of 3 on the first tab gives
            // true against false and fails.
            EXPECT_EQ(
                channelDistance(image.pixelColor(r.center().x(), r.bottom() - 1), accent) < 10,
                chosen);
            // The tab's corner is the page itself: no frame, no raised face.
            EXPECT_LE(channelDistance(image.pixelColor(r.left() + 2, r.top() + 2), page), 2)
                << image.pixelColor(r.left() + 2, r.top() + 2).name().toStdString();
        }
    }
}

TEST_F(AppStyleTest, AStockCheckBoxIsTickedInTheAccentInBothDirections) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        speak(language);
        QCheckBox box(translate(u"موافق"));
        box.setChecked(true);
        box.show();
        const QImage image = test::drawnImage(box);
        QStyleOptionButton option;
        // initFrom() copies the box's rectangle and layout direction, so the indicator is located
        // on the side where this direction puts it. The checked state is not copied, but only a
        // rectangle is asked for here.
        option.initFrom(&box);
        const QRect indicator =
            box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QColor accent = box.palette().color(QPalette::Highlight);
        // Three pixels in from the corner lies past the border, in the fill around the tick.
        EXPECT_LE(
            channelDistance(image.pixelColor(indicator.left() + 3, indicator.top() + 3), accent),
            8);
    }
}

TEST_F(AppStyleTest, TheDeleteQuestionsButtonIsDrawnInTheDangerColour) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        speak(language);
        QWidget window;
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The task is held while the dialog is open and read after the click. The search below
        // runs without turning the event loop, so the buttons must exist by the time this call
        // returns.
        auto task = confirmDeleteDialog(&window, QStringLiteral("حذف \"One\" من هذا الجهاز؟"));
        QPushButton* confirm = nullptr;
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == translate(u"حذف")) {
                confirm = button;
            }
        }
        ASSERT_NE(confirm, nullptr);
        // If the words for deleting and continuing were translated alike, finding the button by
        // its text would not show which wording it carries.
        EXPECT_NE(translate(u"حذف"), translate(u"متابعة"));
        test::keepPicture(window, QStringLiteral("delete-question-%1").arg(language));
        const QImage image = test::drawnImage(*confirm);
        // The fill before the label's text.
        const QColor fill = image.pixelColor(8, image.height() / 2);
        // Sampled 8 pixels from the left edge at mid height, in the button's own picture rather
        // than the window's.
        EXPECT_LE(channelDistance(fill, kDanger), 2) << fill.name().toStdString();
        QTest::mouseClick(confirm, Qt::LeftButton);
        // mouseClick() delivers its events directly, so the answer must be there without another
        // turn of the event loop; runSync then only takes the result, which is true for a
        // confirmed delete.
        ASSERT_TRUE(task.isReady());
        EXPECT_EQ(test::runSync(std::move(task)), true);
    }
}

}  // namespace
}  // namespace velnor
