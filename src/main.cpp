#include "app/error_capture.h"
#include "app/startup.h"
#include "base/detach.h"
#include "platform/audio.h"

#include <QTimer>

int main(int argc, char* argv[]) {
    velnor::chooseMediaBackend();  // read when Qt Multimedia first loads
    velnor::VelnorApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velnor"));
    QApplication::setApplicationVersion(QStringLiteral(VELNOR_VERSION));

    velnor::Startup startup(velnor::StartupConfig::fromApplication());
    // The sequence awaits secure storage and files, so it runs on the event loop.
    QTimer::singleShot(0, &application, [&startup] { velnor::detach(startup.run()); });
    const int status = application.exec();
    velnor::waitForErrorLog();  // the last entries reach the disk
    return status;
}
