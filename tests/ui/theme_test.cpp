/*
 * Checks that the theme's colours, the application-wide style, palette and font, and two painted
 * widgets come out as intended. The colour tests convert in both directions: tonalColor turns hue,
 * chroma and tone into a colour, and lchOf measures a finished colour so its lightness can be
 * compared with a tone. The widget tests render into transparent images and judge the pixels, with
 * hand-driven time for the animation. installAppTheme changes state shared by the whole
 * QApplication, so the tests that depend on it call it themselves instead of relying on test
 * order.
 */
#include "ui/theme.h"
#include "ui/app_theme.h"
#include "ui/circular_progress_indicator.h"

#include "support/manual_time.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QProxyStyle>
#include <QStyle>

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using namespace std::chrono_literals;

TEST(Theme, TonalColorsHitTheirToneAndFitSrgb) {
    const Lch seed = lchOf(QColor::fromRgb(appSeedColor));
    struct Row {
        const char* name;
        double hue, chroma, tone;
        QRgb expected;
    };
    // The last row asks for chroma 200 at tone 95, far outside sRGB. The expected ECF0FF stays
    // very light and faintly blue, because chroma gives way while the tone is kept.
    const Row rows[] = {
        {"tone 0 is black", 120, 40, 0, 0xFF000000},
        {"tone 100 is white", 300, 40, 100, 0xFFFFFFFF},
        {"tone 50 without chroma is the L* 50 grey", 0, 0, 50, 0xFF777777},
        {"the seed's own hue, chroma and tone give the seed back", seed.hue, seed.chroma,
         seed.lightness, appSeedColor},
        {"a chroma sRGB cannot show at that tone is cut, not clamped per channel", 280, 200, 95,
         0xFFECF0FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both values are compared as base 16 text, so a failure prints readable hex digits
        // instead of large decimal numbers.
        EXPECT_EQ(QString::number(tonalColor(row.hue, row.chroma, row.tone).rgb(), 16),
                  QString::number(row.expected, 16));
    }
}

TEST(Theme, TheLightSchemeTakesEachRoleFromItsTone) {
    const ThemeColors& c = appTheme();
    const double seedHue = lchOf(QColor::fromRgb(appSeedColor)).hue;
    struct Row {
        const char* name;
        QColor color;
        double tone;
    };
    const Row rows[] = {
        {"primary", c.primary, 40},
        {"onPrimary", c.onPrimary, 100},
        {"primaryContainer", c.primaryContainer, 90},
        {"onPrimaryContainer", c.onPrimaryContainer, 10},
        {"surface", c.surface, 99},
        {"onSurface", c.onSurface, 10},
        {"surfaceVariant", c.surfaceVariant, 90},
        {"onSurfaceVariant", c.onSurfaceVariant, 30},
        {"outline", c.outline, 50},
        {"outlineVariant", c.outlineVariant, 80},
        {"error", c.error, 40},
        {"errorContainer", c.errorContainer, 90},
        {"inverseSurface", c.inverseSurface, 20},
        {"inverseOnSurface", c.inverseOnSurface, 95},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The tolerance absorbs rounding to 8-bit channels: the grey 777777, for example, measures
        // about 50.03, not exactly 50.
        EXPECT_NEAR(lchOf(row.color).lightness, row.tone, 0.6);
    }
    EXPECT_NEAR(lchOf(c.primary).hue, seedHue, 3);
    EXPECT_GT(lchOf(c.primary).chroma, 40);  // a vivid primary, not a grey
    EXPECT_LT(lchOf(c.surface).chroma, 5);
    const double errorHue = lchOf(c.error).hue;
    // Hue is an angle that wraps at 360, so reds lie on both sides of zero: 25 and 350 both pass,
    // while 200 fails.
    EXPECT_TRUE(errorHue < 60 || errorHue > 340) << errorHue;  // a red
}

TEST(Theme, InstallsFusionTheLightPaletteAndAnArabicFont) {
    installAppTheme();
    // Fusion, with the program's own controls over it.
    const auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    // The cast gives null for any other style class, and ASSERT ends the test here, before the
    // pointer is dereferenced below.
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), appTheme().surface);
    EXPECT_EQ(palette.color(QPalette::WindowText), appTheme().onSurface);
    EXPECT_EQ(palette.color(QPalette::Highlight), appTheme().primary);
    EXPECT_EQ(palette.color(QPalette::HighlightedText), appTheme().onPrimary);

    const QFont font = QApplication::font();
    // QFontInfo reports the family actually matched, so a silent fallback to another font fails
    // here even if the requested name is right.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans Arabic"));
    const QFontMetrics metrics(font);
    EXPECT_TRUE(metrics.inFont(QChar(0x0628)));  // ب
}

TEST(CircularProgressIndicator, PaintsATurningArcInThePrimaryColourWhileShown) {
    installAppTheme();
    // The clock is declared before the timers built on it, and both before the spinner, so
    // destruction runs in the reverse order.
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    CircularProgressIndicator spinner(nullptr, timers);
    spinner.resize(spinner.sizeHint());
    // Building and sizing the widget must not schedule a timer; only showing it starts the
    // animation.
    EXPECT_EQ(timers.pending(), 0u);
    spinner.show();
    EXPECT_TRUE(spinner.isAnimating());

    auto frame = [&spinner] {
        QImage image(spinner.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background, which would otherwise fill the
        // centre that must stay transparent.
        spinner.render(&image, {}, {}, QWidget::RenderFlags());
        return image;
    };
    timers.advance(640ms);
    const QImage first = frame();
    int primary = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            // The comparison adds 1 per exact match, so blended edge pixels don't count.
            primary += first.pixel(x, y) == appTheme().primary.rgb();
        }
    }
    EXPECT_GT(primary, 20);
    EXPECT_EQ(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 0);  // a ring

    timers.advance(300ms);
    EXPECT_NE(frame(), first);

    // Hiding must cancel the pending timer, so advancing time afterwards leaves the picture
    // unchanged.
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(timers.pending(), 0u);
    const QImage still = frame();
    timers.advance(300ms);
    EXPECT_EQ(frame(), still);
}

}  // namespace
}  // namespace velnor

#include "ui/app_logo.h"

namespace velnor {
namespace {

TEST(AppLogo, ShowsTheBuiltInPicture) {
    EXPECT_TRUE(AppLogo().hasPicture());
}

TEST(AppLogo, DrawsThePenOutlineWhenThePictureIsMissing) {
    AppLogo missing(48, QStringLiteral(":/velnor/assets/no-such-logo.png"));
    EXPECT_FALSE(missing.hasPicture());
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone replaces the default flags, keeping the background out of the ink count.
    missing.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += qAlpha(image.pixel(x, y)) > 0;
        }
    }
    EXPECT_GT(inked, 40) << "an outline is drawn";
    // The limit is a third of the 2304 pixels, so 41 to 767 inked pixels pass.
    EXPECT_LT(inked, 48 * 48 / 3) << "an outline, not a filled block";
}

}  // namespace
}  // namespace velnor
