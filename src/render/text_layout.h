#pragma once

#include "model/stroke.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace velnor {

// The style of board text: colour, size in board units, line height as a factor of the
// size, family and weight.
struct TextStyle {
    QColor color;
    double size = 14;
    double lineHeight = 1.3;
    QString family;
    int weight = 400;

    QFont font() const;
};

// The family "Default" stands for, and the families that fill in the scripts it lacks. The
// app installs its bundled fonts once, so metrics do not depend on the machine; until then
// Qt's default family is used. UI thread only.
QString builtInFontFamily();
const QStringList& builtInFallbackFamilies();
void setBuiltInFontFamily(const QString& family, QStringList fallbacks = {});
// Registers the bundled Noto Sans (Latin) and Noto Sans Arabic and makes them "Default".
// False, changing nothing, when they cannot be registered.
bool installBuiltInFonts();

// The family Qt knows a board font family by once its font is loaded; nothing until then.
// It may throw; the text then keeps the built-in font.
using FontResolver = std::function<std::optional<QString>(const QString& family)>;
// The resolver textStyleFromArgb asks for every family but "Default". The app installs one
// over its web font loader at start-up, before any text is laid out; tests install their
// own. Without one (before the first call) nothing resolves. UI thread only.
void setFontResolver(FontResolver resolver);

// The style of all board text. "Default" gives the built-in font; any other family gives
// what the font resolver answers for it, and the built-in font when it answers nothing.
TextStyle textStyleFromArgb(const QString& family, Argb argb, double size);

// Board families as the resolver answers them now, for text laid out on a worker. UI thread.
using ResolvedFamilies = QHash<QString, QString>;
ResolvedFamilies resolvedFamilies(const QStringList& families);

// Text laid out on a worker thread. While one lives on a thread, textStyleFromArgb there
// takes families from `families` (resolved on the UI thread; a family missing from it gets
// the built-in font) instead of asking the resolver, and the painters' process-wide layout
// caches are left alone: every layout is made afresh for that thread.
class WorkerTextScope {
public:
    explicit WorkerTextScope(ResolvedFamilies families);
    ~WorkerTextScope();
    WorkerTextScope(const WorkerTextScope&) = delete;
    WorkerTextScope& operator=(const WorkerTextScope&) = delete;

private:
    ResolvedFamilies families_;
    const ResolvedFamilies* previous_;
};
// False while a WorkerTextScope lives on this thread.
bool sharedTextCachesAllowed();

// The first letter that is Hebrew or Arabic (U+0590..U+08FF, U+FB1D..U+FDFF,
// U+FE70..U+FEFF) or Latin A..Z, a..z decides; anything else is passed over. Without
// either, left to right.
Qt::LayoutDirection textDirectionOf(const QString& text);
// The direction a text is laid out in, on the board as in its editor: textDirectionOf,
// except that a text without a deciding letter takes the UI's direction. Any thread.
Qt::LayoutDirection paragraphDirectionOf(const QString& text);

enum class TextAlign { start, centre };

// Text laid out once and painted often. Lines break at word boundaries within the maximum
// width and at the text's own line breaks; the width of the result is the longest line,
// kept within [minWidth, maxWidth]. With a line limit, a text that needs more lines ends
// its last line in "…".
class TextLayout {
public:
    TextLayout(const QString& text, const TextStyle& style, TextAlign align, double minWidth = 0,
               double maxWidth = std::numeric_limits<double>::infinity(),
               std::optional<int> maxLines = std::nullopt);

    double width() const { return width_; }
    double height() const { return height_; }
    int lineCount() const { return layout_ ? layout_->lineCount() : 0; }
    bool exceededMaxLines() const { return exceeded_; }
    Qt::LayoutDirection direction() const { return direction_; }

    // Paints the text with its top-left corner at `topLeft`.
    void paint(QPainter& painter, QPointF topLeft) const;
    // The outlines of the glyphs paint() draws, each where it draws it, for a top-left corner
    // at (0, 0): each line sits where its own fonts put it, which for Arabic is not where
    // the primary family's metrics would.
    QPainterPath glyphOutlines() const;

private:
    void layoutAt(double lineWidth);

    TextStyle style_;
    TextAlign align_;
    Qt::LayoutDirection direction_;
    std::unique_ptr<QTextLayout> layout_;
    double width_ = 0;
    double height_ = 0;
    bool exceeded_ = false;
    // Made on first use; a layout lives on one thread (workers make their own).
    mutable std::optional<QPainterPath> outlines_;
};

}  // namespace velnor
