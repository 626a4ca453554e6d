/*
 * Turns a board text and its style into positioned lines that can be measured, painted or taken as
 * outlines. textStyleFromArgb picks the family, from the resolver on the UI thread or from the map
 * of the WorkerTextScope on a worker. TextLayout then breaks the text at its maximum width, cuts
 * it to the line limit if there is one, and breaks it again at the final width. The built-in
 * family, its fallbacks and the resolver are process-wide and have no lock, so they must be set
 * before a worker lays out text.
 */
#include "render/text_layout.h"

#include "base/translation.h"
#include "render/bundled_fonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// Empty until setBuiltInFontFamily runs; builtInFontFamily then answers with Qt's default family
// instead.
QString& builtInFamily() {
    static QString family;
    return family;
}

QStringList& builtInFallbacks() {
    static QStringList families;
    return families;
}

FontResolver& fontResolver() {
    static FontResolver resolver;
    return resolver;
}

// Stands for "no maximum width", since a line needs a finite one: text then breaks only at its own
// line breaks.
constexpr double kHugeWidth = 1e7;

// The families of this thread's WorkerTextScope, or none.
thread_local const ResolvedFamilies* workerFamilies = nullptr;

}  // namespace

// previous_ takes the outer scope's pointer before the body replaces it, so scopes can nest. The
// thread's pointer refers to the member families_, which therefore has to stay at its address.
WorkerTextScope::WorkerTextScope(ResolvedFamilies families)
    : families_(std::move(families)), previous_(workerFamilies) {
    workerFamilies = &families_;
}

// Must run on the thread that made the scope, innermost scope first, or a pointer to a destroyed
// map would be put back.
WorkerTextScope::~WorkerTextScope() {
    workerFamilies = previous_;
}

bool sharedTextCachesAllowed() {
    return workerFamilies == nullptr;
}

// Families that end up as the built-in one are left out, because the worker's lookup falls back to
// it anyway. The colour and size passed here have no effect on the family.
ResolvedFamilies resolvedFamilies(const QStringList& families) {
    ResolvedFamilies resolved;
    for (const QString& family : families) {
        const QString name = textStyleFromArgb(family, 0, 14).family;
        if (name != builtInFontFamily()) {
            resolved.insert(family, name);
        }
    }
    return resolved;
}

// Size 14 gives 14 × 72 / 96 = 10.5 points. The floor of 0.01 is there because QFont rejects point
// sizes of zero or less.
QFont TextStyle::font() const {
    QFont f(family);
    if (family == builtInFontFamily() && !builtInFallbackFamilies().isEmpty()) {
        f.setFamilies(QStringList{family} + builtInFallbackFamilies());
    }
    // Board units are device-independent pixels; QFont takes fractional sizes in points.
    f.setPointSizeF(std::max(size, 0.01) * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QString builtInFontFamily() {
    return builtInFamily().isEmpty() ? QFont().family() : builtInFamily();
}

const QStringList& builtInFallbackFamilies() {
    return builtInFallbacks();
}

void setBuiltInFontFamily(const QString& family, QStringList fallbacks) {
    builtInFamily() = family;
    builtInFallbacks() = std::move(fallbacks);
}

void setFontResolver(FontResolver resolver) {
    fontResolver() = std::move(resolver);
}

bool installBuiltInFonts() {
    const QString latin = loadBundledFont("NotoSans-Regular.ttf");
    const QString arabic = loadBundledFont("NotoSansArabic-Regular.ttf");
    // The bold faces do not decide the result, and the family names come from the regular files
    // alone.
    loadBundledFont("NotoSans-Bold.ttf");
    loadBundledFont("NotoSansArabic-Bold.ttf");
    if (latin.isEmpty() || arabic.isEmpty()) {
        return false;
    }
    setBuiltInFontFamily(latin, {arabic});
    return true;
}

TextStyle textStyleFromArgb(const QString& family, Argb argb, double size) {
    TextStyle style;
    style.color = QColor::fromRgba(argb);
    // A NaN or infinite size would spread into every line position and the height, so it becomes
    // 14.
    style.size = std::isfinite(size) ? size : 14;
    style.lineHeight = 1.3;
    style.family = builtInFontFamily();
    // Returns before the resolver is touched, as that belongs to the UI thread.
    if (workerFamilies) {
        if (family != u"Default") {
            style.family = workerFamilies->value(family, style.family);
        }
        return style;
    }
    const FontResolver& resolve = fontResolver();
    if (family == u"Default" || !resolve) {
        return style;
    }
    // Painting must never fail over a font: anything amiss keeps the built-in one.
    try {
        if (const std::optional<QString> loaded = resolve(family)) {
            style.family = *loaded;
        }
    } catch (...) {
    }
    return style;
}

Qt::LayoutDirection textDirectionOf(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // A surrogate pair is read as one code point above U+FFFF, outside all the ranges below,
        // so an emoji before Arabic text does not decide the direction.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // These are whole ranges, not only letters: the Arabic digit U+0661 also decides for right
        // to left.
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            return Qt::RightToLeft;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return Qt::LeftToRight;
    }
    return Qt::LeftToRight;
}

Qt::LayoutDirection paragraphDirectionOf(const QString& text) {
    // The same rule the editors follow, by the letter that stands for the UI's direction.
    const QChar uiLetter = uiTextDirection() == Qt::RightToLeft ? QChar(0x0627) : QChar(u'a');
    // Put last, the letter counts only if nothing before it decides: "123" or an empty text
    // follows the UI, while "123 abc" stays left to right.
    return textDirectionOf(text + uiLetter);
}

TextLayout::TextLayout(const QString& text, const TextStyle& style, TextAlign align,
                       double minWidth, double maxWidth, std::optional<int> maxLines)
    : style_(style), align_(align), direction_(paragraphDirectionOf(text)) {
    QString shown = text;
    // QTextLayout breaks at U+2028, not at a newline. The swap is one character for one, so text
    // positions stay the same.
    shown.replace(u'\n', QChar::LineSeparator);
    const double limit = std::isfinite(maxWidth) ? std::max(maxWidth, 0.0) : kHugeWidth;
    layout_ = std::make_unique<QTextLayout>(shown, style.font());
    layoutAt(limit);
    // A limit below 1 counts as no limit.
    if (maxLines && *maxLines >= 1 && layout_->lineCount() > *maxLines) {
        exceeded_ = true;
        // The text of the lines that fit, then the rest cut to one line ending in "…".
        const QTextLine last = layout_->lineAt(*maxLines - 1);
        // With a limit of 2 and four lines, the first line is kept and lines two to four become
        // one run of text, to be elided into the second.
        QString rest = shown.mid(last.textStart());
        rest.replace(QChar::LineSeparator, u' ');
        const QString elided =
            QFontMetricsF(style.font()).elidedText(rest, Qt::ElideRight, std::max(limit, 1.0));
        shown = shown.left(last.textStart()) + (elided.isEmpty() ? QStringLiteral("…") : elided);
        layout_ = std::make_unique<QTextLayout>(shown, style.font());
        layoutAt(limit);
        // Each round drops the character before the "…", so the text gets one shorter and the loop
        // ends at a single character at the latest.
        while (layout_->lineCount() > *maxLines && shown.size() > 1) {
            // Elision measured outside the layout can still wrap: shorten until it fits.
            shown = shown.left(shown.size() - 2) + QStringLiteral("…");
            layout_ = std::make_unique<QTextLayout>(shown, style.font());
            layoutAt(limit);
        }
    }
    double longest = 0;
    for (int i = 0; i < layout_->lineCount(); ++i)
        longest = std::max(longest, layout_->lineAt(i).naturalTextWidth());
    width_ = std::clamp(longest, std::max(minWidth, 0.0), std::max(limit, minWidth));
    if (!std::isfinite(maxWidth))
        width_ = std::max(longest, std::max(minWidth, 0.0));
    // Lay out again at the final width so alignment is within it; no line gets longer.
    layoutAt(width_);
}

void TextLayout::layoutAt(double lineWidth) {
    QTextOption option;
    option.setTextDirection(direction_);
    // QTextLayout takes the alignment as visual: "start" is the right edge for RTL text.
    const Qt::Alignment start = direction_ == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    option.setAlignment(align_ == TextAlign::centre ? Qt::AlignHCenter : start);
    // A word wider than the line is split rather than left to stick out.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    // Keeps the shaped glyphs after endLayout, so repeated painting need not shape the text again.
    layout_->setCacheEnabled(true);
    const double lineHeight = style_.size * style_.lineHeight;
    // Drops the lines of an earlier pass, which lets the constructor call this several times on
    // one layout.
    layout_->beginLayout();
    int index = 0;
    while (true) {
        QTextLine line = layout_->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        const double glyphs = line.ascent() + line.descent();
        // Lines sit on a fixed pitch whatever their fonts, each glyph box centred in its slot. At
        // size 14 and factor 1.3 the pitch is 18.2; a box 16.2 high in the second line starts at
        // 18.2 + 1 = 19.2.
        line.setPosition(QPointF(0, index * lineHeight + (lineHeight - glyphs) / 2));
        ++index;
    }
    layout_->endLayout();
    height_ = index * lineHeight;
}

// Run positions are already baseline points within the layout, and each run carries the font
// really used, fallbacks included.
QPainterPath TextLayout::glyphOutlines() const {
    if (outlines_)
        return *outlines_;
    QPainterPath path;
    if (layout_) {
        for (const QGlyphRun& run : layout_->glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                path.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
        }
    }
    // Can be kept for good, as the lines do not change after construction.
    outlines_ = path;
    return path;
}

void TextLayout::paint(QPainter& painter, QPointF topLeft) const {
    // Null only in a layout that has been moved from.
    if (!layout_)
        return;
    painter.save();
    // QTextLayout draws in the painter's pen colour; the save and restore give the caller's pen
    // back.
    painter.setPen(style_.color);
    layout_->draw(&painter, topLeft);
    painter.restore();
}

}  // namespace velnor
