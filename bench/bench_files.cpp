// Settings files are read at start and written on every change of a setting: both must
// stay far below a frame. The durable write is dominated by the flush to disk.
#include "base/file_io.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QJsonObject sampleSettings(int entries) {
    QJsonObject values;
    QJsonArray colors;
    for (int i = 0; i < entries; ++i) {
        // The sum is above the range of int, so it is stored as a 64-bit integer and stays
        // positive; entry 2 gives 0xFF0007A2. With 1,000 entries the largest offset is 976,023,
        // which never reaches the top byte.
        colors.append(qint64(0xFF000000u + unsigned(i) * 977u));
    }
    values.insert(QStringLiteral("recentColors"), colors);
    values.insert(QStringLiteral("lang"), QStringLiteral("ar"));
    return values;
}

void BM_AtomicWrite(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("f.json"));
    const QByteArray bytes(state.range(0), 'x');
    for (auto _ : state) {
        // The path stays the same, so only the first write creates the file and the later ones
        // replace it.
        velnor::writeFileAtomic(path, bytes);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AtomicWrite)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_SettingsRead(benchmark::State& state) {
    const velnor::JsonSettingsFile file(QStringLiteral("Velnor"), QStringLiteral("bench.json"));
    // Both settings benchmarks use the same file name, so each writes its own content first and
    // does not depend on which ran before.
    file.write(sampleSettings(int(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.read());
    }
}
BENCHMARK(BM_SettingsRead)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SettingsReadModifyWrite(benchmark::State& state) {
    const velnor::JsonSettingsFile file(QStringLiteral("Velnor"), QStringLiteral("bench.json"));
    file.write(sampleSettings(50));
    int n = 0;
    for (auto _ : state) {
        QJsonObject values = file.read();
        // Inserting under an existing key replaces its value, so the object stays at three keys
        // while its content differs on every write.
        values.insert(QStringLiteral("counter"), ++n);
        file.write(values);
    }
}
BENCHMARK(BM_SettingsReadModifyWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    // Has to happen before the cache reset and before the benchmarks run, so their settings files
    // land in the temporary folder, which is removed when main returns.
    qputenv("LOCALAPPDATA", QFile::encodeName(data.path()));
    velnor::resetAppDataDirCache();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
