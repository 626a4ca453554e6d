#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace velnor {

class BoardController;

// One layer's row: tapping it makes the layer the one drawn on; its two buttons hide and
// lock it. Paints its radio mark and, for the active layer, a pale amber background.
class LayerRow : public QAbstractButton {
    Q_OBJECT

public:
    LayerRow(BoardController* controller, int layer, QWidget* parent = nullptr);
    int layer() const { return layer_; }
    bool isActive() const;
    void refresh();
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* hideButton() const { return hide_; }
    QPushButton* lockButton() const { return lock_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void keepRadioRoom();

    BoardController* controller_;
    int layer_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* hide_ = nullptr;
    QPushButton* lock_ = nullptr;
};

// The collapsible "Advanced: layers" section of the pages panel: a header, and while
// expanded a help text and the rows of layers 4 down to 0 with the current page's stroke
// counts. Collapsed when made; it follows every notification of the controller, which
// must outlive it. UI thread.
class LayersSection : public QWidget {
    Q_OBJECT

public:
    explicit LayersSection(std::shared_ptr<BoardController> controller, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    QAbstractButton* header() const { return header_; }
    QLabel* helpLabel() const { return help_; }
    // Top to bottom: layers 4, 3, 2, 1, 0.
    const QList<LayerRow*>& rows() const { return rows_; }

private:
    void refresh();

    std::shared_ptr<BoardController> controller_;
    bool expanded_ = false;
    QAbstractButton* header_ = nullptr;
    QLabel* help_ = nullptr;
    QWidget* body_ = nullptr;
    QList<LayerRow*> rows_;
};

}  // namespace velnor
