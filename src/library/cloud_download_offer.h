#pragma once

#include "base/clock.h"
#include "library/home_screen_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velnor {

// The once-per-provider offer of the boards that are only in the cloud, at the end of a
// refresh whose remote listing succeeded: nothing when an offer runs, when the home screen
// is not the page on top (a dialog or another page above it), for ids beginning "course_",
// or when "download_offer.json" already holds true under the active provider. The record is
// written before the question, so the offer is made once whatever the answer. `clock` dates
// the pick dialog's rows. UI thread.
QCoro::Task<> offerCloudDownloads(HomeScreenState& state, QList<BoardLibraryEntry> entries,
                                  const Clock& clock);
// The home screen's hook over offerCloudDownloads. `clock` must outlive it.
HomeEntriesAction offerCloudDownloadsAction(const Clock& clock);

// The offer over the window of `context`, which a tap outside does not close: "all", "pick"
// or "later" (also when the window goes away).
QCoro::Task<QString> showCloudDownloadOffer(QWidget* context, int count);

// The boards to download, ticked by the user, in list order; nothing when the dialog is left
// by a tap outside or Escape.
QCoro::Task<std::optional<QList<BoardLibraryEntry>>> showPickCloudBoardsDialog(
    QWidget* context, QList<BoardLibraryEntry> entries, const Clock& clock);

// Downloads the boards one after the other under a progress dialog whose cancel stops after
// the board in progress; a board that fails is counted but not shown. Then says in the snack
// bar how many of all were downloaded and refreshes the library.
QCoro::Task<> downloadCloudBoards(HomeScreenState& state, QList<BoardLibraryEntry> entries);

// The dialogs' content, for the tests that answer them.
class CloudOfferDialog : public QWidget {
    Q_OBJECT

public:
    explicit CloudOfferDialog(int count, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* pickButton() const { return pick_; }
    QPushButton* allButton() const { return all_; }

private:
    QLabel* text_;
    QPushButton* later_;
    QPushButton* pick_;
    QPushButton* all_;
};

class PickCloudBoardsDialog : public QWidget {
    Q_OBJECT

public:
    PickCloudBoardsDialog(const QList<BoardLibraryEntry>& entries, const Clock& clock,
                          QWidget* parent = nullptr);
    // One per entry, in list order.
    const QList<QCheckBox*>& tickBoxes() const { return ticks_; }
    QPushButton* toggleAllButton() const { return toggle_; }
    QPushButton* downloadButton() const { return download_; }
    // The ticked ids in list order.
    QStringList chosenIds() const;

private:
    void update();

    QStringList ids_;
    QList<QCheckBox*> ticks_;
    QPushButton* toggle_;
    QPushButton* download_;
};

class CloudDownloadProgress : public QWidget {
    Q_OBJECT

public:
    explicit CloudDownloadProgress(QWidget* parent = nullptr);
    void setProgress(int handled, int total);
    QLabel* countLabel() const { return count_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool stopRequested() const { return stopRequested_; }

private:
    QLabel* count_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool stopRequested_ = false;
};

}  // namespace velnor
