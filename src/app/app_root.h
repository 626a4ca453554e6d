#pragma once

#include "base/life_token.h"
#include "board_screen/board_screen.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "platform/file_scanner.h"
#include "platform/mathjax_typesetter.h"
#include "platform/office_converter.h"
#include "platform/secure_storage.h"
#include "store/access_store.h"
#include "store/board_cipher.h"
#include "store/local_library.h"
#include "store/preferences_store.h"

#include <QCoroTask>
#include <QMainWindow>

#include <memory>

namespace velnor {

class HomeScreen;
class ScreenStack;
class StartGate;

// The application's main window and the owner of the app-wide services, which live as
// long as it: the board key holder, the cloud service, the cloud sync service (with the
// board and asset stores), the preferences store and the access store. Its screen stack
// has the start gate at the bottom.
class AppRoot : public QMainWindow {
    Q_OBJECT

public:
    // `secrets` must outlive the window. `cloud` configures the cloud service; the window
    // adds how a finished browser sign-in brings it to the front.
    explicit AppRoot(const SecretStore& secrets, CloudConfig cloud = {}, QWidget* parent = nullptr);
    ~AppRoot() override;

    BoardCipher& cipher() { return *cipher_; }
    CloudService& cloudService() { return *cloudService_; }
    LocalLibrary& localLibrary() { return *localLibrary_; }
    CloudSyncService& cloudSync() { return *cloudSync_; }
    PreferencesStore& preferences() { return *preferences_; }
    AccessStore& accessStore() { return *accessStore_; }
    ScreenStack& screens() { return *screens_; }
    StartGate& startGate() { return *gate_; }
    EditorSettings& editorSettings() { return editorSettings_; }
    // The one LaTeX typesetter; its engine warms up when the first board screen opens.
    MathJaxTypesetter& typesetter() { return *typesetter_; }

    // The home screen, once the start gate has shown it; else null.
    HomeScreen* homeScreen() const;

    // Pushes the board screen for the board and completes once it has closed. Does nothing
    // while another screen is over the start gate.
    QCoro::Task<> openBoardScreen(QString boardId, bool limited);

protected:
    // Closing the window leaves an open board through its save first, and the window goes
    // only when every closed board is written.
    void closeEvent(QCloseEvent* event) override;

private:
    // The board menu's export and share, which need the app's stores.
    void handBoardActions(BoardScreen& screen, const QString& boardId);
    void initAppServices(CloudConfig cloud);
    BoardScreenServices boardScreenServices();
    QWidget* buildHomeScreen();
    QCoro::Task<> closeWhenSaved();

    // The life of the services below, which board screens read through references: ended
    // first when the window goes, so work that comes back to a board meets an ended life.
    LifeToken servicesLife_;
    const SecretStore& secrets_;
    std::unique_ptr<BoardCipher> cipher_;
    std::unique_ptr<CloudService> cloudService_;
    std::unique_ptr<LocalLibrary> localLibrary_;
    std::unique_ptr<CloudSyncService> cloudSync_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<AccessStore> accessStore_;
    std::unique_ptr<MathJaxTypesetter> typesetter_;
    std::unique_ptr<FileScanner> fileScanner_;
    std::unique_ptr<OfficeConverter> officeConverter_;
    ScreenStack* screens_ = nullptr;
    StartGate* gate_ = nullptr;
    EditorSettings editorSettings_;
    bool closing_ = false;
};

}  // namespace velnor
