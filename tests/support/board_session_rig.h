// An open empty board over real encrypted stores in a data folder of its own and the real
// keyring, with a shown view and its window's snack bar, for the flows that bring files
// onto a board.
#pragma once

#include "platform/secure_storage.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_session.h"
#include "store/board_store.h"
#include "support/editor_fixture.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/work_left.h"
#include "ui/snack_bar_host.h"

#include <QTemporaryDir>
#include <QWidget>

namespace velnor::test {

class BoardSessionRig : public EditorOnManualTime {
protected:
    // `keyring` sets this rig's secure-storage entries apart from other tests'.
    explicit BoardSessionRig(const char* keyring)
        : secrets_(testSecureStorageService() + QString::fromUtf8(keyring)) {}

    // Loads board "b1" and shows the 1000 x 800 view.
    void openSession(BoardSession::Hooks hooks = {}) {
        runSync(cipher_.ensureCipherReady());
        session_ = BoardSession::create(sharedController_, boards_, assets_, QStringLiteral("b1"),
                                        std::move(hooks), clock_, timers_);
        runSync(session_->loadBoardSession());
        window_.resize(1000, 800);
        view_ = new QWidget(&window_);
        view_->resize(1000, 800);
        snacks_ = new SnackBarHost(&window_, timers_);
        window_.show();
        controller_.setViewport(QSizeF(1000, 800));
    }
    // Waits first for the decodes and renders the board still has out, while all they come
    // back to is there.
    void closeSession() {
        finishPoolWork();
        session_->disposeBoardSession();
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }

    QTemporaryDir data_;
    SecureStorage secrets_;
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    std::function<QString()> folder_ = [this] { return data_.path(); };
    BoardStore boards_{QStringLiteral("Velnor"), cipher_, folder_};
    AssetStore assets_{QStringLiteral("Velnor"), cipher_, folder_};
    std::shared_ptr<BoardSession> session_;
    QWidget window_;
    QWidget* view_ = nullptr;
    SnackBarHost* snacks_ = nullptr;
};

}  // namespace velnor::test
