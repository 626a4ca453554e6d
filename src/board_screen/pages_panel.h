#pragma once

#include "model/enums.h"
#include "model/stroke.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QToolButton;

namespace velnor {

class BoardController;

class LayersSection;

// One page of the strip: the page's miniature in a 64 × 48 box, amber-edged for the current
// page, over its number. A tap calls `onSelect` with the tile's index. While dragging is enabled, a
// press that moves farther than the drag distance is a drag instead: it reports the pointer as it
// moves and where it was released, and is no tap. During a history preview the current
// page's miniature shows the live content put aside, not the preview. Reads `controller`,
// which must outlive the tile. UI thread.
class PageTile : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int boxWidth = 64;
    static constexpr int boxHeight = 48;

    PageTile(BoardController* controller, int index, std::function<void(int index)> onSelect,
             QWidget* parent = nullptr);

    int index() const { return index_; }
    void setIndex(int index);
    bool isCurrent() const;
    // Where the box sits inside the tile (at the start side of the text direction).
    QRect boxRect() const;

    bool dragEnabled() const { return dragEnabled_; }
    // Turning it off ends a drag under way without a drop.
    void setDragEnabled(bool enabled);
    bool dragging() const { return dragging_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void dragMoved(QPoint globalPosition);
    void dropped(QPoint globalPosition);
    void dragCancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the miniature shows; it is drawn again only when this changes, not on every
    // notification of the controller (a pan, a zoom, a tool change).
    struct ThumbnailKey {
        const void* strokes = nullptr;
        std::uint64_t strokeChanges = 0;
        qsizetype strokeCount = 0;
        std::size_t elements = 0;  // a hash of the elements as stored
        qsizetype pictures = 0;    // decoded pictures at hand
        Argb paper = 0;
        BoardBackground pageTemplate = BoardBackground::plain;
        QSet<int> hiddenLayers;
        std::uint64_t textLayouts = 0;  // fonts that arrived change the texts' layouts
        QSize pixels;
        bool operator==(const ThumbnailKey&) const = default;
    };
    ThumbnailKey thumbnailKey(QSize pixels) const;

    BoardController* controller_;
    int index_;
    bool dragEnabled_ = false;
    bool dragging_ = false;
    QPoint pressPosition_;
    QImage thumbnail_;
    ThumbnailKey thumbnailKey_;
    // The hash of the page's elements and the element list's stamp it was taken at.
    mutable std::uint64_t elementsStamp_ = 0;
    mutable std::size_t elementsHash_ = 0;
};

// Where a page dragged from `from` lands when dropped into gap `gap` of the strip (0 before
// the first tile, `count` after the last): gaps after the page are counted once it has been
// taken out. Equal to `from` when the drop leaves it in place.
int pageDropTarget(int from, int gap);

// The pages card of the board screen: a title row with the close button, the page count
// with the delete action, a strip of page tiles with the new-page button, and under a
// divider the slot where the layers section sits. Shows the controller's state at its last
// notification and follows the UI language; offers changes only while the controller is
// editable. Delete asks first and deletes the page it asked about only on yes. As large as
// its content (a 300-wide card plus a shadow margin), for a FloatingPanel to hold. The
// controller is shared with the board screen. UI thread.
class PagesPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 300;
    static constexpr int shadowMargin = 6;

    PagesPanel(std::shared_ptr<BoardController> controller, std::function<void()> onClose,
               QWidget* parent = nullptr);
    ~PagesPanel() override;

    QSize sizeHint() const override;

    // The delete flow: the question, then deletePage on yes.
    QCoro::Task<> confirmDeletePage();

    QLabel* countLabel() const { return countLabel_; }
    QToolButton* closeButton() const { return closeButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    QAbstractButton* newPageButton() const { return newPageButton_; }
    const QList<PageTile*>& tiles() const { return tiles_; }
    // Below the divider: holds the layers section.
    QWidget* layersSlot() const { return layersSlot_; }
    LayersSection* layers() const { return layers_; }
    QScrollArea* layersScroll() const { return layersScroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Follows the controller; only the tile of `changedPage` (or every tile, for everyPage)
    // draws its miniature again.
    void rebuild(int changedPage);
    // The gap of the strip nearest to `globalPosition`, in page order.
    int gapAt(QPoint globalPosition) const;
    void showDropMarker(std::optional<int> gap);
    void dropTile(PageTile* tile, QPoint globalPosition);

    std::shared_ptr<BoardController> controller_;
    std::function<void()> onClose_;
    QLabel* titleLabel_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QHBoxLayout* tileRow_ = nullptr;
    QAbstractButton* newPageButton_ = nullptr;
    QList<PageTile*> tiles_;
    QWidget* dropMarker_ = nullptr;
    QScrollArea* layersScroll_ = nullptr;
    QWidget* layersSlot_ = nullptr;
    LayersSection* layers_ = nullptr;
};

}  // namespace velnor
