// The home screen's library: listing 200 boards of 2,000 strokes each as summaries (with the
// summary index gone and up to date) against only opening the same files, and the whole local
// library load against the summaries and thumbnail reads alone. Ratios are the figures to watch.
#include "base/file_io.h"
#include "cloud/cloud_sync_service.h"
#include "model/board_json.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_boards.h"
#include "memory_secret_store.h"

#include <optional>
#include <random>

namespace {

using namespace velnor;

constexpr int kBoards = 200;
constexpr int kStrokes = 2000;

BoardDocument libraryBoard(int index) {
    std::mt19937 rng{unsigned(index)};
    BoardDocument d;
    d.id = QStringLiteral("b%1").arg(1'700'000'000'000'000 + index);
    d.title = QStringLiteral("سبورة %1").arg(index);
    d.modifiedAt = 1'700'000'000'000'000 + std::int64_t(index) * 60'000'000;
    d.notebook = QStringLiteral("رياضيات");
    for (int s = 0; s < kStrokes; ++s) {
        d.strokes.append(bench::scatteredStroke(rng, s, 40, 2000));
    }
    d.pages.append(BoardPage{});
    return d;
}

QByteArray thumbnailPng() {
    QImage image(480, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 300; y += 7) {
        for (int x = 0; x < 480; x += 3) {
            image.setPixel(x, y, qRgb(20, 33, (x * y) % 255));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A data folder of kBoards saved boards with thumbnails, made once.
struct Library {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    CloudService cloud{secrets};
    LocalLibrary local{cipher, [this] { return dir.path(); }};
    CloudSyncService sync{cloud, local, [this] { return dir.path(); }};
    QStringList paths;
    qint64 bytes = 0;

    Library() {
        const QByteArray png = thumbnailPng();
        for (int i = 0; i < kBoards; ++i) {
            const BoardDocument d = libraryBoard(i);
            QCoro::waitFor(local.boards().saveBoard(d));
            QCoro::waitFor(local.boards().writeThumbnail(d.id, png));
            paths << local.boards().boardFile(d.id);
            bytes += QFileInfo(paths.last()).size();
        }
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void counters(benchmark::State& state) {
    state.counters["boards"] = kBoards;
    state.counters["MB"] = double(library().bytes) / 1e6;
}

// The floor: reading and opening every board file, nothing read from the JSON.
void BM_ReadAndDecryptFiles(benchmark::State& state) {
    Library& lib = library();
    const BoardCipher::Sealer sealer = QCoro::waitFor(lib.cipher.sealer());
    for (auto _ : state) {
        for (const QString& path : lib.paths) {
            benchmark::DoNotOptimize(sealer.open(readFileBytes(path)));
        }
    }
    counters(state);
}
BENCHMARK(BM_ReadAndDecryptFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listing with its summary index gone (the first after an update or a lost index:
// every board opened, the index written), and with it up to date (no board opened).
void BM_ListBoardSummaries(benchmark::State& state) {
    Library& lib = library();
    const bool warm = state.range(0) == 1;
    QCoro::waitFor(lib.local.listSummaries());
    for (auto _ : state) {
        std::optional<BoardStore> fresh;
        if (!warm) {
            state.PauseTiming();
            QFile::remove(lib.local.boards().summaryIndexFile());
            fresh.emplace(QStringLiteral("Velnor"), lib.cipher, [&lib] { return lib.dir.path(); });
            state.ResumeTiming();
        }
        const QList<BoardSummary> list =
            QCoro::waitFor(fresh ? fresh->listBoardSummaries() : lib.local.listSummaries());
        if (list.size() != kBoards) {
            state.SkipWithError("boards missing");
            break;
        }
    }
    state.SetLabel(warm ? "index warm" : "index cold");
    counters(state);
}
BENCHMARK(BM_ListBoardSummaries)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the library read before: every board built in full.
void BM_ListBoardsInFull(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(lib.local.boards().listBoards()));
    }
    counters(state);
}
BENCHMARK(BM_ListBoardsInFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts alone: summaries, then every thumbnail.
void BM_SummariesAndThumbnails(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        const QList<BoardSummary> list = QCoro::waitFor(lib.local.boards().listBoardSummaries());
        for (const BoardSummary& board : list) {
            benchmark::DoNotOptimize(QCoro::waitFor(lib.local.boards().readThumbnail(board.id)));
        }
    }
    counters(state);
}
BENCHMARK(BM_SummariesAndThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLocalLibrary(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        const QList<BoardLibraryEntry> entries = QCoro::waitFor(lib.sync.loadBoardLibrary(false));
        if (entries.size() != kBoards || !entries.front().thumbnail) {
            state.SkipWithError("entries missing");
            break;
        }
    }
    counters(state);
}
BENCHMARK(BM_LoadLocalLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// One board's plain text: the summary against decrypting it and against reading it in full.
void BM_OneBoardStep(benchmark::State& state) {
    Library& lib = library();
    const BoardCipher::Sealer sealer = QCoro::waitFor(lib.cipher.sealer());
    const QByteArray sealed = readFileBytes(lib.paths.front());
    const QByteArray plain = *sealer.open(sealed);
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                benchmark::DoNotOptimize(sealer.open(sealed));
                break;
            case 1:
                benchmark::DoNotOptimize(tryBoardSummaryFromJson(plain));
                break;
            default:
                benchmark::DoNotOptimize(tryBoardFromJson(plain));
        }
    }
    state.SetLabel(state.range(0) == 0 ? "decrypt" : state.range(0) == 1 ? "summary" : "full read");
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_OneBoardStep)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
