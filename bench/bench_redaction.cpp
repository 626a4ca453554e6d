// Cleaning an error text before it is logged: redactSecrets over 200,000 characters (the
// size of a long stack trace with its messages), once of ordinary text and once dense with
// secrets and personal data. It runs on the UI thread for every reported error, so it
// should stay near 3 ms.
#include "app/error_capture.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString textOf(const QStringList& lines, qsizetype size) {
    QString text;
    text.reserve(size + 200);
    for (qsizetype i = 0; text.size() < size; ++i) {
        text += lines[i % lines.size()];
        text += QLatin1Char('\n');
    }
    return text.left(size);
}

const QStringList& ordinaryLines() {
    static const QStringList lines = {
        "#12 0x00007f3a1c2b4d5e in velnor::BoardStore::saveBoard(board.cpp:412)",
        "check failed: page (src/editor/session.cpp:88) after 3 of 5 retries in 250 ms",
        "cannot open session.json: No such file or directory (errno 2)",
        QString::fromUtf16(u"تعذّر حفظ اللوحة في الصفحة ٣ من ١٢ بعد ٢٥٠ مللي ثانية"),
        "HTTP 404 Not Found from https://graph.microsoft.com/v1.0/me/drive/items",
        "saved at 2024-05-01 12:30:45.123, 1920 x 1080, version 6.5.3",
    };
    return lines;
}

const QStringList& secretLines() {
    static const QStringList lines = {
        "Authorization: Bearer ya29.a0AfB_byC1d2E3f4G5h6 rejected",
        R"({"access_token":"ya29.a0Af","refresh_token":"1//0gSecret","expires_in":3599})",
        "Cookie: theme=dark; SID=31d4d96e407aad42; lang=ar",
        "GET /api?sessionid=xyz987abc&api_key=AIzaSyA1b2C3d4&page=2",
        "invalid token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fw",
        QString::fromUtf16(u"اتصل على ٠٥٠١٢٣٤٥٦٧ أو 050 123 4567 أو ali@مثال.com"),
        R"(open C:\Users\jane\AppData\Local\Velnor or \\srv\Users\jane failed)",
    };
    return lines;
}

void redact(benchmark::State& state, const QStringList& lines) {
    const QString text = textOf(lines, 200000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velnor::redactSecrets(text));
    }
    state.counters["chars"] = double(text.size());
    state.SetItemsProcessed(state.iterations() * text.size());
}

void BM_RedactOrdinaryText(benchmark::State& state) {
    redact(state, ordinaryLines());
}

void BM_RedactTextFullOfSecrets(benchmark::State& state) {
    redact(state, secretLines());
}

}  // namespace

BENCHMARK(BM_RedactOrdinaryText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactTextFullOfSecrets)->Unit(benchmark::kMillisecond);
