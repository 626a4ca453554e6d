#pragma once

#include "library/lan_share_sender.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace velnor {

class AssetStore;
class BoardStore;

// Gives the bytes to share, asynchronously; may throw.
using SharePayloadBuilder = std::function<QCoro::Task<QByteArray>()>;

struct ShareDialogOptions {
    LanShareOptions lan;
};

// The dialog of one share offer: a spinner while it is prepared, then the QR code of its
// link with the instructions, or the error text. Closes with true once the board was
// delivered; whenever it goes away, the offer goes with it. Its spinner turns on `timers`,
// which must outlive it. UI thread.
class ShareBoardDialog : public QWidget {
    Q_OBJECT
public:
    ShareBoardDialog(SharePayloadBuilder build, TimerSource& timers, ShareDialogOptions options);
    ~ShareBoardDialog() override;

    enum class State { preparing, offer, error };
    State state() const { return state_; }
    // The offer shown, or null.
    ShareOffer* offer() const { return offer_.get(); }
    QString errorText() const;

private:
    friend QCoro::Task<> startShareSession(QPointer<ShareBoardDialog> dialog);
    void showOffer(std::shared_ptr<ShareOffer> offer);
    // `text` is a key, translated when shown.
    void showError(const QString& text);
    void showError(std::function<QString()> text);
    void retranslate();

    SharePayloadBuilder build_;
    ShareDialogOptions options_;
    State state_ = State::preparing;
    std::shared_ptr<ShareOffer> offer_;
    std::function<QString()> error_;  // the text in the current language
    QLabel* title_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* offerPage_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* instructions_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

// Builds the payload, prepares the offer unless the dialog is already gone, shows it, and
// closes the dialog with true once the board was delivered. Runs once per dialog, unawaited.
QCoro::Task<> startShareSession(QPointer<ShareBoardDialog> dialog);

// Opens the share dialog over `context`'s window (a tap outside keeps it open): true when
// the board was sent, otherwise false or nothing. `timers` as for ShareBoardDialog.
QCoro::Task<std::optional<bool>> showShareSessionDialog(QWidget* context, SharePayloadBuilder build,
                                                        TimerSource& timers,
                                                        ShareDialogOptions options = {});

// The board package of a stored board, as a payload builder.
SharePayloadBuilder boardPackageBuilder(BoardStore& boards, AssetStore& assets, QString boardId);

// What the board screen's share action runs. Completes the open board's pending save first
// (`completePendingSave`: its autosave loop) so that the package holds the board as shown;
// when that save fails, says so and opens no dialog, since the package would carry an older
// board. After a delivery shows "Board sent". `timers` as for ShareBoardDialog.
QCoro::Task<> shareCurrentBoard(QWidget* context,
                                std::function<QCoro::Task<bool>()> completePendingSave,
                                SharePayloadBuilder build, TimerSource& timers,
                                ShareDialogOptions options = {});

}  // namespace velnor
