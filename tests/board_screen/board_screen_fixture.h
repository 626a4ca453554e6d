// The real board screen on a stack in a shown window, over the real secret store, real
// stores and real files in this process's data folder, with manual time.
#pragma once

#include "board_screen/board_screen.h"

#include "base/iso_time.h"
#include "base/translation.h"
#include "board_screen/board_view.h"
#include "board_screen/canvas_input.h"
#include "board_screen/floating_panel.h"
#include "board_screen/scripted_audio.h"
#include "board_screen/top_bar.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "editor/board_canvas.h"
#include "model/board_json.h"
#include "store/board_cipher.h"
#include "store/json_settings_file.h"
#include "store/panel_layout_store.h"
#include "store/pen_settings.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "ui/app_theme.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velnor {

// The lifecycle lines of the screens, in order.
inline QStringList& traceLines() {
    // One list serves the whole process, so SetUp has to clear it or a test would also see the
    // lines of the test before it.
    static QStringList lines;
    return lines;
}

// A plain function, because qInstallMessageHandler takes no capturing lambda; that is why the
// lines go to a global list. While it is installed, messages of other categories are dropped, not
// printed.
inline void captureTrace(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "velnor.lifecycle") {
        traceLines().append(message);
    }
}

// Members are built in declaration order and destroyed in reverse: the window goes first, with
// whatever screen it still holds, and the stores, timers and audio that the screen points to go
// after it. Keep window_ below them when adding a member.
class BoardScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLoggingCategory::setFilterRules(QStringLiteral("velnor.lifecycle.info=true"));
        previousHandler_ = qInstallMessageHandler(captureTrace);
        traceLines().clear();
        // pen_ refers to the holder shared by the whole app, so it is reset here and again in
        // TearDown to keep one test's pen out of the next.
        pen_ = PenSettings{};
        test::runSync(cipher_.ensureCipherReady());
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack_);
        // The empty root counts as the first level, so a stack depth of 1 means that the board
        // screen has been popped.
        stack_->setRoot(new QWidget);
        // With no layout margins, the board gets the full 1000 by 800, which the expected zoom and
        // pan values depend on.
        window_.resize(1000, 800);
        window_.show();
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        pen_ = PenSettings{};
        QLoggingCategory::setFilterRules(QString());
        // The cipher finishes its work before the key is removed from under it.
        test::runSync(cipher_.idle());
        test::runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }

    // `beforeLoad` runs on the new screen before its load finishes.
    BoardScreen* open(const QString& id, bool limited = false,
                      const std::function<void(BoardScreen&)>& beforeLoad = {}) {
        BoardScreenServices services;
        services.clock = &clock_;
        services.timers = &timers_;
        services.editorSettings = &settings_;
        services.penSettings = &pen_;
        // The hooks write into the same trace as the screen, so a test can tell during which step
        // each one was called.
        services.loadPenSettings = [] {
            traceLines().append(QStringLiteral("pen settings loaded"));
        };
        // The provider is kept beyond the screen's life, so a test can call it after the board has
        // closed.
        services.startPerfLog = [this](std::function<QString()> provider) {
            traceLines().append(QStringLiteral("perf log started"));
            perfContext_ = std::move(provider);
        };
        services.stopPerfLog = [] { traceLines().append(QStringLiteral("perf log stopped")); };
        services.startFeatureFlagRefresh = [] {
            traceLines().append(QStringLiteral("feature flags started"));
        };
        services.audioFeatureEnabled = &audioFlag_;
        services.audio = &audio_;
        services.audioRoot = [this] { return audioRoot_.path(); };
        services.layout = &layout_;
        services.typesetter = typesetter_;
        // Runs last, so a test can replace what was set above as well as add to it.
        if (moreServices_) {
            moreServices_(services);
        }
        auto* screen = new BoardScreen(
            BoardScreenConfig{sync_, local_, id, preferences_, limited, std::nullopt}, services);
        screen_ = screen;
        if (beforeLoad) {
            beforeLoad(*screen);
        }
        // The task of the push is kept because it becomes ready once the screen has been popped,
        // which settle() waits for.
        pushed_.emplace(stack_->push(screen));
        test::runSync(screen->untilLoaded());
        return screen;
    }

    // Runs the event loop until the screen is gone and every closed board has been written
    // (on its worker) and disposed.
    void settle() {
        // Deferred deletions are sent by hand, since processEvents() alone does not carry out a
        // deleteLater(). screen_ is a QPointer and turns null when the screen is really deleted.
        test::runUntil([this] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !screen_ && closingBoardCount().value() == 0 && (!pushed_ || pushed_->isReady());
        });
    }
    // Closes the open screen and settles.
    void closeBoard() {
        stack_->requestBack();
        settle();
    }
    // Time passes; a save it starts comes back from its worker through the event loop.
    void advance(std::chrono::milliseconds step) {
        timers_.advance(step);
        // Also ends when the screen is gone, so time can pass with no board open.
        test::runUntil([this] { return !screen_ || !screen_->session().saving(); });
    }

    void penStroke(BoardScreen* screen, QPointF from, QPointF to) {
        test::penStroke(screen->canvas(), from, to);
    }

    // Reads and decrypts the file afresh on each call, so it shows what is on disk and not the
    // open session. A file that cannot be opened gives nullopt.
    std::optional<BoardDocument> stored(const QString& id) {
        QFile file(local_.boards().boardFile(id));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        return tryBoardFromJson(*test::runSync(cipher_.decryptBlob(bytes)));
    }

    // For moments with no condition to wait for: several rounds, because handling one event may
    // post another.
    void pump() {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
    }
    ModalOverlay* shownDialog() { return test::shownModal(window_); }
    // The dialog open over the window, once the event loop has shown it (a failed save asks
    // once its worker is back), or nothing.
    ModalOverlay* openDialog() {
        // runUntil throws when its condition does not come true in time; that is turned into a
        // null result, which the caller can assert on.
        try {
            test::runUntil([this] { return shownDialog() != nullptr; });
        } catch (const std::runtime_error&) {
        }
        return shownDialog();
    }
    static QStringList dialogTexts(ModalOverlay* overlay) {
        QStringList texts;
        for (QLabel* label : overlay->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        return texts;
    }
    bool clickDialogButton(const QString& text) {
        ModalOverlay* overlay = openDialog();
        if (!overlay) {
            return false;
        }
        for (QPushButton* button : overlay->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                // Returns right after the click, as the click may close the dialog and leave the
                // remaining pointers dangling.
                button->click();
                return true;
            }
        }
        return false;
    }

    QString snack() {
        const auto& current = host_->messages().current();
        return current ? *current : QString();
    }

    QtMessageHandler previousHandler_ = nullptr;
    test::ManualClock clock_{1'760'000'000'000'000};
    test::ManualTimerSource timers_{clock_};
    // The suffix keeps this fixture's keys apart from those of other users of the test service.
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-screen")};
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    std::unique_ptr<CloudService> cloud_ = createCloudService(secrets_);
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{*cloud_, local_};
    PreferencesStore preferences_;
    EditorSettings settings_;
    // The app's holder, which the pen settings sheet changes.
    PenSettings& pen_ = appPenSettings();
    ValueNotifier<bool> audioFlag_{true};
    test::ScriptedAudio audio_;
    QTemporaryDir audioRoot_;
    PanelLayoutStore layout_{
        JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_screen_test.json"))};
    std::function<QString()> perfContext_;
    Typesetter* typesetter_ = nullptr;  // none: no equations
    // What a test adds to the services of the screens it opens.
    std::function<void(BoardScreenServices&)> moreServices_;
    QWidget window_;
    SnackBarHost* host_ = new SnackBarHost(&window_, timers_);
    ScreenStack* stack_ = new ScreenStack(&window_);
    std::optional<QCoro::Task<std::optional<QVariant>>> pushed_;
    QPointer<BoardScreen> screen_;
};

}  // namespace velnor
