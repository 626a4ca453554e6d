#pragma once

#include "cloud/cloud_sync_service.h"

#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include <optional>

namespace velnor {

// The grid's measures: tiles at most 224 wide and 18 apart both ways, width to height
// 1.25, 20 from the edges. `width` is the grid's whole width.
struct BoardGridGeometry {
    static constexpr int maxTileWidth = 224;
    static constexpr int gap = 18;
    static constexpr int margin = 20;
    static constexpr double aspect = 1.25;

    int columns = 1;
    QSize tile;
};
BoardGridGeometry boardGridGeometry(int width);

// The tiles of the grid: the new-board tile first when it is shown, then one card per
// visible entry. Setting the same content again changes nothing, and an entry that changed
// in place repaints only its own tile, so refreshes and keystrokes that keep the list do
// not relayout the grid. Thumbnails are decoded once per entry and kept. UI thread.
class BoardGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { entryRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setContent(const QList<BoardLibraryEntry>& visible, bool newBoardTile, bool selecting,
                    const QSet<QString>& selected);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    bool isNewBoardTile(int row) const { return newBoardTile_ && row == 0; }
    // The entry of a card row, or null for the new-board tile and rows out of range.
    const BoardLibraryEntry* entryAt(int row) const;
    int rowOf(const QString& id) const;
    bool selecting() const { return selecting_; }
    bool isSelected(const QString& id) const { return selected_.contains(id); }
    // The decoded thumbnail and the paper it was drawn on; a null picture when the entry has
    // none or it is damaged.
    struct Thumbnail {
        QPixmap picture;
        QColor paper;
    };
    Thumbnail thumbnail(const BoardLibraryEntry& entry) const;

    // How often the rows were replaced as a whole (the benchmark and tests read it).
    int resets() const { return resets_; }

private:
    QList<BoardLibraryEntry> entries_;
    bool newBoardTile_ = false;
    bool selecting_ = false;
    QSet<QString> selected_;
    int resets_ = 0;
    struct Decoded {
        QByteArray png;
        Thumbnail shown;
    };
    mutable QHash<QString, Decoded> thumbnails_;
};

// Where the parts of a card lie within its grid cell, for painting and for hit tests.
struct BoardCardLayout {
    QRectF card;
    QRectF thumbnail;
    QRectF options;  // empty in selection mode
    QRectF mark;     // the selection mark, in selection mode
    QRectF badge;
    QRectF title;
    QRectF date;
    QRectF chips;
    // What the card says of its cloud copy (boardCloudNoticeText), in a band between the
    // thumbnail and the title: its warning mark on the leading side and the box of its lines.
    // All empty when it says nothing.
    QRectF notice;
    QRectF noticeMark;
    QRectF noticeText;
    int noticeLines = 0;
};
// The text block holds two lines of the entry's title and one of its date in `font`'s sizes
// for them, below the entry's notice band if it has one; the thumbnail takes the rest above.
BoardCardLayout boardCardLayout(const QRect& cell, bool selecting, Qt::LayoutDirection direction,
                                const QFont& font = {}, const BoardLibraryEntry* entry = nullptr);

// Paints the new-board tile and the cards.
class BoardCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit BoardCardDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QSize tileSize;
    // How many tile pictures are kept at most.
    static constexpr int keptPictures = 300;

private:
    struct Picture {
        BoardLibraryEntry entry;
        QSize size;
        qreal ratio = 1;
        bool selecting = false;
        bool selected = false;
        bool hovered = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QString language;
        QFont font;
        QPixmap pixmap;
        bool sameLook(const Picture& o) const {
            return size == o.size && ratio == o.ratio && selecting == o.selecting &&
                   selected == o.selected && hovered == o.hovered && direction == o.direction &&
                   language == o.language && font == o.font && entry == o.entry;
        }
    };
    void paintTile(QPainter& painter, const QStyleOptionViewItem& option,
                   const BoardGridModel& model, int row) const;

    mutable QCache<QString, Picture> pictures_{keptPictures};
};

// The grid view: a list in icon mode over the model, which keeps no widget per card. A
// click on a tile reports it, one on a card's options button reports that instead; a press
// held 550 ms is a long press; a right click opens the card's menu.
class BoardGridView : public QListView {
    Q_OBJECT

public:
    explicit BoardGridView(QWidget* parent = nullptr);

    BoardGridModel& gridModel() { return model_; }
    // The cell rectangle of a row in viewport coordinates.
    QRect tileRect(int row) const;
    // The options button of a card row in viewport coordinates; empty when none.
    QRect optionsRect(int row) const;

Q_SIGNALS:
    void newBoardClicked();
    void cardClicked(int row);
    void cardLongPressed(int row);
    // The card's menu, to be shown at `globalPosition`.
    void cardMenuRequested(int row, QPoint globalPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateGeometryOfTiles();

    BoardGridModel model_;
    BoardCardDelegate delegate_;
    QTimer longPress_;
    int pressedRow_ = -1;
    QPoint pressedAt_;
    bool longPressed_ = false;
};

}  // namespace velnor
