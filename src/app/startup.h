#pragma once

#include "app/app_root.h"
#include "platform/secure_storage.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velnor {

// What start-up reads from its surroundings; tests point these elsewhere.
struct StartupConfig {
    // The folder whose "install_marker.txt" identifies the installation.
    QString executableDir;
    // The secure-storage service under which every entry of the program is kept.
    QString secureStorageService;

    // The running executable's folder and the default service. Needs the application object.
    static StartupConfig fromApplication();
};

// The program's start-up sequence. The application object must exist (step one of the
// sequence); run() then goes through the remaining steps in their fixed order and shows
// the root window. Owns the root window; lives in main() until the event loop ends.
class Startup {
public:
    explicit Startup(StartupConfig config);
    ~Startup();

    QCoro::Task<> run();

    // The shown root window, or null before run() has reached its last step.
    AppRoot* root() const { return root_.get(); }

private:
    void runRootApp(CloudConfig cloud);

    StartupConfig config_;
    SecureStorage secureStorage_;
    std::unique_ptr<AppRoot> root_;
};

}  // namespace velnor
