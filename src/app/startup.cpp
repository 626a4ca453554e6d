#include "app/startup.h"

#include "app/endpoints.h"
#include "app/error_capture.h"
#include "platform/web_font_loader.h"
#include "render/text_layout.h"

#include "app/install_marker.h"
#include "app/startup_steps.h"
#include "store/language_settings.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"

#include <QCoreApplication>

namespace velnor {

StartupConfig StartupConfig::fromApplication() {
    return StartupConfig{QCoreApplication::applicationDirPath(),
                         QString::fromUtf16(defaultSecureStorageService)};
}

Startup::Startup(StartupConfig config)
    : config_(std::move(config)), secureStorage_(config_.secureStorageService) {}

Startup::~Startup() = default;

QCoro::Task<> Startup::run() {
    co_await runInstallMarkerCheck(config_.executableDir, secureStorage_, resetCloudTokens);
    installErrorHooks();
    initErrorReporting();
    loadLanguage();  // before the first frame, so it is already in the chosen language
    // The first minimum-version check goes out at once, so the site must be known by then.
    CloudConfig cloud = applyEndpointSettings();
    startUpdateNoticeTimer();
    runRootApp(std::move(cloud));
}

void Startup::runRootApp(CloudConfig cloud) {
    installBuiltInFonts();
    setFontResolver([](const QString& family) { return webFontLoader().registeredFamily(family); });
    installAppTheme();
    installLanguageScope();
    root_ = std::make_unique<AppRoot>(secureStorage_, std::move(cloud));
    root_->show();
}

}  // namespace velnor
