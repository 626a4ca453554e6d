// The main() of the audio tests: before Qt Multimedia is first used, a private PulseAudio
// server starts with a null sink playing a 440 Hz tone and that sink's monitor as the default
// microphone. With VELNOR_AUDIO_NO_SERVER set, no server is started and none can be found; with
// VELNOR_AUDIO_CHILD set, a test's child process uses its parent's server and home.
#include "platform/audio.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class PulseServer {
public:
    PulseServer() {
        const QString run = dir_.path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qunsetenv("PULSE_SERVER");
        const QString script = dir_.path() + QStringLiteral("/server.pa");
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(
                "load-module module-native-protocol-unix\n"
                "load-module module-null-sink sink_name=vnull\n"
                "load-module module-sine sink=vnull frequency=440\n"
                // Qt lists no monitor sources, so the monitor becomes a normal one.
                "load-module module-remap-source master=vnull.monitor source_name=vmic\n"
                "set-default-sink vnull\n"
                "set-default-source vmic\n");
        }
        file.close();
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.setStandardOutputFile(QProcess::nullDevice());
        const QStringList serverArguments{QStringLiteral("--daemonize=no"),
                                          QStringLiteral("-n"),
                                          QStringLiteral("--exit-idle-time=-1"),
                                          QStringLiteral("--log-level=error"),
                                          QStringLiteral("-F"),
                                          script};
        server_.start(QStringLiteral("pulseaudio"), serverArguments);
        if (!server_.waitForStarted()) {
            std::fprintf(stderr, "audio tests: pulseaudio did not start\n");
            return;
        }
        // Ready once a client gets an answer: about 0.2 s after the start on a quiet machine,
        // much later on a loaded one. The deadline only guards against a server that hangs.
        QDeadlineTimer limit(60000);
        while (!ready_ && !limit.hasExpired() && server_.state() == QProcess::Running) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            ready_ = info.waitForFinished(30000) && info.exitCode() == 0;
            if (!ready_) {
                server_.waitForFinished(50);
            }
        }
        if (!ready_) {
            std::fprintf(stderr, "audio tests: pulseaudio did not answer\n");
        }
    }
    ~PulseServer() {
        QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
        bool ok = false;
        const qint64 pid =
            pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong(&ok) : 0;
        if (ok && pid > 0 && pid == server_.processId()) {
            ::kill(pid_t(pid), SIGTERM);
        } else {
            server_.terminate();
        }
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool child = qEnvironmentVariableIsSet("VELNOR_AUDIO_CHILD");
    if (!child) {
        velnor::test::isolateHome();
    }
    velnor::chooseMediaBackend();
    // One plugin registry for every run, so that no test process scans the plugins again.
    if (!qEnvironmentVariableIsSet("GST_REGISTRY_1_0")) {
        qputenv("GST_REGISTRY_1_0", VELNOR_GST_REGISTRY);
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<PulseServer> server;
    QTemporaryDir empty;
    if (qEnvironmentVariableIsSet("VELNOR_AUDIO_NO_SERVER")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(empty.path()));
        qputenv("PULSE_SERVER", QFile::encodeName(empty.path() + QStringLiteral("/none")));
    } else if (!child) {
        server = std::make_unique<PulseServer>();
    }
    return RUN_ALL_TESTS();
}
