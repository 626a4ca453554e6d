#pragma once

#include "base/timer.h"
#include "platform/pdf_import_document.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace velnor {

class PagePickerGrid;

// The page picker of a PDF import: the file name and page count, a grid of page thumbnails
// to tap, and the footer. A page's thumbnail (360 px) is rendered the first time its cell is
// shown, never twice; the picker owns the thumbnails and drops them when it goes, and one
// finishing after that is dropped at once. Closes its modal with the chosen 0-based indices
// ascending, or with nothing. UI thread.
class PagePickerSheet : public QWidget {
    Q_OBJECT

public:
    // The spinners of the cells still rendering turn on `timers`, which must outlive it.
    PagePickerSheet(PdfImportDocument document, QString fileName, TimerSource& timers,
                    QWidget* parent = nullptr);

    int pageCount() const { return pageCount_; }
    QList<int> chosen() const;
    void toggle(int page);
    void clearChoice();

    // The pages whose thumbnail was asked for, and those finished (failed ones too).
    const QSet<int>& thumbnailsStarted() const { return started_; }
    bool thumbnailReady(int page) const { return thumbnails_.contains(page); }
    int thumbnailsHeld() const { return int(thumbnails_.size()); }

    QScrollArea* scrollArea() const { return scroll_; }
    PagePickerGrid* grid() const { return grid_; }
    QLabel* fileNameLabel() const { return name_; }
    QLabel* countLabel() const { return count_; }
    QLabel* footerLabel() const { return footer_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* insertButton() const { return insert_; }

    // Asks for the thumbnails of the cells now in view.
    void requestVisibleThumbnails();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class PagePickerGrid;
    friend QCoro::Task<> renderThumbnails(QPointer<PagePickerSheet> sheet);
    void refresh();
    // Turns the spinners while a started thumbnail is not back and the sheet shows.
    void animateSpinners();

    PdfImportDocument document_;
    QString fileName_;
    int pageCount_;
    QSet<int> chosen_;
    QSet<int> started_;
    std::deque<int> pending_;
    bool rendering_ = false;
    // A null image: the page did not render.
    QHash<int, QImage> thumbnails_;
    Timer spinnerFrames_;
    std::int64_t spinnerMs_ = 0;

    QLabel* name_;
    QLabel* count_;
    QToolButton* close_;
    QScrollArea* scroll_;
    PagePickerGrid* grid_;
    QLabel* footer_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QPushButton* insert_;
};

// The grid of page cells: at most 190 px wide, 14 px apart, width / height 0.68.
class PagePickerGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxCellWidth = 190;
    static constexpr int kSpacing = 14;
    static constexpr double kCellAspect = 0.68;
    static constexpr QRgb kChosenBorder = 0xFFF2A900;
    static constexpr QRgb kBorder = 0xFFD2D9E6;

    explicit PagePickerGrid(PagePickerSheet& sheet);
    int columns() const;
    QRect cellRect(int page) const;
    int pageAt(QPoint position) const;
    void layOut(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PagePickerSheet& sheet_;
};

// Shows the picker over `view`'s window as a dialog 90 % of it wide and 85 % high, also after
// the window resizes, that a tap outside does not close. Its spinners turn on `timers`, which must
// outlive it.
QCoro::Task<std::optional<QList<int>>> pickPdfPages(QWidget* view, PdfImportDocument document,
                                                    QString fileName, TimerSource& timers);

}  // namespace velnor
