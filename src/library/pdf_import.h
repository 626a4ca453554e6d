#pragma once

#include "platform/pdf_import_document.h"

#include <QCoroTask>
#include <QLabel>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velnor {

class BoardSession;
class Clock;
class TimerSource;

// The import's progress dialog: a 28 px spinner and the current text. Shown as a modal that
// neither a tap outside nor the back key closes.
class PdfImportProgress : public QWidget {
    Q_OBJECT

public:
    PdfImportProgress(TimerSource& timers, QString text);
    QString text() const;
    void setText(const QString& text);

private:
    QLabel* label_;
};

// Chooses pages of `document`: the chosen 0-based indices ascending, or nothing.
using PdfPagePicker = std::function<QCoro::Task<std::optional<QList<int>>>(
    QWidget* view, PdfImportDocument document, QString fileName)>;

struct PdfImportServices {
    const Clock& clock;       // the asset names' time stamp
    TimerSource& timers;      // the spinners
    PdfPagePicker pickPages;  // pickPdfPages when empty
    // Told each progress text as it is shown; for tests.
    std::function<void(const QString&)> progressShown;
};

// Brings the pages the user picks from the PDF at `path` onto the current page of
// `session`'s board: the whole PDF stored as "pdf_T.pdf", each chosen page rendered at
// 2600 px as "pdf_T_n.png" labelled `displayName` + " - " + n, placed in ascending order as
// one insertion. A file over 300 MiB is refused by its length before any dialog, one of more
// than 500 pages after opening. A page that does not render is left out. The document is
// closed on every path; messages and dialogs show only while `view` is still shown. UI
// thread.
QCoro::Task<> importPdfPages(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                             QString displayName, PdfImportServices services);

}  // namespace velnor
