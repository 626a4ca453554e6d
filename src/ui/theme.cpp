#include "ui/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

// sRGB with the D65 white point; the matrices of IEC 61966-2-1.
constexpr std::array<double, 3> kWhite{0.95047, 1.0, 1.08883};
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double toLinear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double fromLinear(double channel) {
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1.0 / 2.4) - 0.055;
}

double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

// Linear sRGB of an LCh colour; components outside 0..1 mean it is out of gamut.
std::array<double, 3> linearRgbOf(double lightness, double chroma, double hue) {
    const double radians = hue * std::numbers::pi / 180.0;
    const double fy = (lightness + 16.0) / 116.0;
    const double fx = fy + chroma * std::cos(radians) / 500.0;
    const double fz = fy - chroma * std::sin(radians) / 200.0;
    const double y = lightness > kKappa * kEpsilon ? fy * fy * fy : lightness / kKappa;
    const double x = kWhite[0] * labFInverse(fx);
    const double z = kWhite[2] * labFInverse(fz);
    return {
        3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
        -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
        0.0556434 * x - 0.2040259 * y + 1.0572252 * z,
    };
}

bool inGamut(const std::array<double, 3>& rgb) {
    constexpr double slack = 1e-7;
    return std::all_of(rgb.begin(), rgb.end(),
                       [](double c) { return c >= -slack && c <= 1.0 + slack; });
}

QColor colorOf(const std::array<double, 3>& linear) {
    auto channel = [](double c) {
        return int(std::lround(std::clamp(fromLinear(std::clamp(c, 0.0, 1.0)), 0.0, 1.0) * 255));
    };
    return QColor(channel(linear[0]), channel(linear[1]), channel(linear[2]));
}

}  // namespace

QColor blendColor(const QColor& top, const QColor& bottom, double alpha) {
    return QColor::fromRgbF(top.redF() * alpha + bottom.redF() * (1 - alpha),
                            top.greenF() * alpha + bottom.greenF() * (1 - alpha),
                            top.blueF() * alpha + bottom.blueF() * (1 - alpha));
}

Lch lchOf(const QColor& color) {
    const double r = toLinear(color.redF());
    const double g = toLinear(color.greenF());
    const double b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhite[0]);
    const double fy = labF(y / kWhite[1]);
    const double fz = labF(z / kWhite[2]);
    const double a = 500.0 * (fx - fy);
    const double bb = 200.0 * (fy - fz);
    double hue = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    if (hue < 0) {
        hue += 360.0;
    }
    return {116.0 * fy - 16.0, std::hypot(a, bb), hue};
}

QColor tonalColor(double hue, double chroma, double tone) {
    tone = std::clamp(tone, 0.0, 100.0);
    auto rgb = linearRgbOf(tone, chroma, hue);
    if (!inGamut(rgb)) {
        // Largest chroma that fits, by bisection; chroma 0 (a grey) always fits.
        double low = 0;
        double high = chroma;
        for (int i = 0; i < 32; ++i) {
            const double mid = (low + high) / 2;
            if (inGamut(linearRgbOf(tone, mid, hue))) {
                low = mid;
            } else {
                high = mid;
            }
        }
        rgb = linearRgbOf(tone, low, hue);
    }
    return colorOf(rgb);
}

ThemeColors lightThemeFromSeed(QRgb seed) {
    const Lch source = lchOf(QColor::fromRgb(seed));
    const double hue = source.hue;
    // Palette chromas of the tonal spot scheme; the primary keeps a vivid seed's chroma.
    auto primary = [&](double tone) {
        return tonalColor(hue, std::max(48.0, source.chroma), tone);
    };
    auto secondary = [&](double tone) { return tonalColor(hue, 16, tone); };
    auto neutral = [&](double tone) { return tonalColor(hue, 4, tone); };
    auto neutralVariant = [&](double tone) { return tonalColor(hue, 8, tone); };
    // A red independent of the seed (CIELAB hue of Material's error colour).
    auto error = [](double tone) { return tonalColor(36, 84, tone); };

    ThemeColors c;
    c.primary = primary(40);
    c.onPrimary = primary(100);
    c.primaryContainer = primary(90);
    c.onPrimaryContainer = primary(10);
    c.secondary = secondary(40);
    c.onSecondary = secondary(100);
    c.secondaryContainer = secondary(90);
    c.onSecondaryContainer = secondary(10);
    c.error = error(40);
    c.onError = error(100);
    c.errorContainer = error(90);
    c.onErrorContainer = error(10);
    c.surface = neutral(99);
    c.onSurface = neutral(10);
    c.surfaceVariant = neutralVariant(90);
    c.onSurfaceVariant = neutralVariant(30);
    c.outline = neutralVariant(50);
    c.outlineVariant = neutralVariant(80);
    c.inverseSurface = neutral(20);
    c.inverseOnSurface = neutral(95);
    c.inversePrimary = primary(80);
    c.shadow = neutral(0);
    c.scrim = neutral(0);
    return c;
}

const ThemeColors& appTheme() {
    static const ThemeColors theme = lightThemeFromSeed(appSeedColor);
    return theme;
}

QColor disabledContentColor(const ThemeColors& colors) {
    return blendColor(colors.onSurface, colors.surface, 0.38);
}

QColor disabledContainerColor(const ThemeColors& colors) {
    return blendColor(colors.onSurface, colors.surface, 0.12);
}

QPalette paletteFor(const ThemeColors& c) {
    const QColor white(Qt::white);
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, c.surfaceVariant);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceVariant);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.onPrimary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.primary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.inverseOnSurface);
    // The 3D shades Fusion draws bevels and frames with.
    p.setColor(QPalette::Light, white);
    p.setColor(QPalette::Midlight, blendColor(c.outlineVariant, white, 0.5));
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, c.shadow);

    const QColor disabledText = disabledContentColor(c);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, disabledContainerColor(c));
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabledContainerColor(c));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

}  // namespace velnor
