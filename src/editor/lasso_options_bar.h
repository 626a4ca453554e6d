#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace velnor {

class BoardController;

// One chip of the lasso bar: the selection tool bar's chip look (navy when `selected`).
QAbstractButton* lassoBarChip(const QString& label, bool selected, std::function<void()> action,
                              QWidget* parent);

// The lasso tool's options over the canvas: the selection's shape and filter, the snapping
// switch and, while the clipboard holds something, paste. A strip across the width of
// `parent` (whose coordinates are the canvas's) 72 px below its top, with a centred raised
// card whose items run in the UI text direction and wrap onto further centred rows. A
// zero-size box unless the lasso is the tool and no selection gesture runs. Rebuilt on each
// notification of the controller and each change of the UI language. UI thread.
class LassoOptionsBar : public QWidget {
    Q_OBJECT

public:
    LassoOptionsBar(std::shared_ptr<BoardController> controller, QWidget* parent);
    ~LassoOptionsBar() override;

    static constexpr int kTop = 72;

    // The items as built now, in their order (chips, labels and gaps); none while hidden.
    const QList<QWidget*>& items() const { return items_; }
    QWidget* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuild();
    void place();

    std::shared_ptr<BoardController> controller_;
    QWidget* card_ = nullptr;
    QList<QWidget*> items_;
};

}  // namespace velnor
