/*
 * Draws the home screen's grid of boards: each board as a card with a thumbnail, chips, title and
 * date, and optionally a tile that creates a new one. The model holds the entries, the selection
 * and decoded thumbnails; setContent decides between a full reset and single-row updates. The
 * delegate measures a card's texts, lays the card out from them and keeps the painted result as a
 * picture until something in its look changes. The view sizes the tiles from its width and turns
 * mouse presses into click, long-press and menu signals. Hit testing and painting share one layout
 * routine, so a change there moves both the drawn button and its clickable area.
 */
#include "library/board_grid.h"

#include "base/translation.h"
#include "library/counted_texts.h"
#include "library/home_icons.h"
#include "model/board_dates.h"
#include "ui/chrome.h"
#include "ui/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// A cell is a tile plus one gap, and the card is drawn this far inside it on each side, so two
// neighbouring cards end up a whole gap apart.
constexpr int kInset = BoardGridGeometry::gap / 2;
// The outermost cells already bring kInset of blank edge; this is what the viewport must add to
// reach the full margin.
constexpr int kViewportMargin = BoardGridGeometry::margin - kInset;
constexpr qreal kRadius = 14;
constexpr qreal kPad = 10;
constexpr qreal kTitleGap = 5;   // between the title's ink and the date's
constexpr qreal kNoticePad = 3;  // above and below the notice's lines
constexpr qreal kNoticeMark = 12;
constexpr qreal kNoticeMarkGap = 5;
// A second line of the notice only where the thumbnail keeps this much: below it the chips at
// its foot would meet the options button at its top.
constexpr qreal kThumbBesideTwoNoticeLines = 60;
// Measured from the press; a release or a larger move before it stops the timer.
constexpr int kLongPressMs = 550;

const QColor kDeviceChip(0xFF5B6678);
const QColor kCloudPending(0xFFF57C00);
const QColor kCloudDone(0xFF2E7D32);
const QColor kThumbBack(0xFFF3F5F9);

// Sizes are in pixels, like the layout constants above, so the letters and the card keep their
// proportions whatever point size the view's font has.
QFont sizedFont(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Lines of a card's texts are set by where their letters draw, not by the font's line
// height: the Arabic face's is about twice its size and would leave little of the card to
// the thumbnail. Each line sits `kLineGap` below the ink of the one above.
constexpr qreal kLineGap = 3;

// Letters that reach highest and lowest in the program's two scripts, so that ordinary
// titles of either script are set at the same pitch on every card.
constexpr char16_t kTallLetters[] = u"ÅÉgjpqy| لآ لأ إ ك ع ج ح ن ر ي ق ص م و ّ ٍ ُ";

// Where one line of `text` in `font` draws, from its baseline: its ink's top (negative) and
// height, counting the faces that stand in for letters the font lacks.
struct LineInk {
    qreal top = 0;
    qreal height = 0;
    qreal pitch() const { return height + kLineGap; }
};
// The tall letters set a minimum, so a short title such as "ace" gets the same line pitch as one
// with high and low letters. The real text can only enlarge that, for instance when it stacks
// marks above its letters. An empty text gives the minimum.
LineInk lineInkOf(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    QRectF ink = metrics.tightBoundingRect(QString::fromUtf16(kTallLetters));
    if (!text.isEmpty()) {
        ink = ink.united(metrics.tightBoundingRect(text));
    }
    return {ink.top(), ink.height()};
}

// `text` in `box` over at most `lines` lines, the last one cut with an ellipsis, each line's
// ink `ink.pitch()` below the one above; gives the height the drawn ink takes.
qreal drawElidedLines(QPainter& p, const QRectF& box, const QString& text, int lines,
                      Qt::LayoutDirection direction, const LineInk& ink) {
    const QFontMetricsF metrics(p.font());
    QString rest = text;
    qreal y = box.top();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        QString shown;
        // The last permitted line takes all that remains and leaves the cutting to elidedText; an
        // earlier line comes here only when the rest fits whole. Clearing `rest` ends the loop.
        if (line == lines - 1 || metrics.horizontalAdvance(rest) <= box.width()) {
            shown = metrics.elidedText(rest, Qt::ElideRight, box.width());
            rest.clear();
        } else {
            // The longest start that fits, broken at a space where there is one.
            int fit = rest.size();
            // Stops at one character even if that is wider than the box, so each pass consumes
            // something and the loop can't stall in a very narrow card.
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > box.width()) {
                --fit;
            }
            // Looks one character past the fit, so a word ending exactly at the edge stays whole:
            // for "ab cd" with fit 2, the space is found at 2 and the lines are "ab" and "cd". A
            // space at 0 is not used, as it would give an empty line.
            const int space = rest.left(fit + 1).lastIndexOf(u' ');
            if (space > 0) {
                fit = space;
            }
            shown = rest.left(fit);
            rest = rest.mid(fit).trimmed();
        }
        const qreal advance = metrics.horizontalAdvance(shown);
        // x is the left end of the drawn text in both directions, so a right-to-left line is
        // placed by taking its advance off the right edge.
        const qreal x = direction == Qt::RightToLeft ? box.right() - advance : box.left();
        // drawText wants the baseline. ink.top is negative, so subtracting it moves the baseline
        // down until the top of the ink sits at y.
        p.drawText(QPointF(x, y - ink.top), shown);
        y += ink.pitch();
    }
    // Each line added a gap after itself, and the last one is taken back: two lines of ink 13 give
    // 2 * 16 - 3 = 29. With no text the sum is -3, which the max turns into 0.
    return std::max(0.0, y - box.top() - kLineGap);
}

// The three font helpers serve both the measuring in cardTextsOf and the painting. A size changed
// in one place but not the other would make lines overlap or leave their boxes.
QFont titleFontOf(const QFont& font) {
    return sizedFont(font, 13, true);
}
QFont dateFontOf(const QFont& font) {
    return sizedFont(font, 11);
}
QFont noticeFontOf(const QFont& font) {
    return sizedFont(font, 10);
}
QString dateTextOf(const BoardLibraryEntry& entry) {
    return trArgs(u"آخر تعديل: {0}", formatBoardDate(entry.modifiedAt));
}

// The text is drawn in the chip when there is room and is also a line of the card's tooltip.
struct StorageChip {
    HomeIcon icon;
    QString text;
    QColor colour;
};

// The order is the order of painting, so the device chip sits nearest the trailing corner. A board
// stored in both places gets two chips; a cloud copy gets one of two icons, depending on whether
// local changes still wait for upload.
QList<StorageChip> storageChips(const BoardLibraryEntry& entry) {
    QList<StorageChip> chips;
    if (entry.onDevice) {
        chips.append({HomeIcon::computer, translate(u"محفوظة على الجهاز"), kDeviceChip});
    }
    if (entry.inCloud) {
        if (entry.hasLocalChanges) {
            chips.append({HomeIcon::cloudUpload,
                          translate(u"في السحابة، وهناك تغييرات لم تُرفع بعد"), kCloudPending});
        } else {
            chips.append({HomeIcon::cloudDone, translate(u"محفوظة في السحابة"), kCloudDone});
        }
    }
    return chips;
}

// The chips along the foot of the thumbnail, from its trailing corner: with their texts
// when all fit in `row`, as icons otherwise (the card's tooltip names them).
void paintChips(QPainter& p, const QRectF& row, const QList<StorageChip>& chips,
                Qt::LayoutDirection direction) {
    const QFontMetricsF metrics(p.font());
    const qreal h = row.height();
    // Leaves 3 pixels around the icon inside a square as high as the row.
    const qreal icon = h - 6;
    const qreal spacing = 4;
    qreal full = 0;
    for (const StorageChip& chip : chips) {
        // A chip's width with text: the icon's square, the text and 8 of padding, then the space
        // to the next. In a row 20 high, texts of 60 and 50 add up to 92 + 82 = 174.
        full += h + metrics.horizontalAdvance(chip.text) + 8 + spacing;
    }
    // The last chip needs no space after it, so the 174 above fits a row of 170. The choice is
    // made for all chips together, which avoids one with text beside one without.
    const bool withText = full - spacing <= row.width();
    const bool rtl = direction == Qt::RightToLeft;
    // Trailing is the left in right-to-left text.
    qreal x = rtl ? row.left() : row.right();
    for (const StorageChip& chip : chips) {
        const qreal advance = metrics.horizontalAdvance(chip.text);
        const qreal textWidth = withText ? advance + 8 : 0;
        const qreal width = h + textWidth;
        // x is the pill's outer edge on the trailing side: its left edge in right-to-left, its
        // right edge otherwise. The step at the end of the loop moves it inwards accordingly.
        const QRectF pill(rtl ? x : x - width, row.top(), width, h);
        p.setPen(Qt::NoPen);
        // A nearly opaque white goes under the faint tint, so the chip stays readable over
        // whatever the thumbnail shows there.
        p.setBrush(QColor(255, 255, 255, 240));
        p.drawRoundedRect(pill, h / 2, h / 2);
        QColor tint = chip.colour;
        tint.setAlphaF(0.12);
        p.setBrush(tint);
        p.drawRoundedRect(pill, h / 2, h / 2);
        const QRectF iconBox(rtl ? pill.right() - h + 3 : pill.left() + 3, pill.top() + 3, icon,
                             icon);
        paintHomeIcon(p, chip.icon, iconBox, chip.colour);
        if (withText) {
            p.setPen(chip.colour);
            // The text starts where the icon's square ends, or ends where it begins in
            // right-to-left. The extra pixel of width keeps rounding from clipping the last
            // letter.
            const QRectF textBox = rtl ? QRectF(pill.left() + 7, pill.top(), advance + 1, h)
                                       : QRectF(pill.left() + h, pill.top(), advance + 1, h);
            // The side is already chosen by `rtl`. Without AlignAbsolute Qt would mirror left and
            // right once more for a right-to-left painter.
            p.drawText(
                textBox,
                Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                chip.text);
        }
        x += rtl ? width + spacing : -(width + spacing);
    }
}

void paintNewBoardTile(QPainter& p, const QRectF& card, bool hovered) {
    const ThemeColors& theme = appTheme();
    QColor fill = theme.primary;
    fill.setAlphaF(hovered ? 0.09 : 0.05);
    p.setBrush(fill);
    QPen outline(theme.primary, 1.5, Qt::DashLine);
    // Dash lengths count in pen widths: at 1.5 wide these are dashes of 6 and gaps of 4.5.
    outline.setDashPattern({4, 3});
    p.setPen(outline);
    // Inset by half the pen's width, so the whole stroke falls inside the card.
    p.drawRoundedRect(card.adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    // Shrinks with low cards: a height of 200 gives the full 56, a height of 120 gives 43.2. The
    // circle is centred a quarter of its side above the card's middle, which leaves room for the
    // label below.
    const qreal side = std::min(56.0, card.height() * 0.36);
    const QRectF circle(card.center().x() - side / 2, card.center().y() - side * 0.75, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.primary);
    p.drawEllipse(circle);
    QPen plus(theme.onPrimary, 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(plus);
    const qreal arm = side * 0.22;
    p.drawLine(QPointF(circle.center().x() - arm, circle.center().y()),
               QPointF(circle.center().x() + arm, circle.center().y()));
    p.drawLine(QPointF(circle.center().x(), circle.center().y() - arm),
               QPointF(circle.center().x(), circle.center().y() + arm));
    p.setPen(theme.primary);
    p.setFont(sizedFont(p.font(), 14, true));
    p.drawText(QRectF(card.left(), circle.bottom() + 10, card.width(), 22), Qt::AlignCenter,
               translate(u"سبورة جديدة"));
}

}  // namespace

// Takes the fewest columns that keep a tile within maxTileWidth, then shares the width among them.
// With a gap of 16 and a limit of 280, for example, 900 available gives ceil(916 / 296) = 4
// columns of (900 - 48) / 4 = 213; three columns would need tiles of 289.
BoardGridGeometry boardGridGeometry(int width) {
    BoardGridGeometry g;
    const int gap = BoardGridGeometry::gap;
    // A view not yet laid out or narrower than its margins still gets one column and a tile at
    // least one pixel wide, so no division by zero follows.
    const int available = std::max(1, width - 2 * BoardGridGeometry::margin);
    g.columns = std::max(
        1, int(std::ceil(double(available + gap) / double(BoardGridGeometry::maxTileWidth + gap))));
    const int tileWidth = std::max(1, (available - (g.columns - 1) * gap) / g.columns);
    g.tile = QSize(tileWidth, int(std::lround(tileWidth / BoardGridGeometry::aspect)));
    return g;
}

// Model.

void BoardGridModel::setContent(const QList<BoardLibraryEntry>& visible, bool newBoardTile,
                                bool selecting, const QSet<QString>& selected) {
    // Same boards in the same order, and the new-board tile unchanged. Only ids are compared here;
    // a changed title or date is handled below without a reset, which lets the view keep its
    // scroll position.
    const bool sameRows = newBoardTile == newBoardTile_ && visible.size() == entries_.size() &&
                          std::equal(visible.begin(), visible.end(), entries_.begin(),
                                     [](const BoardLibraryEntry& a, const BoardLibraryEntry& b) {
                                         return a.id == b.id;
                                     });
    if (!sameRows) {
        beginResetModel();
        entries_ = visible;
        newBoardTile_ = newBoardTile;
        selecting_ = selecting;
        selected_ = selected;
        // Counted before endResetModel, so code that reacts to the reset already sees the new
        // number.
        ++resets_;
        endResetModel();
        return;
    }
    // Entry 0 is row 1 when the new-board tile takes row 0. entryAt, rowOf and rowCount apply the
    // same shift and must change together.
    const int offset = newBoardTile_ ? 1 : 0;
    const bool marksChanged = selecting != selecting_ || selected != selected_;
    selecting_ = selecting;
    selected_ = selected;
    for (int i = 0; i < visible.size(); ++i) {
        // Entering or leaving selection mode alters the look of the cards as a whole, so a change
        // of marks reports each entry; otherwise only entries whose content differs are reported
        // and repainted.
        if (marksChanged || !(visible[i] == entries_[i])) {
            entries_[i] = visible[i];
            const QModelIndex at = index(i + offset);
            Q_EMIT dataChanged(at, at);
        }
    }
}

int BoardGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size()) + (newBoardTile_ ? 1 : 0);
}

// Null for the new-board tile and for rows out of range, which callers use as the test for "is
// this a board". The pointer goes into entries_, so it must not be kept across a setContent.
const BoardLibraryEntry* BoardGridModel::entryAt(int row) const {
    const int i = row - (newBoardTile_ ? 1 : 0);
    return i >= 0 && i < entries_.size() ? &entries_[i] : nullptr;
}

// Gives the view's row, already shifted past the new-board tile, or -1 when the board is not among
// the visible ones.
int BoardGridModel::rowOf(const QString& id) const {
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) {
            return i + (newBoardTile_ ? 1 : 0);
        }
    }
    return -1;
}

QVariant BoardGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (isNewBoardTile(index.row())) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return translate(u"سبورة جديدة");
        }
        return {};
    }
    const BoardLibraryEntry* entry = entryAt(index.row());
    if (!entry) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return entry->title;
        // Names the chips in words because the card may have room for their icons only, and gives
        // the cloud notice uncut.
        case Qt::ToolTipRole: {
            QStringList lines{entry->title};
            for (const StorageChip& chip : storageChips(*entry)) {
                lines.append(chip.text);
            }
            if (const QString notice = boardCloudNoticeText(*entry); !notice.isEmpty()) {
                lines.append(notice);
            }
            return lines.join(u'\n');
        }
        case Qt::AccessibleDescriptionRole:
            return boardCloudNoticeText(*entry);
        case entryRole:
            return entry->id;
        default:
            return {};
    }
}

// Decodes on first use and keeps the result under the board's id. The PNG bytes are kept with it,
// so a new thumbnail for the same board is noticed and decoded again. No thumbnail gives an empty
// result, for which the card shows an icon.
BoardGridModel::Thumbnail BoardGridModel::thumbnail(const BoardLibraryEntry& entry) const {
    if (!entry.thumbnail || entry.thumbnail->isEmpty()) {
        return {};
    }
    auto it = thumbnails_.find(entry.id);
    if (it == thumbnails_.end() || it->png != *entry.thumbnail) {
        Decoded decoded{*entry.thumbnail, {}};
        const QImage image = QImage::fromData(*entry.thumbnail, "PNG");
        // A PNG that can't be read is stored too, with a null picture, so it is not decoded again
        // at each painting.
        if (!image.isNull()) {
            // A thumbnail keeps a margin of paper around the content, so its corner is paper.
            decoded.shown.paper = QColor::fromRgba(image.pixel(0, 0));
            decoded.shown.picture = QPixmap::fromImage(image);
        }
        it = thumbnails_.insert(entry.id, std::move(decoded));
    }
    return it->shown;
}

// Layout and painting.

namespace {

// A card's title, date and notice and where their lines draw: measured once for its layout
// and its painting.
struct CardTexts {
    LineInk titleInk;
    QString date;
    LineInk dateInk;
    // The notice's parts, one a line where there is room, and the width of the longest.
    QStringList notice;
    // Stays zero, like the width below, when the entry has no notice.
    LineInk noticeInk;
    qreal noticeWidth = 0;
};
// A null entry, as for the new-board tile, gives empty texts with the minimum ink heights, so the
// layout can still be computed. The fonts must be the ones paintTile and paintNotice draw with.
CardTexts cardTextsOf(const QFont& font, const BoardLibraryEntry* entry) {
    CardTexts texts;
    texts.date = entry ? dateTextOf(*entry) : QString();
    texts.titleInk = lineInkOf(titleFontOf(font), entry ? entry->title : QString());
    texts.dateInk = lineInkOf(dateFontOf(font), texts.date);
    if (entry) {
        texts.notice = boardCloudNoticeText(*entry).split(u'\n', Qt::SkipEmptyParts);
    }
    if (!texts.notice.isEmpty()) {
        const QFont noticeFont = noticeFontOf(font);
        // All parts are measured together, so both lines of a two-line notice share one ink height
        // and pitch.
        texts.noticeInk = lineInkOf(noticeFont, texts.notice.join(u' '));
        for (const QString& part : texts.notice) {
            texts.noticeWidth =
                std::max(texts.noticeWidth, QFontMetricsF(noticeFont).horizontalAdvance(part));
        }
    }
    return texts;
}

// Needs at least one line: the gap is counted between lines, not after the last, so two lines of
// ink 10 take 23.
qreal noticeLinesHeight(const CardTexts& texts, int lines) {
    return lines * texts.noticeInk.height + (lines - 1) * kLineGap;
}

// Works from the bottom up for heights: the texts and the notice's band take what they need and
// the thumbnail gets the remainder. Rectangles that don't apply stay empty, which paintTile and
// optionsRect rely on to leave them out.
BoardCardLayout cardLayout(const QRect& cell, bool selecting, Qt::LayoutDirection direction,
                           const CardTexts& texts) {
    BoardCardLayout l;
    l.card = QRectF(cell).adjusted(kInset, kInset, -kInset, -kInset);
    const bool rtl = direction == Qt::RightToLeft;
    // Room for two lines of the title and one of the date, as tall as their letters draw.
    const qreal titleHeight = texts.titleInk.pitch() + texts.titleInk.height;
    const qreal dateHeight = texts.dateInk.height;
    // With title ink 13 and date ink 11 this is 10 + 29 + 5 + 11 + 8 = 63. The upper padding drawn
    // below is kPad - 2 and the lower one kPad, so the sum must change along with those steps.
    const qreal textBlock = kPad + titleHeight + kTitleGap + dateHeight + kPad - 2;
    const qreal inner = l.card.width() - 2 * kPad;
    // The notice's band comes out of the thumbnail, which shows its whole page smaller; the
    // texts below stay where they are.
    qreal band = 0;
    const qreal noticeWidth = inner - kNoticeMark - kNoticeMarkGap;
    if (!texts.notice.isEmpty()) {
        const bool twoWanted = texts.notice.size() > 1 || texts.noticeWidth > noticeWidth;
        const qreal twoLinesBand = noticeLinesHeight(texts, 2) + 2 * kNoticePad;
        // With a text block of 63 and notice ink 10, two lines need a band of 29. A card 200 high
        // keeps 108 for the thumbnail and gets both; one 150 high would keep 58, under 60, so it
        // gets one line, a band of 16 and a thumbnail of 71.
        l.noticeLines =
            twoWanted && l.card.height() - textBlock - twoLinesBand >= kThumbBesideTwoNoticeLines
                ? 2
                : 1;
        band = noticeLinesHeight(texts, l.noticeLines) + 2 * kNoticePad;
    }
    // On very low cards the thumbnail stops shrinking at 40 and the texts run past the card's
    // lower edge instead.
    const qreal thumbHeight = std::max(40.0, l.card.height() - textBlock - band);
    l.thumbnail = QRectF(l.card.left(), l.card.top(), l.card.width(), thumbHeight);
    qreal y = l.thumbnail.bottom();
    if (band > 0) {
        l.notice = QRectF(l.card.left(), y, l.card.width(), band);
        const qreal lineTop = y + kNoticePad;
        // Centres the mark on the first line's ink, not on the whole band, so it stays beside the
        // opening words when there are two lines.
        const qreal markTop = lineTop + (texts.noticeInk.height - kNoticeMark) / 2;
        const qreal linesHeight = noticeLinesHeight(texts, l.noticeLines);
        if (rtl) {
            l.noticeMark =
                QRectF(l.card.right() - kPad - kNoticeMark, markTop, kNoticeMark, kNoticeMark);
            l.noticeText = QRectF(l.card.left() + kPad, lineTop, noticeWidth, linesHeight);
        } else {
            l.noticeMark = QRectF(l.card.left() + kPad, markTop, kNoticeMark, kNoticeMark);
            l.noticeText =
                QRectF(l.noticeMark.right() + kNoticeMarkGap, lineTop, noticeWidth, linesHeight);
        }
        y = l.notice.bottom();
    }
    y += kPad - 2;
    l.title = QRectF(l.card.left() + kPad, y, inner, titleHeight);
    y += titleHeight + kTitleGap;
    l.date = QRectF(l.card.left() + kPad, y, inner, dateHeight);
    const qreal button = 28;
    const qreal edge = 6;
    // Options on the trailing side, the selection mark and the badge on the leading side.
    const qreal trailingX = rtl ? l.card.left() + edge : l.card.right() - edge - button;
    const qreal leadingX = rtl ? l.card.right() - edge - 26 : l.card.left() + edge;
    // The options button and the selection mark exclude each other; the one not set stays an empty
    // rectangle.
    if (!selecting) {
        l.options = QRectF(trailingX, l.card.top() + edge, button, button);
    } else {
        l.mark = QRectF(leadingX, l.card.top() + edge, 26, 26);
    }
    // The chips and the badge stand 6 above the thumbnail's foot and are 20 high. In a thumbnail
    // of 60 they start at 34, just where the options button ends (6 + 28), which is where the
    // limit for a two-line notice comes from.
    const qreal foot = l.thumbnail.bottom() - edge - 20;
    // The width of 70 is provisional: paintTile fits it to the page count's text and takes the
    // badge's room out of the chips' row.
    l.badge = QRectF(rtl ? l.card.right() - edge - 70 : l.card.left() + edge, foot, 70, 20);
    l.chips = QRectF(l.card.left() + edge, foot, l.card.width() - 2 * edge, 20);
    return l;
}

// The notice band in a light tint of the mark, its lines in the UI's direction: two parts on
// a line each when there are two lines, else run together and cut.
void paintNotice(QPainter& p, const BoardCardLayout& l, const CardTexts& texts, const QFont& font,
                 Qt::LayoutDirection direction) {
    QColor tint = kAmber;
    tint.setAlphaF(0.14);
    p.fillRect(l.notice.adjusted(1, 0.5, -1, 0), tint);
    paintHomeIcon(p, HomeIcon::warning, l.noticeMark, kAmber);
    p.setPen(QColor::fromRgba(chrome::caution));
    p.setFont(noticeFontOf(font));
    const LineInk& ink = texts.noticeInk;
    // A single long part also gets two lines, but through the other branch, where drawElidedLines
    // wraps it. Here the first part has a line to itself and any further parts share the second,
    // each line cut separately.
    if (l.noticeLines > 1 && texts.notice.size() > 1) {
        const QRectF line(l.noticeText.left(), l.noticeText.top(), l.noticeText.width(),
                          ink.height);
        drawElidedLines(p, line, texts.notice.first(), 1, direction, ink);
        drawElidedLines(p, line.translated(0, ink.pitch()), texts.notice.mid(1).join(u' '), 1,
                        direction, ink);
    } else {
        drawElidedLines(p, l.noticeText, texts.notice.join(QStringLiteral(" · ")), l.noticeLines,
                        direction, ink);
    }
}

}  // namespace

// Measures the texts on each call. Painting measures them once itself and goes straight to
// cardLayout.
BoardCardLayout boardCardLayout(const QRect& cell, bool selecting, Qt::LayoutDirection direction,
                                const QFont& font, const BoardLibraryEntry* entry) {
    return cardLayout(cell, selecting, direction, cardTextsOf(font, entry));
}

// Must equal the grid size set in updateGeometryOfTiles: the cell, gap included, not the visible
// card.
QSize BoardCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return tileSize + QSize(BoardGridGeometry::gap, BoardGridGeometry::gap);
}

// Builds a description of the tile's look, compares it with the kept picture's and repaints
// through paintTile only on a difference; then it just copies the picture to the screen. Anything
// new that paintTile depends on has to go into `look` too, or cards will keep showing an outdated
// picture.
void BoardCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const BoardGridModel*>(index.model());
    if (!model) {
        return;
    }
    // Tiles are pictures kept per board and look: a keystroke or a scroll mostly shows
    // tiles painted before.
    const BoardLibraryEntry* entry = model->entryAt(index.row());
    const bool newTile = model->isNewBoardTile(index.row());
    if (!newTile && !entry) {
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString id = newTile ? QString() : entry->id;
    Picture look;
    if (entry) {
        look.entry = *entry;
    }
    look.size = option.rect.size();
    look.ratio = ratio;
    look.selecting = model->selecting();
    look.selected = entry && model->isSelected(entry->id);
    look.hovered = option.state.testFlag(QStyle::State_MouseOver);
    look.direction = option.direction;
    // The chips, dates and page counts are translated texts, so a switch of language must count as
    // a new look.
    look.language = uiLanguage().value();
    look.font = option.font;
    if (const Picture* kept = pictures_.object(id); !kept || !kept->sameLook(look)) {
        // The pixmap is made in device pixels: a 200 x 150 cell at ratio 1.5 gets 300 x 225.
        // Setting the ratio lets paintTile go on drawing in logical units.
        look.pixmap = QPixmap(look.size * ratio);
        look.pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, and the gap and rounded corners must let the view's
        // background through.
        look.pixmap.fill(Qt::transparent);
        QPainter into(&look.pixmap);
        into.setLayoutDirection(option.direction);
        QStyleOptionViewItem atOrigin = option;
        // The picture has its own origin, so the tile is laid out at 0, 0 and not at its place in
        // the view.
        atOrigin.rect = QRect(QPoint(0, 0), look.size);
        paintTile(into, atOrigin, *model, index.row());
        // The painter must be finished before the pixmap it draws on is moved away on the next
        // line.
        into.end();
        // The cache takes ownership of the picture and drops the board's former one.
        pictures_.insert(id, new Picture(std::move(look)));
    }
    painter->drawPixmap(option.rect.topLeft(), pictures_.object(id)->pixmap);
}

// Paints from back to front: card, thumbnail, notice, badge and chips, then the round buttons, the
// texts and last the selection's outline, which has to lie over everything else. Each early return
// must restore the painter first.
void BoardCardDelegate::paintTile(QPainter& p, const QStyleOptionViewItem& option,
                                  const BoardGridModel& gridModel, int row) const {
    const BoardGridModel* model = &gridModel;
    const QModelIndex index = model->index(row);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const Qt::LayoutDirection direction = option.direction;
    const BoardLibraryEntry* entry = model->entryAt(index.row());
    const CardTexts texts = cardTextsOf(option.font, entry);
    const BoardCardLayout l = cardLayout(option.rect, model->selecting(), direction, texts);
    if (model->isNewBoardTile(index.row())) {
        paintNewBoardTile(p, l.card, hovered);
        p.restore();
        return;
    }
    if (!entry) {
        p.restore();
        return;
    }
    // Marks count only in selection mode, so ids left in the model's set don't show outside it.
    const bool selected = model->selecting() && model->isSelected(entry->id);
    chrome::paintCard(p, l.card, kRadius, hovered ? 6 : 4);
    if (hovered && !selected) {
        p.setPen(QPen(QColor::fromRgba(chrome::grey), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(l.card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

    // The thumbnail fills the top of the card, cut to its rounded corners.
    QPainterPath top;
    top.addRoundedRect(l.card.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    QPainterPath band;
    band.addRect(l.thumbnail);
    p.save();
    // The intersection is rounded at the top corners and straight at the foot. The clip lasts
    // until the restore below, so the badge and chips are not cut by it.
    p.setClipPath(top.intersected(band));
    p.fillRect(l.thumbnail, kThumbBack);
    const BoardGridModel::Thumbnail thumb = model->thumbnail(*entry);
    if (!thumb.picture.isNull() && !thumb.picture.size().isEmpty()) {
        // The whole page, fitted: the card's band is not shaped as the picture, and covering
        // it would cut off the page's foot. The band around it shows the page's paper.
        const QSizeF source = thumb.picture.deviceIndependentSize();
        // The smaller ratio keeps the whole page visible: a 400 x 300 picture in a 200 x 120 band
        // is scaled by min(0.5, 0.4) to 160 x 120, with 20 of paper colour on either side.
        const qreal scale =
            std::min(l.thumbnail.width() / source.width(), l.thumbnail.height() / source.height());
        const QSizeF shown = source * scale;
        const QRectF target(l.thumbnail.center().x() - shown.width() / 2,
                            l.thumbnail.center().y() - shown.height() / 2, shown.width(),
                            shown.height());
        p.fillRect(l.thumbnail, thumb.paper);
        // Shrunk by averaging, not by the painter's bilinear sampling, which at a quarter of
        // the size skips most pixels of a thin line and draws it as dashes.
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (shown * ratio).toSize();
        // Only shrinking is done by averaging. At a device ratio of 2 the example needs 320 x 240
        // pixels, less than 400 x 300, so it is scaled down; a picture that is already small
        // enough is drawn directly.
        if (!pixels.isEmpty() && pixels.width() < thumb.picture.width()) {
            QPixmap shrunk =
                thumb.picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shrunk.setDevicePixelRatio(ratio);
            // The source rectangle counts the pixmap's own pixels, not logical units, hence size()
            // without dividing by the ratio.
            p.drawPixmap(target, shrunk, QRectF(QPointF(0, 0), shrunk.size()));
        } else {
            p.drawPixmap(target, thumb.picture, QRectF(QPointF(0, 0), thumb.picture.size()));
        }
    } else {
        const qreal side = std::min(l.thumbnail.height() * 0.55, 52.0);
        const QRectF icon(l.thumbnail.center().x() - side / 2, l.thumbnail.center().y() - side / 2,
                          side, side);
        // Without a picture the icon tells a board that is on this device from one that still has
        // to be fetched from the cloud.
        paintHomeIcon(p, entry->onDevice ? HomeIcon::pen : HomeIcon::cloudDownload, icon,
                      QColor(0xFFB3BCCB));
    }
    p.restore();
    p.setPen(QPen(QColor::fromRgba(chrome::divider), 1));
    p.drawLine(QPointF(l.card.left() + 1, l.thumbnail.bottom()),
               QPointF(l.card.right() - 1, l.thumbnail.bottom()));
    if (!l.notice.isEmpty()) {
        paintNotice(p, l, texts, option.font, direction);
    }

    QRectF chipsRow = l.chips;
    // A single page is not worth a badge; the chips then have the whole row.
    if (entry->pageCount > 1) {
        p.setFont(sizedFont(option.font, 11, true));
        const QString pages = trCount(kPageCount, entry->pageCount);
        const qreal width = QFontMetricsF(p.font()).horizontalAdvance(pages) + 16;
        QRectF badge = l.badge;
        // The leading edge stays where the layout put it and the other edge moves to fit the text,
        // with 8 of padding on each side.
        if (direction == Qt::RightToLeft) {
            badge.setLeft(badge.right() - width);
        } else {
            badge.setWidth(width);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 33, 61, 190));
        p.drawRoundedRect(badge, 10, 10);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, pages);
        // The chips get what the badge leaves, less a gap of 6. This may be what makes paintChips
        // fall back to icons, so the badge has to be measured first.
        if (direction == Qt::RightToLeft) {
            chipsRow.setRight(badge.left() - 6);
        } else {
            chipsRow.setLeft(badge.right() + 6);
        }
    }
    p.setFont(sizedFont(option.font, 10, true));
    paintChips(p, chipsRow, storageChips(*entry), direction);

    if (!l.options.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, hovered ? 245 : 215));
        p.drawEllipse(l.options);
        paintHomeIcon(p, HomeIcon::moreVertical, l.options.adjusted(5, 5, -5, -5),
                      QColor::fromRgba(chrome::navy));
    }
    if (!l.mark.isEmpty()) {
        p.setPen(
            QPen(selected ? QColor::fromRgba(chrome::amber) : QColor::fromRgba(chrome::grey), 1.5));
        p.setBrush(selected ? QColor::fromRgba(chrome::amber) : QColor(Qt::white));
        p.drawEllipse(l.mark);
        if (selected) {
            paintHomeIcon(p, HomeIcon::tick, l.mark.adjusted(5, 5, -5, -5), Qt::white);
        }
    }

    p.setPen(QColor::fromRgba(chrome::navy));
    p.setFont(titleFontOf(option.font));
    // A title is the user's text: its own letters decide its direction.
    p.setLayoutDirection(Qt::LayoutDirectionAuto);
    const qreal titleDrawn =
        drawElidedLines(p, l.title, entry->title, 2, direction, texts.titleInk);
    p.setLayoutDirection(direction);
    p.setPen(QColor::fromRgba(chrome::slate));
    p.setFont(dateFontOf(option.font));
    // The date follows the title's last line, below all of its ink.
    const LineInk& dateInk = texts.dateInk;
    // The layout reserves two title lines; a shorter title pulls the date up by what it left
    // unused. With ink 13, one line draws 13 of the reserved 29, so the date rises by 16.
    const QRectF date = l.date.translated(0, titleDrawn - l.title.height());
    // May reach 4 pixels into the lower padding, which gives the date's last line some slack.
    const qreal room = l.card.bottom() - kPad + 4 - date.top();
    const int dateLines =
        std::clamp(int((room + kLineGap) / dateInk.pitch()), 1, 2);  // at most two lines
    drawElidedLines(p, QRectF(date.left(), date.top(), date.width(), room), texts.date, dateLines,
                    direction, dateInk);

    if (selected) {
        p.setPen(QPen(QColor::fromRgba(chrome::amber), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(l.card.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1, kRadius - 1);
    }
    p.restore();
}

// View.

BoardGridView::BoardGridView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    // Icon mode lets the user drag items about by default; Static keeps the cards in their grid.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    // The selection belongs to the model and is set through setContent, so QListView's own
    // selection is turned off and can't disagree with it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(kViewportMargin, kViewportMargin, kViewportMargin, kViewportMargin);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setModel(&model_);
    setItemDelegate(&delegate_);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    // Only boards have a long press: on the new-board tile nothing happens here and the release
    // still counts as a click. The flag is set before the signal, so the release that follows is
    // not taken for a click as well.
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (pressedRow_ >= 0 && model_.entryAt(pressedRow_)) {
            longPressed_ = true;
            Q_EMIT cardLongPressed(pressedRow_);
        }
    });
    updateGeometryOfTiles();
}

void BoardGridView::updateGeometryOfTiles() {
    // The cells hold the gaps; the viewport's margins make up the rest of the edge.
    // QListView wraps a row that would touch the edge, and keeps room for the scroll bar.
    const int scrollBar =
        verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // boardGridGeometry takes off the full margins, so the part lying outside the viewport is
    // added first. The 2 pixels keep the last cell clear of the edge.
    const int width = viewport()->width() + 2 * kViewportMargin - 2 - scrollBar;
    const BoardGridGeometry g = boardGridGeometry(width);
    // Setting the grid size makes the view lay itself out again, which can bring another resize;
    // stopping at an unchanged tile ends that chain.
    if (g.tile == delegate_.tileSize) {
        return;
    }
    delegate_.tileSize = g.tile;
    setGridSize(g.tile + QSize(BoardGridGeometry::gap, BoardGridGeometry::gap));
}

// The whole cell in viewport coordinates, gap included. It is what boardCardLayout expects as its
// input.
QRect BoardGridView::tileRect(int row) const {
    return visualRect(model_.index(row));
}

// Empty for the new-board tile and in selection mode, so a contains() test on it fails there
// without a separate check.
QRect BoardGridView::optionsRect(int row) const {
    if (!model_.entryAt(row) || model_.selecting()) {
        return {};
    }
    // The button's place does not depend on the texts: no need to measure them.
    return boardCardLayout(tileRect(row), false, layoutDirection()).options.toAlignedRect();
}

void BoardGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGeometryOfTiles();
}

// The viewport can change size on its own, as when the scroll bar comes or goes. The tiles are
// updated before QListView handles the event, so its layout already uses the new grid.
bool BoardGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        updateGeometryOfTiles();
    } else if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex at = indexAt(help->pos());
        // Over the options button the tip names the button; elsewhere on the card the base class
        // shows the model's tooltip.
        if (at.isValid() && optionsRect(at.row()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), translate(u"خيارات"), viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// Starts a possible click or long press, without passing the event to QListView. A press of
// another button clears the row, so a timer still running finds nothing to report.
void BoardGridView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = -1;
    longPressed_ = false;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.isValid()) {
            pressedRow_ = at.row();
            pressedAt_ = event->position().toPoint();
            longPress_.start();
        }
    }
    event->accept();
}

void BoardGridView::mouseMoveEvent(QMouseEvent* event) {
    // A hand that moves this far is no longer pressing a card, so both the click and the long
    // press are given up. With a drag distance of 10, a move of 6 across and 5 down counts as 11
    // and cancels.
    if (pressedRow_ >= 0 && (event->position().toPoint() - pressedAt_).manhattanLength() >
                                QApplication::startDragDistance()) {
        longPress_.stop();
        pressedRow_ = -1;
    }
    QListView::mouseMoveEvent(event);
}

void BoardGridView::mouseReleaseEvent(QMouseEvent* event) {
    longPress_.stop();
    // Takes the row and clears it in one step, so nothing stays pressed whichever way the method
    // ends.
    const int row = std::exchange(pressedRow_, -1);
    if (event->button() != Qt::LeftButton || row < 0 || longPressed_) {
        event->accept();
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    // Pressing one card and releasing over another is not a click on either.
    if (!at.isValid() || at.row() != row) {
        return;
    }
    if (model_.isNewBoardTile(row)) {
        Q_EMIT newBoardClicked();
    } else if (optionsRect(row).contains(event->position().toPoint())) {
        Q_EMIT cardMenuRequested(row, event->globalPosition().toPoint());
    } else {
        Q_EMIT cardClicked(row);
    }
    event->accept();
}

// A right click arrives here and not through the press handler, which starts nothing for that
// button. The menu is the same one the options button asks for and is likewise withheld in
// selection mode and on the new-board tile.
void BoardGridView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (at.isValid() && model_.entryAt(at.row()) && !model_.selecting()) {
        Q_EMIT cardMenuRequested(at.row(), event->globalPos());
    }
    event->accept();
}

}  // namespace velnor
