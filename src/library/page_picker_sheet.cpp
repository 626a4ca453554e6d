/*
 * Shows the pages of a PDF as a scrollable grid of thumbnails and gives the caller the pages
 * picked, in ascending order. Layout comes first: the grid takes the viewport's width, and its
 * cell rectangles then serve painting, hit testing and finding the cells in view. Cells that come
 * into view are queued once, and a single coroutine renders them one by one into the map the grid
 * paints from. The sheet owns the choice, the queue and the thumbnails, while the grid only reads
 * them and reports taps. Everything runs on one thread, so state can change under the coroutine
 * only while it waits.
 */
#include "library/page_picker_sheet.h"

#include "base/translation.h"
#include "library/counted_texts.h"
#include "ui/modal_overlay.h"
#include "ui/spinner_painter.h"

#include <QCoroTask>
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

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// Height of the strip under each page picture that holds the page number.
constexpr int kNumberHeight = 24;
// Both the timer's period and the step added to spinnerMs_ per tick, so the two cannot drift
// apart.
constexpr std::chrono::milliseconds kSpinnerFrame{16};

}  // namespace

// One render at a time, in the order the cells were shown. Holds the sheet only weakly: a
// thumbnail finishing after the picker went is dropped here.
QCoro::Task<> renderThumbnails(QPointer<PagePickerSheet> sheet) {
    // Read again after each render, so pages queued by scrolling meanwhile are taken up by this
    // same loop.
    while (sheet && !sheet->pending_.empty()) {
        const int page = sheet->pending_.front();
        sheet->pending_.pop_front();
        // Held in the coroutine's own frame, because sheet->document_ is gone if the sheet is
        // destroyed during the render.
        const PdfImportDocument document = sheet->document_;
        std::optional<QImage> image =
            co_await renderPdfPageImage(document, page, kPdfThumbnailWidth);
        if (!sheet) {
            co_return;
        }
        // A failed render is stored as a null image rather than left out: the entry ends the
        // cell's spinner and makes paintEvent() draw the crossed frame. The page is not tried
        // again, as it stays in started_.
        sheet->thumbnails_.insert(page, image ? std::move(*image) : QImage());
        sheet->grid_->update(sheet->grid_->cellRect(page));
        sheet->animateSpinners();
    }
    if (sheet) {
        // There is no wait between finding the queue empty and this line, so no page can be queued
        // in between and be left without a loop.
        sheet->rendering_ = false;
    }
}

// `document` is moved into document_, so the page count is read from the member, which has to be
// declared before pageCount_; count_ in turn needs pageCount_. The grid only stores its reference
// to the sheet here, which is not fully built yet.
PagePickerSheet::PagePickerSheet(PdfImportDocument document, QString fileName, TimerSource& timers,
                                 QWidget* parent)
    : QWidget(parent),
      document_(std::move(document)),
      fileName_(std::move(fileName)),
      pageCount_(pdfImportPageCount(document_)),
      spinnerFrames_(timers),
      name_(new QLabel(this)),
      count_(new QLabel(trCount(kPageCount, pageCount_), this)),
      close_(new QToolButton(this)),
      scroll_(new QScrollArea(this)),
      grid_(new PagePickerGrid(*this)),
      footer_(new QLabel(this)),
      clear_(new QPushButton(buttonText(translate(u"مسح التحديد")), this)),
      cancel_(new QPushButton(buttonText(translate(u"إلغاء")), this)),
      insert_(new QPushButton(buttonText(translate(u"إدراج في السبورة")), this)) {
    setAutoFillBackground(true);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    // A file name that looks like markup, such as "<b>a</b>.pdf", is shown as it is.
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 2);
    count_->setTextFormat(Qt::PlainText);
    close_->setText(QStringLiteral("✕"));
    close_->setToolTip(translate(u"إغلاق"));
    close_->setAutoRaise(true);
    footer_->setTextFormat(Qt::PlainText);
    insert_->setDefault(true);

    scroll_->setWidget(grid_);
    // The grid sets its own size in layOut(); a resizable widget would be resized by the scroll
    // area as well.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);

    auto* titles = new QVBoxLayout;
    titles->addWidget(name_);
    titles->addWidget(count_);
    auto* header = new QHBoxLayout;
    header->addLayout(titles, 1);
    header->addWidget(close_, 0, Qt::AlignTop);
    auto* footer = new QHBoxLayout;
    footer->addWidget(footer_, 1);
    footer->addWidget(clear_);
    footer->addWidget(cancel_);
    footer->addWidget(insert_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->addLayout(header);
    column->addWidget(scroll_, 1);
    column->addLayout(footer);

    connect(close_, &QToolButton::clicked, this, [this] { closeModal(this); });
    connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
    connect(clear_, &QPushButton::clicked, this, [this] { clearChoice(); });
    connect(insert_, &QPushButton::clicked, this, [this] {
        if (!chosen_.isEmpty()) {
            // The variant holds the same QList<int> that pickPdfPages() asks showModalDialog()
            // for. With the check above, an empty list is never given as a result.
            closeModal(this, QVariant::fromValue(chosen()));
        }
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { requestVisibleThumbnails(); });
    // The viewport narrows when the scroll bar appears, without the sheet resizing; a grid
    // left at the wider width would hide its last column.
    scroll_->viewport()->installEventFilter(this);
    refresh();
}

// Comparing widths skips a new layout when only the height changed, and also ends the chain when
// layOut() itself makes the scroll bar come or go. The event is passed on in every case.
bool PagePickerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
        grid_->width() != scroll_->viewport()->width()) {
        grid_->layOut(scroll_->viewport()->width());
        requestVisibleThumbnails();
    }
    return QWidget::eventFilter(watched, event);
}

// A set has no useful order, so the pages are sorted: tapping the cells numbered 6 and then 3
// gives {2, 5}, counted from 0.
QList<int> PagePickerSheet::chosen() const {
    QList<int> pages(chosen_.begin(), chosen_.end());
    std::sort(pages.begin(), pages.end());
    return pages;
}

void PagePickerSheet::toggle(int page) {
    if (page < 0 || page >= pageCount_) {
        return;
    }
    // remove() tells whether the page was in the set; when it was not, the tap adds it.
    if (!chosen_.remove(page)) {
        chosen_.insert(page);
    }
    grid_->update(grid_->cellRect(page));
    refresh();
}

void PagePickerSheet::clearChoice() {
    chosen_.clear();
    grid_->update();
    refresh();
}

void PagePickerSheet::refresh() {
    footer_->setText(chosen_.isEmpty() ? translate(u"اضغط على الصفحة لتحديدها")
                                       : trArgs(u"الصفحات المحددة: {0}", chosen_.size()));
    clear_->setEnabled(!chosen_.isEmpty());
    insert_->setEnabled(!chosen_.isEmpty());
    const int width = std::max(40, name_->width());
    // The label may wrap over two lines, so the name is cut to twice its width less a small
    // reserve: 300 pixels allow 592. It is cut from fileName_, not from the label's text, so a
    // wider sheet brings back what a narrow one dropped.
    name_->setText(
        QFontMetrics(name_->font()).elidedText(fileName_, Qt::ElideRight, width * 2 - 8));
}

// Nothing is queued while the sheet is hidden; showEvent() calls this again. started_ is never
// emptied, so a page is queued at most once however often it scrolls by, and one that has left the
// view keeps its place in the queue.
void PagePickerSheet::requestVisibleThumbnails() {
    if (!isVisible()) {
        return;
    }
    // In the grid's coordinates, where the scroll bar's value is the first visible pixel row.
    const QRect seen(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
    for (int page = 0; page < pageCount_; ++page) {
        const QRect cell = grid_->cellRect(page);
        if (cell.top() > seen.bottom()) {
            break;
        }
        if (cell.intersects(seen) && !started_.contains(page)) {
            started_.insert(page);
            pending_.push_back(page);
        }
    }
    if (!rendering_ && !pending_.empty()) {
        // Set before the call because a QCoro task starts running at once. Should the loop finish
        // without suspending, setting the flag afterwards would leave it true and no later page
        // would be rendered. The returned task is dropped; the coroutine runs on without it.
        rendering_ = true;
        renderThumbnails(QPointer<PagePickerSheet>(this));
    }
    animateSpinners();
}

void PagePickerSheet::animateSpinners() {
    // Each finished page has an entry, failed ones too, and each was in started_ first, so
    // comparing sizes is enough: with 6 started and 4 finished the timer runs, with 6 and 6 it
    // stops.
    const bool waiting = isVisible() && thumbnails_.size() < started_.size();
    if (!waiting) {
        spinnerFrames_.cancel();
    } else if (!spinnerFrames_.isActive()) {
        // One counter drives all spinners, so they turn in step. Only cells still waiting are
        // repainted.
        spinnerFrames_.startPeriodic(kSpinnerFrame, [this] {
            spinnerMs_ += kSpinnerFrame.count();
            for (const int page : std::as_const(started_)) {
                if (!thumbnails_.contains(page)) {
                    grid_->update(grid_->cellRect(page));
                }
            }
        });
    }
}

void PagePickerSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid must have its new width before thumbnails are requested, since the cell rectangles
    // are computed from it.
    grid_->layOut(scroll_->viewport()->width());
    refresh();
    requestVisibleThumbnails();
}

void PagePickerSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    grid_->layOut(scroll_->viewport()->width());
    requestVisibleThumbnails();
}

void PagePickerSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Rendering goes on while hidden; only the animation stops. The next showEvent() starts it
    // again if pages are still missing.
    spinnerFrames_.cancel();
}

PagePickerGrid::PagePickerGrid(PagePickerSheet& sheet) : sheet_(sheet) {}

int PagePickerGrid::columns() const {
    // The fewest columns whose cells need not exceed the maximum width. If the spacing were 12 and
    // the maximum 160, a width of 504 would give 516 / 172 = 3 columns, and 505 would already give
    // 4. At least one column keeps cellRect() from dividing by zero.
    return std::max(1, int(std::ceil(double(width() + kSpacing) / (kMaxCellWidth + kSpacing))));
}

QRect PagePickerGrid::cellRect(int page) const {
    const int cols = columns();
    // Whole pixels, so that every gap is exactly the spacing.
    const int cellWidth =
        std::max(1, std::min(kMaxCellWidth, (width() - (cols - 1) * kSpacing) / cols));
    const int cellHeight = int(std::lround(cellWidth / kCellAspect));
    const int row = page / cols;
    const int col = page % cols;
    const int offset = col * (cellWidth + kSpacing);
    // The first page stands where a line of the UI's language starts.
    const int x = isRightToLeft() ? width() - offset - cellWidth : offset;
    return QRect(x, row * (cellHeight + kSpacing), cellWidth, cellHeight);
}

// Searches the same rectangles that are painted, so mirrored layouts need no case of their own. A
// gap between cells gives -1.
int PagePickerGrid::pageAt(QPoint position) const {
    for (int page = 0; page < sheet_.pageCount(); ++page) {
        if (cellRect(page).contains(position)) {
            return page;
        }
    }
    return -1;
}

void PagePickerGrid::layOut(int width) {
    // The width has to be set first, because cellRect() reads width(). The height then follows
    // from the last cell: 10 pages in 4 columns end in the third row. QRect::bottom() is the last
    // row inside the rectangle, hence the 1 added.
    resize(std::max(1, width), 1);
    const int last = sheet_.pageCount() - 1;
    const int height = last < 0 ? 1 : cellRect(last).bottom() + 1;
    resize(std::max(1, width), height);
}

void PagePickerGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int page = 0; page < sheet_.pageCount(); ++page) {
        const QRect cell = cellRect(page);
        // Rows only go downwards, so nothing after this cell can need painting; cells above the
        // exposed part are merely skipped.
        if (cell.top() > event->rect().bottom()) {
            break;
        }
        if (!cell.intersects(event->rect())) {
            continue;
        }
        const bool chosen = sheet_.chosen_.contains(page);
        // The inset of 2 leaves room for the chosen border, whose 3 pixel pen reaches 1.5 pixels
        // outside the path.
        const QRectF box = QRectF(cell).adjusted(2, 2, -2, -2 - kNumberHeight);
        QPainterPath rounded;
        rounded.addRoundedRect(box, 8, 8);
        painter.fillPath(rounded, Qt::white);
        // No entry means still waiting, a null image means the render failed, and anything else is
        // the picture.
        const auto it = sheet_.thumbnails_.constFind(page);
        if (it == sheet_.thumbnails_.constEnd()) {
            const QRectF spin(box.center() - QPointF(10, 10), QSizeF(20, 20));
            paintSpinner(painter, spin, spinnerArcAt(sheet_.spinnerMs_),
                         palette().highlight().color(), 2.5);
        } else if (it->isNull()) {
            // A broken picture: a crossed frame.
            const QRectF icon(box.center() - QPointF(14, 14), QSizeF(28, 28));
            painter.setPen(QPen(QColor(0xFF9AA3B2), 2));
            painter.drawRect(icon);
            painter.drawLine(icon.topLeft(), icon.bottomRight());
        } else {
            // Keeps 4 pixels free on each side and the picture's proportions: 400 by 300 in a box
            // of 108 by 158 becomes 100 by 75. Smaller pictures are enlarged as well.
            const QSizeF fitted =
                QSizeF(it->size()).scaled(box.size() - QSizeF(8, 8), Qt::KeepAspectRatio);
            // The clip to the rounded corners must end before the border is drawn, or the outer
            // half of its line would be cut off.
            painter.save();
            painter.setClipPath(rounded);
            painter.drawImage(
                QRectF(box.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), *it);
            painter.restore();
        }
        painter.setPen(chosen ? QPen(QColor::fromRgba(kChosenBorder), 3)
                              : QPen(QColor::fromRgba(kBorder), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
        if (chosen) {
            // A circle of 20 pixels, 6 in from the top and right edges of the box; the tick's
            // points are offsets from its top left corner.
            const QRectF mark(box.topRight() + QPointF(-26, 6), QSizeF(20, 20));
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(kChosenBorder));
            painter.drawEllipse(mark);
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF{mark.topLeft() + QPointF(5, 10.5),
                                           mark.topLeft() + QPointF(8.5, 14),
                                           mark.topLeft() + QPointF(15, 7)});
        }
        QFont number = font();
        number.setBold(chosen);
        painter.setFont(number);
        painter.setPen(palette().text().color());
        painter.drawText(QRectF(cell.left(), box.bottom(), cell.width(), kNumberHeight),
                         Qt::AlignCenter, QString::number(page + 1));
    }
}

// The place of the release decides, not where the press began.
void PagePickerGrid::mouseReleaseEvent(QMouseEvent* event) {
    const int page = pageAt(event->position().toPoint());
    if (page >= 0) {
        sheet_.toggle(page);
    }
}

QCoro::Task<std::optional<QList<int>>> pickPdfPages(QWidget* view, PdfImportDocument document,
                                                    QString fileName, TimerSource& timers) {
    auto* sheet = new PagePickerSheet(std::move(document), std::move(fileName), timers);
    // The task runs up to its first wait as soon as it is called, so the overlay can be found and
    // sized below. Awaiting it here would put the sizing off until the sheet had closed. Taps
    // outside do not close the sheet, so a stray one cannot lose the choice.
    QCoro::Task<std::optional<QList<int>>> showing =
        showModalDialog<QList<int>>(view, sheet, OutsideTap::staysOpen);
    if (ModalOverlay* overlay = ModalOverlay::of(sheet)) {
        // The sheet fills what the overlay gives it, and follows the window when it resizes.
        overlay->setDialogShare(0.9, 0.85);
    }
    co_return co_await std::move(showing);
}

}  // namespace velnor
