// One autosave of an open board of 10,000 strokes of 100 points: serialise and encrypt (on a
// worker for a board this size), write and rename, sweep, thumbnail. The time is the whole
// save, worker included.
#include "editor/board_controller.h"
#include "store/board_session.h"

#include "base/clock.h"
#include "base/timer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "memory_secret_store.h"

#include <cmath>

namespace {

// state.range(0): 1 renders the thumbnail as the app does, 0 leaves it out, which shows what
// the rest of the save costs the UI thread.
void BM_AutosaveLargeBoard(benchmark::State& state) {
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
    QList<velnor::StrokePtr> strokes;
    for (int s = 0; s < 10000; ++s) {
        auto stroke = std::make_shared<velnor::Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->width = 3;
        for (int i = 0; i < 100; ++i) {
            const double a = s * 0.37 + i * 0.05;
            stroke->points.append(
                velnor::StrokePoint{s + std::cos(a) * 40, s + std::sin(a) * 40, 0.5});
        }
        strokes.append(stroke);
    }
    velnor::BoardSession::Hooks hooks;
    if (state.range(0) == 0) {
        hooks.renderThumbnail = [](const velnor::BoardDocument&, const QHash<QString, QImage>&) {
            return std::optional<QByteArray>();
        };
    }
    auto session =
        velnor::BoardSession::create(controller, boards, assets, QStringLiteral("b1"), hooks,
                                     velnor::systemClock(), velnor::qtTimerSource());
    QCoro::waitFor(session->loadBoardSession());
    velnor::strokeListAddAll(controller->currentPageStrokes(), strokes);
    for (auto _ : state) {
        session->scheduleAutosave();
        benchmark::DoNotOptimize(QCoro::waitFor(session->autosaveLoop()));
    }
}
BENCHMARK(BM_AutosaveLargeBoard)
    ->ArgName("thumbnail")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
