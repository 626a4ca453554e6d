#pragma once

#include "editor/selection_toolbar_entries.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QAbstractButton;
class QMenu;
class QScrollArea;

namespace velnor {

class BoardController;

// The arrange entry's menu: one 48-high item per choice, in the UI text direction; a
// choice without an action is disabled and tells why in its tooltip.
QMenu* arrangeMenu(const QList<ArrangeChoice>& items, QWidget* parent);
// The arrange entry: a tool bar entry's face (`label` also its tooltip) that opens
// arrangeMenu at the pointer.
QAbstractButton* arrangeMenuButton(char16_t icon, const QString& label, QList<ArrangeChoice> items,
                                   QWidget* parent);

// The floating tool bar of the selection: one row of entries on a raised white card, laid
// out left to right in both languages and scrollable sideways when it does not fit, placed
// next to the selection with floatingPopupPosition. It lies over the board view as a child
// of `parent`, whose coordinates are the canvas's, and rebuilds whenever the controller
// notifies a change of more than the view, or the UI language changes; a pan or a zoom
// only moves it. Hidden while selectionToolbarVisible is false. UI thread.
class SelectionToolbar : public QWidget {
    Q_OBJECT

public:
    SelectionToolbar(std::shared_ptr<BoardController> controller,
                     SelectionToolbarCallbacks callbacks, QWidget* parent);
    ~SelectionToolbar() override;

    // The row of entries as built now; none while hidden.
    QWidget* row() const { return row_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuild(const QList<SelectionToolbarEntry>& entries);
    void place();

    std::shared_ptr<BoardController> controller_;
    SelectionToolbarCallbacks callbacks_;
    QWidget* card_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    // What the row shows, so a notification that changes nothing only moves it.
    QString builtFor_;
    // What the notifications since the last refresh told of: a view change alone leaves
    // the entries as they are, unless the clipboard, which other boards share, changed.
    bool heardView_ = false;
    bool heardOther_ = true;
    bool builtWithClipboard_ = false;
};

}  // namespace velnor
