// The library's grid of 1,000 boards: building the home screen and its first picture, against
// one keystroke in the search field with the picture after it. A keystroke should cost a
// small part of a build.
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "library/board_grid.h"
#include "library/home_screen.h"
#include "store/access_store.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"

#include "base/timer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "memory_secret_store.h"

#include <memory>

namespace {

using namespace velnor;

constexpr int kBoards = 1000;

QByteArray thumbnailPng() {
    QImage page(320, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setPen(QPen(QColor(0xFF1565C0), 3));
    for (int y = 40; y < 180; y += 36) {
        p.drawLine(30, y, 280, y + 8);
    }
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return png;
}

QList<BoardLibraryEntry> library() {
    static const QList<BoardLibraryEntry> entries = [] {
        const QByteArray png = thumbnailPng();
        const char* notebooks[] = {"", "Math", "Science", "History"};
        QList<BoardLibraryEntry> list;
        for (int i = 0; i < kBoards; ++i) {
            BoardLibraryEntry e;
            e.id = QStringLiteral("b%1").arg(1765740000000000LL + i);
            e.title = QStringLiteral("Board %1 about topic %2").arg(i).arg(i % 37);
            e.modifiedAt = 1765740000000000LL - std::int64_t(i) * 3600'000'000LL;
            e.onDevice = true;
            e.inCloud = i % 3 == 0;
            e.hasLocalChanges = i % 6 == 0;
            e.notebook = QString::fromLatin1(notebooks[i % 4]);
            e.pageCount = 1 + i % 4;
            if (i % 2 == 0) {
                e.thumbnail = png;
            }
            list.append(e);
        }
        return list;
    }();
    return entries;
}

// The app-wide services over a throw-away data folder and an in-memory key store.
struct Services {
    QTemporaryDir dir;
    // The settings files of the home screen go there too.
    bool pointed = qputenv("LOCALAPPDATA", dir.path().toUtf8());
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    CloudService cloud{secrets};
    LocalLibrary local{cipher, [this] { return dir.path(); }};
    CloudSyncService sync{cloud, local, [this] { return dir.path(); }};
    PreferencesStore preferences;
    AccessStore access;

    HomeScreenServices home() {
        return {sync, cloud, preferences, access,
                [](bool) -> QCoro::Task<QList<BoardLibraryEntry>> { co_return library(); }};
    }
};

Services& services() {
    static Services s;
    return s;
}

std::unique_ptr<HomeScreen> shownHome() {
    auto home = std::make_unique<HomeScreen>(services().home(), HomeScreenHooks{}, qtTimerSource());
    home->resize(1280, 800);
    home->show();
    QApplication::processEvents();
    return home;
}

void BM_BuildGridOf1000(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<HomeScreen> home = shownHome();
        if (home->grid()->gridModel().rowCount() != kBoards + 1) {
            state.SkipWithError("the library did not load");
            break;
        }
        benchmark::DoNotOptimize(home->grab());
        home.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_BuildGridOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Types " 1" and takes it back, by turns: both change what the grid shows.
void typeByTurns(HomeScreen& home, int& turn) {
    home.searchField()->setText(turn++ % 2 ? QStringLiteral("topic") : QStringLiteral("topic 1"));
}

void BM_SearchKeystrokeOn1000(benchmark::State& state) {
    std::unique_ptr<HomeScreen> home = shownHome();
    benchmark::DoNotOptimize(home->grab());
    int turn = 0;
    for (auto _ : state) {
        typeByTurns(*home, turn);
        benchmark::DoNotOptimize(home->grab());
    }
    state.counters["shown"] = home->grid()->gridModel().rowCount();
}
BENCHMARK(BM_SearchKeystrokeOn1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture alone, without a change: what every keystroke pays for the cards on screen.
void BM_RepaintOf1000(benchmark::State& state) {
    std::unique_ptr<HomeScreen> home = shownHome();
    for (auto _ : state) {
        benchmark::DoNotOptimize(home->grab());
    }
}
BENCHMARK(BM_RepaintOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The keystroke alone, up to the grid's new rows, without painting them.
void BM_SearchFilterOn1000(benchmark::State& state) {
    std::unique_ptr<HomeScreen> home = shownHome();
    int turn = 0;
    for (auto _ : state) {
        typeByTurns(*home, turn);
        home->grid()->doItemsLayout();
    }
}
BENCHMARK(BM_SearchFilterOn1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
