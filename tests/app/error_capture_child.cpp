// A program of its own for the capture tests: the application object must be the
// program's, which the shared test main cannot give. Runs one scenario, named by its
// argument, with the error hooks installed, then prints what it saw.
#include "app/error_capture.h"
#include "base/check.h"
#include "base/detach.h"
#include "base/error_sink.h"
#include "base/file_io.h"
#include "ui/screen_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <stdexcept>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

using namespace velnor;

namespace {

QCoro::Task<> failingTask() {
    throw std::runtime_error("task failed");
    co_return;
}

void handOn() {
    // The sink hands errors to this thread as posted calls; two rounds also run what
    // those calls post.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    VelnorApplication app(argc, argv);
    installErrorHooks();
    QTextStream out(stdout);
    setErrorOfferHook([&out, &app](const CleanedError& error) {
        out << "offered " << error.kind << " on the "
            << (QThread::currentThread() == app.thread() ? "ui" : "other") << " thread\n";
    });
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (scenario == QLatin1String("slot") || scenario == QLatin1String("twice")) {
        QPushButton button(QStringLiteral("go"));
        QObject::connect(&button, &QPushButton::clicked,
                         [] { throw std::runtime_error("slot failed"); });
        button.show();
        const int clicks = scenario == QLatin1String("twice") ? 2 : 1;
        for (int i = 0; i < clicks; ++i) {
            QTest::mouseClick(&button, Qt::LeftButton);
        }
        out << "alive\n";
    } else if (scenario == QLatin1String("other")) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [] { throw 42; });
        timer.setSingleShot(true);
        timer.start(0);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        out << "alive\n";
    } else if (scenario == QLatin1String("async")) {
        detach(failingTask());
        handOn();
    } else if (scenario == QLatin1String("check")) {
        std::thread worker([] { VELNOR_CHECK(1 + 1 == 3, return ); });
        worker.join();
    } else if (scenario == QLatin1String("logged")) {
        std::thread worker([] {
            logError(QStringLiteral("file"),
                     QStringLiteral("/tmp/x/out.pdf: No such file or directory"));
        });
        worker.join();
        handOn();
    } else if (scenario == QLatin1String("screen")) {
        ScreenStack stack;
        stack.setRoot(new QWidget);
        stack.show();
        detach(stack.push([]() -> QWidget* { throw std::runtime_error("screen failed"); }));
        if (auto* text = stack.currentScreen()->findChild<QLabel*>()) {
            out << "shown " << text->text() << "\n";
        }
        handOn();
#ifdef Q_OS_UNIX
    } else if (scenario == QLatin1String("full")) {
        // A file system that runs full 200 bytes past the first entry: a write beyond that
        // comes back short (EFBIG) instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        handleReportedError(QStringLiteral("async"), QStringLiteral("before"), {});
        waitForErrorLog();
        const QByteArray before = readFileBytes(errorLogPath());
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(before.size() + 200);
        setrlimit(RLIMIT_FSIZE, &limit);
        handleReportedError(QStringLiteral("async"), QString(1000, QLatin1Char('x')), {});
        waitForErrorLog();
        const QByteArray after = readFileBytes(errorLogPath());
        out << (after == before ? "left as it was" : "changed") << " (" << before.size() << " -> "
            << after.size() << " bytes)\n";
        handleReportedError(QStringLiteral("async"), QStringLiteral("after"), {});
#endif
    } else {
        out << "unknown scenario\n";
        return 2;
    }
    handOn();
    waitForErrorLog();
    out << "done\n";
    return 0;
}
