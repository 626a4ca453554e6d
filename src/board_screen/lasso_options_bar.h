#pragma once

#include "model/enums.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardController;

// One chip of the lasso bar: the selection tool bar's chip look (navy when `selected`).
QAbstractButton* lassoBarChip(const QString& label, bool selected, std::function<void()> action,
                              QWidget* parent);

// The lasso tool's options over the canvas: the selection's shape and filter, the snapping
// switch and, while the clipboard holds something, paste. A strip across the width of
// `parent` (whose coordinates are the canvas's) 72 px below its top, with a centred raised
// card whose items run in the UI text direction and wrap onto further centred rows. A
// zero-size box unless the lasso is the tool and no selection gesture runs. Its card is
// rebuilt when what it shows changes (a setting, the clipboard, the UI language), not on
// every notification of the controller. UI thread.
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
    // What the card shows.
    struct Shown {
        SelectMode mode = SelectMode::free;
        SelectFilter filter = SelectFilter::all;
        bool snapping = false;
        bool paste = false;
        bool operator==(const Shown&) const = default;
    };

    Shown shownNow() const;
    void refresh();
    void rebuild();
    void place();

    std::shared_ptr<BoardController> controller_;
    QWidget* card_ = nullptr;
    QList<QWidget*> items_;
    std::optional<Shown> builtFor_;
};

}  // namespace velnor
