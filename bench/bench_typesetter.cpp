// The equation preview follows the user's typing, so a warm typeset plus drawing it must
// stay well under a frame budget of a typist: at most 50 ms each. The engine start (the
// bundle's evaluation) happens once, off the UI thread, and is reported.
#include "base/timer.h"
#include "platform/mathjax_typesetter.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using velnor::MathJaxSettings;
using velnor::MathJaxTypesetter;
using velnor::TypesetResult;

template <typename T>
T wait(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto running = body();
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

MathJaxTypesetter& warmTypesetter() {
    // No cache: every iteration typesets anew.
    static MathJaxTypesetter* typesetter = [] {
        auto* t =
            new MathJaxTypesetter(velnor::qtTimerSource(), MathJaxSettings{.cacheEntries = 0});
        wait(t->warmedUp());
        return t;
    }();
    return *typesetter;
}

void engineStart(benchmark::State& state) {
    for (auto _ : state) {
        MathJaxTypesetter typesetter(velnor::qtTimerSource());
        const bool ok = wait(typesetter.warmedUp());
        if (!ok) {
            state.SkipWithError("the engine did not start");
            return;
        }
        state.counters["warm_up_ms"] = static_cast<double>(typesetter.warmUpTime().count());
    }
}
BENCHMARK(engineStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void typesetAndPaint(benchmark::State& state, const QString& latex) {
    MathJaxTypesetter& typesetter = warmTypesetter();
    for (auto _ : state) {
        const TypesetResult result = wait(typesetter.typeset(latex, 28, Qt::black));
        if (!result.ok()) {
            state.SkipWithError("the formula did not typeset");
            return;
        }
        QImage image((result.formula->size * 2).toSize() + QSize(2, 2),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velnor::paintFormula(painter, *result.formula, QPointF(0, 0));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK_CAPTURE(typesetAndPaint, quadratic_formula, uR"(\frac{-b\pm\sqrt{b^2-4ac}}{2a})"_qs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    typesetAndPaint, matrix_step,
    uR"(\begin{bmatrix}1 & 1 \\ 1 & -1\end{bmatrix}\begin{bmatrix}x \\ y\end{bmatrix}=\begin{bmatrix}3 \\ 1\end{bmatrix})"_qs)
    ->Unit(benchmark::kMillisecond);
// Three rows: each bracket is built of glyphs, its middle one cut to size for Qt.
BENCHMARK_CAPTURE(
    typesetAndPaint, matrices_of_three_unknowns,
    uR"(\begin{bmatrix}1 & 1 & 1 \\ 1 & -1 & 2 \\ 2 & 1 & -1\end{bmatrix}\begin{bmatrix}x \\ y \\ z\end{bmatrix}=\begin{bmatrix}1 \\ 0 \\ 3\end{bmatrix})"_qs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typesetAndPaint, solution_line,
                  uR"(x^2=4 \;\Rightarrow\; x_{1}=-2,\; x_{2}=2)"_qs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typesetAndPaint, integral, uR"(\int_{a}^{b} f(x)\,dx)"_qs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
