#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace velnor {

// Where the move dialog starts and what it gives: no notebook is "", and the section is ""
// whenever the notebook is.
struct BoardPlacement {
    QString notebook;
    QString section;
};

// The sections a notebook has (sorted), for the dialog's section row.
using SectionNamesOf = std::function<QStringList(const QString& notebook)>;

// "Move to notebook": a notebook row ("No notebook", one chip per name of `notebooks`, and
// "New notebook", which asks for a name) and, while a notebook is chosen, its section row
// the same way. Gives the chosen placement on "Move", nothing on "Cancel" or any other close.
// Names made here are only chosen, never added to the library's lists. Names are shown as
// plain text. UI thread.
QCoro::Task<std::optional<BoardPlacement>> showMoveBoardDialog(QWidget* context,
                                                               QStringList notebooks,
                                                               SectionNamesOf sectionsOf,
                                                               BoardPlacement start);

}  // namespace velnor
