#include "app/app_root.h"

#include "app/start_gate.h"

#include <QIcon>
#include "base/detach.h"
#include "base/translation.h"
#include "ui/app_logo.h"
#include "ui/language_scope.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"

namespace velnor {

AppRoot::AppRoot(const SecretStore& secrets, QWidget* parent)
    : QMainWindow(parent), secrets_(secrets) {
    initAppServices();

    screens_ = new ScreenStack(this);
    gate_ = new StartGate(*accessStore_, *cloudService_);
    screens_->setRoot(gate_);
    setCentralWidget(screens_);
    appNavigatorKey().attach(screens_);

    watchUiLanguage(this, [this] { setWindowTitle(translate(u"فيلنور")); });
    setWindowIcon(QIcon(QString::fromUtf16(AppLogo::defaultResource)));
    setMinimumSize(640, 480);
    resize(1280, 800);
}

AppRoot::~AppRoot() {
    // The two stores go with the window; the cloud services are never disposed.
    accessStore_->disposeAccessStore();
    preferences_->disposePreferencesStore();
}

void AppRoot::initAppServices() {
    cipher_ = std::make_unique<BoardCipher>(secrets_, qtTimerSource(), BoardCipher::Options{});
    cloudService_ = createCloudService(secrets_);
    cloudIndex_ = std::make_unique<CloudSyncService>(*cloudService_, *cipher_);
    preferences_ = std::make_unique<PreferencesStore>();
    accessStore_ = std::make_unique<AccessStore>();

    // Started without waiting; the start gate shows the loading page until they are done.
    initAccessState(*accessStore_, cloudIndex_->boards);
    preferences_->loadPreferences();
    detach(restoreActiveProvider(*cloudService_));
}

}  // namespace velnor
