// One autosave of an open board with its first page shown: serialise and encrypt, write and
// rename, sweep, thumbnail. The time is the whole save, workers included; `ui_ms` is how
// long the UI thread was busy during it (awake in its event loop rather than waiting), and
// `ui_share` that part of the whole. `ui_max_ms` is its longest busy stretch, the longest the
// screen could not answer.
#include "editor/board_controller.h"
#include "store/board_session.h"

#include "base/clock.h"
#include "base/timer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_boards.h"
#include "memory_secret_store.h"

#include <algorithm>

namespace {

// The plain Unix event dispatcher, which tells every wake-up and every wait (the GLib one
// tells a wait but not each wake-up); set before main() makes the application.
const bool kPlainDispatcher = qputenv("QT_NO_GLIB", "1");

// Wall time the UI thread spends awake between the dispatcher's wake-ups and its waits.
class UiBusyTime {
public:
    UiBusyTime() {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        blocking_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                     [this] { stop(); });
        waking_ =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { start(); });
        clock_.start();
    }
    ~UiBusyTime() {
        QObject::disconnect(blocking_);
        QObject::disconnect(waking_);
    }
    void start() {
        if (!busy_) {
            busy_ = true;
            since_ = clock_.nsecsElapsed();
        }
    }
    void stop() {
        if (busy_) {
            busy_ = false;
            const qint64 stretch = clock_.nsecsElapsed() - since_;
            totalNs += stretch;
            longestNs = std::max(longestNs, stretch);
        }
    }
    qint64 totalNs = 0;
    qint64 longestNs = 0;

private:
    QElapsedTimer clock_;
    QMetaObject::Connection blocking_;
    QMetaObject::Connection waking_;
    bool busy_ = false;
    qint64 since_ = 0;
};

// state.range(0): strokes of 100 points; range(1): 1 renders the thumbnail as the app does,
// 0 leaves it out, which shows what the thumbnail costs the UI thread.
void BM_Autosave(benchmark::State& state) {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    velnor::BoardCipher cipher(secrets, velnor::qtTimerSource(),
                               {std::chrono::hours(1), [] { return false; }});
    std::function<QString()> folder = [&dir] { return dir.path(); };
    velnor::BoardStore boards(QStringLiteral("Velnor"), cipher, folder);
    velnor::AssetStore assets(QStringLiteral("Velnor"), cipher, folder);
    velnor::EditorSettings settings;
    auto controller = std::make_shared<velnor::BoardController>(
        velnor::EditorEnvironment{velnor::systemClock(), velnor::qtTimerSource(), settings});
    const velnor::BoardDocument board = velnor::bench::largeBoard();
    const QList<velnor::StrokePtr> strokes = board.strokes.mid(0, state.range(0));
    velnor::BoardSession::Hooks hooks;
    if (state.range(1) == 0) {
        hooks.renderThumbnail = [](const velnor::BoardDocument&, const QHash<QString, QImage>&) {
            return std::optional<QByteArray>();
        };
    }
    auto session =
        velnor::BoardSession::create(controller, boards, assets, QStringLiteral("b1"), hooks,
                                     velnor::systemClock(), velnor::qtTimerSource());
    QCoro::waitFor(session->loadBoardSession());
    QCoro::waitFor(cipher.ensureCipherReady());
    velnor::strokeListAddAll(controller->currentPageStrokes(), strokes);
    qint64 uiNs = 0;
    qint64 uiLongestNs = 0;
    qint64 wholeNs = 0;
    for (auto _ : state) {
        QElapsedTimer whole;
        whole.start();
        UiBusyTime ui;
        ui.start();
        session->scheduleAutosave();
        benchmark::DoNotOptimize(QCoro::waitFor(session->autosaveLoop()));
        ui.stop();
        wholeNs += whole.nsecsElapsed();
        uiNs += ui.totalNs;
        uiLongestNs = std::max(uiLongestNs, ui.longestNs);
    }
    const double n = double(state.iterations());
    state.counters["ui_ms"] = uiNs / n / 1e6;
    state.counters["ui_max_ms"] = uiLongestNs / 1e6;
    state.counters["ui_share"] = double(uiNs) / double(std::max<qint64>(wholeNs, 1));
}
BENCHMARK(BM_Autosave)
    ->ArgNames({"strokes", "thumbnail"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
