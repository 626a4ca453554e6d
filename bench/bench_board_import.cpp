// Reading a board package of 600 pictures into a fresh, encrypted asset folder on the disk:
// the whole read, and how long the UI thread is held meanwhile (the longest stretch between
// two turns of its event loop, and the sum of the stretches over 2 ms).
#include "base/timer.h"
#include "library/board_package.h"
#include "model/board_json.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "memory_secret_store.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace velnor;

constexpr int kPictures = 600;
constexpr int kPictureBytes = 16 * 1024;

// A package of kPictures pictures of distinct bytes, each on the board once.
QByteArray pictureBoardPackage() {
    BoardDocument board;
    board.id = QStringLiteral("b1");
    board.title = QStringLiteral("Pictures");
    QByteArray assets;
    QRandomGenerator random(7);
    for (int i = 0; i < kPictures; ++i) {
        const QString name = QStringLiteral("img_%1.png").arg(i);
        board.elements.append(std::make_shared<ImageElement>(
            QStringLiteral("p%1").arg(i), i * 10, 0, 100, 100, name, QString(), 100, 100));
        QByteArray bytes(kPictureBytes, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), kPictureBytes / 4);
        assets += (i == 0 ? "\"" : ",\"") + name.toUtf8() + "\":\"" + bytes.toBase64() + "\"";
    }
    return R"({"format":"velnor","version":1,"board":)" + boardToJson(board) + R"(,"assets":{)" +
           assets + "}}";
}

// The gaps between turns of this thread's event loop while it runs.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
            longest_ = std::max(longest_, gap);
            if (gap > 2.0) {
                held_ += gap;
            }
            last_ = now;
        });
    }
    void start() {
        last_ = std::chrono::steady_clock::now();
        longest_ = held_ = 0;
        timer_.start();
    }
    void stop() {
        timer_.stop();
        // The last stretch, up to the end of the read.
        const double gap =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last_)
                .count();
        longest_ = std::max(longest_, gap);
        if (gap > 2.0) {
            held_ += gap;
        }
    }
    double longest() const { return longest_; }
    double held() const { return held_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double longest_ = 0;
    double held_ = 0;
};

void BM_ReadPackageOf600Pictures(benchmark::State& state) {
    const QByteArray package = pictureBoardPackage();
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    QCoro::waitFor(cipher.ensureCipherReady());
    LoopWatch watch;
    double longest = 0;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The temporary folder must be on a disk, not in memory, for the syncs to count.
        auto dir = std::make_unique<QTemporaryDir>();
        AssetStore assets(QStringLiteral("Velnor"), cipher, [&dir] { return dir->path(); });
        state.ResumeTiming();
        watch.start();
        const BoardDocument board = QCoro::waitFor(readBoardPackage(assets, package));
        watch.stop();
        benchmark::DoNotOptimize(board);
        longest = std::max(longest, watch.longest());
        held += watch.held();
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["ui_longest_ms"] = longest;
    state.counters["ui_held_ms"] = benchmark::Counter(held, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadPackageOf600Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
