/*
 * Shows the board's pages as a sideways strip of miniatures with controls to add, delete and
 * reorder them, above the layers section. The controller holds the pages; on a content change or a
 * language switch rebuild() matches the number of tiles to the page count and asks the affected
 * ones to repaint. A tile keeps its miniature as an image and draws it again only when a key made
 * from all its inputs differs. A dragged tile reports screen positions to the panel, which turns
 * them into a gap between tiles, marks it and moves the page on the drop. Deleting waits for an
 * answer first, so it remembers the page by id rather than by position.
 */
#include "board_screen/pages_panel.h"
#include "editor/board_controller.h"

#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/layers_section.h"
#include "board_screen/painted_icon.h"
#include "editor/board_pictures.h"
#include "model/board_json.h"
#include "render/element_painters.h"
#include "render/page_thumbnail_painter.h"
#include "render/painted_icons.h"
#include "ui/chrome.h"
#include "ui/confirm_dialog.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"
#include "ui/text_input_dialog.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr int kPanelRadius = 16;
constexpr int kStripHeight = 70;
constexpr int kTileGap = 6;  // after each tile, on its end side

QFont numberFont(QFont font, bool current) {
    font.setPixelSize(11);
    font.setWeight(current ? QFont::Bold : QFont::Normal);
    return font;
}

// The number's line as the font lays it out: the Arabic face's lines are twice as tall as
// its 11 px, and a shorter box cuts the digits off.
int numberHeight(const QFont& base) {
    // The larger of the two weights, rounded up, so a tile keeps its height when its page becomes
    // the current one.
    return int(std::ceil(std::max(QFontMetricsF(numberFont(base, false)).height(),
                                  QFontMetricsF(numberFont(base, true)).height())));
}

int tileHeight(const QFont& base) {
    // The 2 px are the space between box and number that PageTile::paintEvent() leaves.
    return PageTile::boxHeight + 2 + numberHeight(base);
}

// QLabel draws its text in the WindowText role. The palette is copied, changed and set back, which
// keeps its other colours.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* label(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* text = new QLabel(parent);
    QFont font = text->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    text->setFont(font);
    setTextColour(text, colour);
    return text;
}

// The outlined box with a plus after the tiles.
class NewPageButton : public QAbstractButton {
public:
    explicit NewPageButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(44, 56);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() reads
        // underMouse() and would otherwise show an old state.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 px outline on whole pixels and keeps it inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = kNavy;
        // Pressed wins over hovered: 10 % navy, then 5 %, then no fill.
        fill.setAlphaF(isDown() ? 0.1 : underMouse() ? 0.05 : 0.0);
        p.setBrush(fill);
        p.setPen(QPen(kGreyBlue, 1));
        p.drawRoundedRect(box, 8, 8);
        const QPixmap plus = paintedIcon(ToolGlyphPainter{ToolGlyph::add, kNavy}, QSize(24, 24))
                                 .pixmap(QSize(24, 24));
        p.drawPixmap(QPoint((width() - 24) / 2, (height() - 24) / 2), plus);
    }
};

// Keeps the wheel useful on a strip that only scrolls sideways.
class PageStrip : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // A sideways turn is taken as it is, and an upright one stands in for it when there is none. A
    // common wheel notch reports 120, which moves the strip by 60 px. The scroll bar is hidden but
    // still holds the position and keeps it within its range. The event is accepted even at the
    // ends, so it does not go on to a parent.
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

// The layers section, scrolling when the panel gets less than its whole height (a short
// window). Its hint is the whole section at the width it is shown at, so a tall window
// shows it all; a scroll area's own hint would stop at a guessed size.
class LayersScroll : public QScrollArea {
public:
    explicit LayersScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        // The section's hint changes (expanded, wrapped lines) reach its parent, the viewport.
        viewport()->installEventFilter(this);
    }

    // The height depends on the width, since the texts in the section wrap. Without a content
    // widget the usual hint is used.
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) {
            return QScrollArea::sizeHint();
        }
        const QSize hint = content->sizeHint();
        // Until a size has been set, width() is only Qt's default, so the content's own hint
        // stands in for it.
        const int width = testAttribute(Qt::WA_Resized) ? this->width() : hint.width();
        const int height =
            content->hasHeightForWidth() ? content->heightForWidth(width) : hint.height();
        return {hint.width(), std::max(height, hint.height())};
    }
    QSize minimumSizeHint() const override {
        constexpr int shownAtLeast = 72;
        // Short content is never asked to be taller than it is: 36 px of content gives a minimum
        // of 36, while 400 px gives 72 and the rest scrolls. The width of 0 leaves the panel's
        // fixed width in charge.
        return {0, std::min(sizeHint().height(), shownAtLeast)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        // QScrollArea filters events of its content through this same method to keep its scroll
        // range, so the call must go on to it.
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // The hint depends on the width alone, so a change of height gives no reason to ask for a
        // new layout.
        if (event->size().width() != event->oldSize().width()) {
            updateGeometry();
        }
    }
};

}  // namespace

// ---- PageTile ----

PageTile::PageTile(BoardController* controller, int index, std::function<void(int)> onSelect,
                   QWidget* parent)
    : QAbstractButton(parent), controller_(controller), index_(index) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Passes on index_ as it stands at the click, not the number given at construction, so
    // setIndex() is followed.
    connect(this, &QAbstractButton::clicked, this, [this, onSelect = std::move(onSelect)] {
        if (onSelect) {
            onSelect(index_);
        }
    });
}

// Turning dragging off during a drag ends it at once: the signal lets the panel hide its marker,
// and the release that follows is no longer taken for a drop. rebuild() calls this for every tile,
// so a board that stops being editable gets here.
void PageTile::setDragEnabled(bool enabled) {
    dragEnabled_ = enabled;
    if (!enabled && dragging_) {
        dragging_ = false;
        Q_EMIT dragCancelled();
    }
}

void PageTile::mousePressEvent(QMouseEvent* event) {
    // Kept to measure the distance in mouseMoveEvent(). The press still goes to the button, since
    // it may turn out to be a tap.
    pressPosition_ = event->position().toPoint();
    dragging_ = false;
    QAbstractButton::mousePressEvent(event);
}

void PageTile::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // The distance is the sum of both directions: with a drag distance of 10, a move of 6 across
    // and 4 down starts the drag. Once started, it stays a drag even if the pointer comes back.
    if (!dragging_ && dragEnabled_ && (event->buttons() & Qt::LeftButton) &&
        (position - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        setDown(false);  // a drag is no tap
    }
    if (dragging_) {
        event->accept();
        // Screen coordinates, because the panel compares them with all the tiles and not just this
        // one.
        Q_EMIT dragMoved(event->globalPosition().toPoint());
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void PageTile::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        // Cleared before the signal: the drop may move the page and lead back to setDragEnabled(),
        // which must not see a drag still running.
        dragging_ = false;
        event->accept();
        Q_EMIT dropped(event->globalPosition().toPoint());
        // The button does not get this release, so a drag never ends in a click that selects the
        // page.
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// Gaps are counted with the dragged page still in its place, so taking it out shifts the later
// ones down by one. From page 1, gap 4 gives 3 and gap 0 stays 0, while gaps 1 and 2, on either
// side of the page, both give 1 and mean no move.
int pageDropTarget(int from, int gap) {
    return gap > from ? gap - 1 : gap;
}

void PageTile::setIndex(int index) {
    if (index_ != index) {
        index_ = index;
        update();
    }
}

// Gathers what the miniature depends on; equal keys mean the kept image still holds. Whatever new
// input the miniature gets must be added here too, or tiles go on showing the old picture. The
// index must be in range, which paintEvent() checks first.
PageTile::ThumbnailKey PageTile::thumbnailKey(QSize pixels) const {
    const EditorPage& page = *controller_->editorPages()[std::size_t(index_)];
    ThumbnailKey key;
    const QList<ElementPtr>& elements = controller_->liveElementsOf(index_);
    const bool aside = controller_->showsContentAside(index_);
    if (aside) {
        // Content put aside is told apart by the address and length of its stroke list; a live
        // page adds the list's count of changes.
        const QList<StrokePtr>& strokes = controller_->liveStrokesOf(index_);
        key.strokes = strokes.constData();
        key.strokeCount = strokes.size();
    } else {
        key.strokes = &page.content.strokes;
        key.strokeChanges = page.content.strokes.changeCount();
        key.strokeCount = page.content.strokes.size();
    }
    // Elements may change in place, so they are compared by what they hold; a live page's
    // list counts its changes, so its elements are looked at again only after one.
    if (aside || page.content.elements.stamp() != elementsStamp_) {
        // Starts from the number of elements and feeds each hash into the next, so the order of
        // the elements counts as well.
        std::size_t hash = qHash(elements.size());
        for (const ElementPtr& element : elements) {
            hash = qHashMulti(hash, elementPrint(*element));
        }
        elementsHash_ = hash;
        // A hash made from content put aside must not be filed under the live list's stamp, or it
        // would be taken for the live one later.
        elementsStamp_ = aside ? 0 : page.content.elements.stamp();
    }
    key.elements = elementsHash_;
    const BoardImageCache& pictures = controller_->pictures().cache();
    // A picture newly added to either collection changes the sum, so the miniature is drawn again
    // once it can show it.
    key.pictures = pictures.previewImages.size() + pictures.decodedImages.size();
    key.paper = controller_->paint().paperColour;
    key.pageTemplate = controller_->paint().pageTemplate;
    key.hiddenLayers = controller_->paint().hiddenLayers;
    key.textLayouts = textLayoutGeneration();
    // In device pixels, so a move to a screen with another scale also gives a new image.
    key.pixels = pixels;
    return key;
}

bool PageTile::isCurrent() const {
    return controller_->currentPage() == index_;
}

QSize PageTile::sizeHint() const {
    // The gap is part of the tile, as the row itself has no spacing; gapAt() and showDropMarker()
    // therefore work with geometries that include it.
    return {boxWidth + kTileGap, tileHeight(font())};
}

QRect PageTile::boxRect() const {
    // Right to left the end side is the left one, so the box starts at 6 and the gap lies before
    // it.
    const int x = isRightToLeft() ? kTileGap : 0;
    return {x, 0, boxWidth, boxHeight};
}

void PageTile::paintEvent(QPaintEvent*) {
    // A tile whose page is gone draws nothing; thumbnailKey() below would read past the end of the
    // page list.
    if (index_ < 0 || index_ >= controller_->pageCount()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool current = isCurrent();
    const QRectF box = boxRect();
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    // The miniature starts out transparent, so this white is what shows behind it.
    p.fillPath(shape, Qt::white);
    {
        p.save();
        // Cuts the miniature and the press tint to the rounded corners. The restore() below lifts
        // the clip and the shift again before the frame is drawn.
        p.setClipPath(shape);
        p.translate(box.topLeft());
        const qreal dpr = devicePixelRatioF();
        // At a scale of 1.5 a side of 40 becomes 60 image pixels.
        const ThumbnailKey key = thumbnailKey((QSizeF(box.size()) * dpr).toSize());
        if (thumbnail_.isNull() || !(key == thumbnailKey_)) {
            thumbnail_ = QImage(key.pixels, QImage::Format_ARGB32_Premultiplied);
            // Lets the painter go on in the box's own units while the image holds the finer
            // pixels. It must be set before the painter is opened on the image.
            thumbnail_.setDevicePixelRatio(dpr);
            thumbnail_.fill(Qt::transparent);
            QPainter miniature(&thumbnail_);
            miniature.setRenderHint(QPainter::Antialiasing);
            // During a preview the current page holds the previewed entry; its tile shows
            // the live content put aside.
            const BoardPaintState& board = controller_->paint();
            const PageLook look{Paper{board.paperColour}, board.pageTemplate, board.hiddenLayers};
            const BoardImageCache& pictures = controller_->pictures().cache();
            if (controller_->showsContentAside(index_)) {
                paintPageThumbnail(miniature, box.size(), controller_->liveStrokesOf(index_),
                                   controller_->liveElementsOf(index_), pictures, look);
            } else {
                paintPageThumbnail(miniature, box.size(),
                                   controller_->editorPages()[std::size_t(index_)]->content,
                                   pictures, look);
            }
            thumbnailKey_ = key;
        }
        p.drawImage(QPointF(0, 0), thumbnail_);
        // Laid over the image instead of into it, so a press does not cost a new miniature.
        if (isDown()) {
            QColor press = kNavy;
            press.setAlphaF(0.08);
            p.fillRect(QRectF(QPointF(0, 0), box.size()), press);
        }
        p.restore();
    }
    p.setBrush(Qt::NoBrush);
    if (current) {
        // The inset is half the pen's width, 1.25 for 2.5 and 0.5 for 1 below, which keeps either
        // frame wholly inside the box.
        p.setPen(QPen(kAmber, 2.5));
        p.drawRoundedRect(box.adjusted(1.25, 1.25, -1.25, -1.25), 8, 8);
    } else {
        p.setPen(QPen(kBorder, 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

    p.setFont(numberFont(font(), current));
    p.setPen(current ? kNavy : kSlate);
    p.drawText(QRectF(box.left(), box.bottom() + 2, box.width(), numberHeight(font())),
               Qt::AlignHCenter | Qt::AlignTop, QString::number(index_ + 1));
}

// ---- PagesPanel ----

PagesPanel::PagesPanel(std::shared_ptr<BoardController> controller, std::function<void()> onClose,
                       QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), onClose_(std::move(onClose)) {
    // The widget is wider than the visible card by the shadow on both sides; the layout's margins
    // start beyond that shadow too.
    setFixedWidth(cardWidth + 2 * shadowMargin);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(shadowMargin + 12, shadowMargin + 8, shadowMargin + 8,
                               shadowMargin + 10);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleLabel_ = label(16, QFont::Bold, kNavy, this);
    closeButton_ = chrome::iconButton(this, chrome::denseButtonSize);
    closeButton_->setIconSize(QSize(20, 20));
    closeButton_->setIcon(
        paintedIcon(ToolGlyphPainter{ToolGlyph::close, kGreyBlue}, QSize(20, 20)));
    titleRow->addWidget(titleLabel_, 1);
    titleRow->addWidget(closeButton_);
    column->addLayout(titleRow);
    column->addSpacing(6);

    auto* headerRow = new QHBoxLayout;
    countLabel_ = label(12, QFont::Normal, kSlate, this);
    deleteButton_ = chrome::iconButton(this, chrome::denseButtonSize);
    deleteButton_->setIconSize(QSize(19, 19));
    deleteButton_->setIcon(
        paintedIcon(ToolGlyphPainter{ToolGlyph::deleteOutline, kSlate}, QSize(19, 19)));
    headerRow->addWidget(countLabel_, 1);
    headerRow->addWidget(deleteButton_);
    column->addLayout(headerRow);

    auto* stripRow = new QHBoxLayout;
    stripRow->setSpacing(4);
    strip_ = new PageStrip(this);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFocusPolicy(Qt::NoFocus);
    // Taller than usual when the font's lines need it.
    const int stripHeight = std::max(kStripHeight, tileHeight(font()));
    strip_->setFixedHeight(stripHeight);
    strip_->viewport()->setAutoFillBackground(false);
    stripContent_ = new QWidget;
    stripContent_->setAutoFillBackground(false);
    tileRow_ = new QHBoxLayout(stripContent_);
    // Half the spare height goes above the tiles: a strip of 70 with tiles of 62 gives 4.
    tileRow_->setContentsMargins(0, (stripHeight - tileHeight(font())) / 2, 0, 0);
    tileRow_->setSpacing(0);
    // Keeps the content exactly as large as its tiles need, so the scroll range grows and shrinks
    // with them. The scroll area must then not resize it, hence setWidgetResizable(false) below.
    tileRow_->setSizeConstraint(QLayout::SetFixedSize);
    // A child of the strip's content but not in its layout: it scrolls along with the tiles, and
    // showDropMarker() places it by hand.
    dropMarker_ = new QWidget(stripContent_);
    dropMarker_->setAutoFillBackground(true);
    QPalette markerPalette = dropMarker_->palette();
    markerPalette.setColor(QPalette::Window, kAmber);
    dropMarker_->setPalette(markerPalette);
    dropMarker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropMarker_->hide();
    strip_->setWidget(stripContent_);
    strip_->setWidgetResizable(false);
    newPageButton_ = new NewPageButton(this);
    stripRow->addWidget(strip_, 1);
    stripRow->addWidget(newPageButton_, 0, Qt::AlignVCenter);
    column->addLayout(stripRow);

    column->addSpacing(8);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, kDivider);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);
    column->addSpacing(6);

    layersScroll_ = new LayersScroll(this);
    layersSlot_ = new QWidget;
    layersSlot_->setObjectName(QStringLiteral("layersSlot"));
    layersSlot_->setAutoFillBackground(false);
    auto* slotLayout = new QVBoxLayout(layersSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layers_ = new LayersSection(controller_, layersSlot_);
    slotLayout->addWidget(layers_);
    layersScroll_->setWidget(layersSlot_);
    column->addWidget(layersScroll_);

    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    // The click returns while the question is still open; the rest of the task runs once it is
    // answered.
    connect(deleteButton_, &QToolButton::clicked, this, [this] { detach(confirmDeletePage()); });
    connect(newPageButton_, &QAbstractButton::clicked, this,
            [this] { controller_->addPageAfterCurrent(); });
    connect(controller_.get(), &BoardController::pageChanged, this,
            [this](int page, unsigned topics) {
                // Notifications that do not touch the content leave the strip as it is.
                if (topics & contentTopic) {
                    rebuild(page);
                }
            });
    // Every tile is concerned, as a new reading direction moves the box within it.
    watchUiLanguage(this, [this] { rebuild(BoardController::everyPage); });
}

PagesPanel::~PagesPanel() = default;

QSize PagesPanel::sizeHint() const {
    // The height comes from the layout, and through it from the hint of LayersScroll, so opening
    // the layers makes the panel taller.
    return {cardWidth + 2 * shadowMargin, layout()->sizeHint().height()};
}

// Brings texts, buttons and tiles in line with the controller, and may run at any time, even
// during a tap or a drag. changedPage only limits which tiles repaint; the number of tiles is
// checked each time.
void PagesPanel::rebuild(int changedPage) {
    setLayoutDirection(uiTextDirection());
    const BoardController& c = *controller_;
    const bool editable = c.editable();
    titleLabel_->setText(translate(u"الصفحات"));
    closeButton_->setToolTip(translate(u"إغلاق"));
    countLabel_->setText(trArgs(u"الصفحات ({0})", c.pageCount()));
    deleteButton_->setToolTip(translate(u"حذف الصفحة الحالية"));
    // The last page cannot be deleted, so the button goes when there is only one.
    // confirmDeletePage() checks the same again.
    deleteButton_->setVisible(editable && c.pageCount() >= 2);
    newPageButton_->setToolTip(translate(u"صفحة جديدة"));
    newPageButton_->setVisible(editable);

    // Tiles are reused: the one being tapped may be what made the controller notify.
    while (tiles_.size() > c.pageCount()) {
        // Tiles stand for places, not for pages: when page 2 of 5 is deleted, the fifth tile goes,
        // and those from the second on find another page under their index.
        PageTile* tile = tiles_.takeLast();
        removeWidgetLater(tile);
    }
    while (tiles_.size() < c.pageCount()) {
        auto* tile = new PageTile(
            controller_.get(), int(tiles_.size()),
            [this](int index) { controller_->selectPage(index); }, stripContent_);
        connect(tile, &PageTile::dragMoved, this,
                [this](QPoint global) { showDropMarker(gapAt(global)); });
        // The tile itself is captured, so its index is read at the drop.
        connect(tile, &PageTile::dropped, this,
                [this, tile](QPoint global) { dropTile(tile, global); });
        connect(tile, &PageTile::dragCancelled, this, [this] { showDropMarker(std::nullopt); });
        tileRow_->addWidget(tile);
        // A new child of a visible widget starts hidden, and layouts skip hidden widgets:
        // adjustSize() below would measure the strip without it.
        tile->show();
        tiles_.append(tile);
    }
    for (int i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setIndex(i);
        tiles_[i]->setDragEnabled(editable);
        // A tile draws its miniature again only when what it shows changed.
        if (changedPage == BoardController::everyPage || changedPage == i) {
            tiles_[i]->update();
        }
    }
    if (c.currentPage() >= 0 && c.currentPage() < tiles_.size()) {
        // The content must have its new size before scrolling, or a tile just added at the end
        // would lie outside the range.
        stripContent_->adjustSize();
        strip_->ensureWidgetVisible(tiles_[c.currentPage()], 0, 0);
    }
}

// Counts the tiles whose centre the pointer has passed, so the result runs from 0 to the number of
// tiles. With centres at 30, 90 and 150, x = 100 gives gap 2 left to right; right to left only the
// tile at 150 is passed, which gives 1. Mapping into the content takes the scroll position into
// account. The dragged tile is counted too, and pageDropTarget() allows for that.
int PagesPanel::gapAt(QPoint globalPosition) const {
    // Tiles before the pointer in reading order: from the right in Arabic.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = stripContent_->mapFromGlobal(globalPosition).x();
    int gap = 0;
    for (const PageTile* tile : tiles_) {
        const int centre = tile->geometry().center().x();
        if (rtl ? x < centre : x > centre) {
            ++gap;
        }
    }
    return gap;
}

// No gap hides the marker. Otherwise the gap must be one that gapAt() can give, 0 up to the number
// of tiles.
void PagesPanel::showDropMarker(std::optional<int> gap) {
    if (!gap || tiles_.isEmpty()) {
        dropMarker_->hide();
        return;
    }
    // The marker sits in the gap: at the start edge of the tile after it, or after the last.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 0;
    if (*gap < tiles_.size()) {
        const QRect box = tiles_[*gap]->geometry();
        x = rtl ? box.right() - 1 : box.left();
    } else {
        const QRect box = tiles_.last()->geometry();
        x = rtl ? box.left() : box.right() - 1;
    }
    // x is the middle of the 3 px marker.
    dropMarker_->setGeometry(x - 1, tiles_[0]->y(), 3, PageTile::boxHeight);
    dropMarker_->show();
    // Tiles made later than the marker lie above it and would cover it.
    dropMarker_->raise();
}

// The marker goes first, whatever comes of the drop. A drop beside the tile's own place gives the
// same index and leaves the board alone.
void PagesPanel::dropTile(PageTile* tile, QPoint globalPosition) {
    showDropMarker(std::nullopt);
    const int from = tile->index();
    const int to = pageDropTarget(from, gapAt(globalPosition));
    if (to != from && controller_->editable()) {
        controller_->movePage(from, to);
    }
}

QCoro::Task<> PagesPanel::confirmDeletePage() {
    // The running task holds its own share, so the controller outlives a panel that closes while
    // the question is open.
    const std::shared_ptr<BoardController> controller = controller_;
    if (!controller->editable() || controller->pageCount() < 2) {
        co_return;
    }
    // Pages may move while the question is open, so the id is what finds the page again; the
    // number serves only the text.
    const int pageId = controller->currentEditorPage().id;
    const int pageNumber = controller->currentPage() + 1;
    ConfirmQuestion question;
    // The texts are functions, translated whenever they are called, in the UI language of that
    // moment.
    question.title = [] { return translate(u"حذف الصفحة"); };
    question.text = [pageNumber] { return trArgs(u"ستُحذف الصفحة {0} بكل ما فيها.", pageNumber); };
    question.confirm = [] { return translate(u"حذف"); };
    question.confirmColour = kDanger;
    // Turns null when the panel is destroyed. In that case even a yes deletes nothing.
    QPointer<PagesPanel> self(this);
    QCoro::Task<bool> asking = askToConfirm(this, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) {
        co_return;
    }
    // The page asked about, wherever it is now.
    for (int i = 0; i < controller->pageCount(); ++i) {
        if (controller->editorPages()[std::size_t(i)]->id == pageId) {
            controller->deletePage(i);
            break;
        }
    }
}

void PagesPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same inset as in the layout's margins, which leaves the shadow its room inside the
    // widget.
    const QRectF card =
        QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    chrome::paintCard(p, card, kPanelRadius, shadowMargin);
}

}  // namespace velnor
