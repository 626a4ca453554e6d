#include "math/background_solver.h"

#include "base/pool_runs.h"
#include "base/pool_task.h"
#include "math/equation_solver.h"

#include <QThreadPool>

namespace velnor {

QThreadPool& solverPool() {
    static QThreadPool* pool = [] {
        QThreadPool* made = newProgramPool(1);
        made->setStackSize(32u * 1024 * 1024);
        return made;
    }();
    return *pool;
}

QCoro::Task<std::optional<SolveResult>> BackgroundSolver::solve(QString text) {
    const std::uint64_t number = ++*latest_;
    std::function<std::optional<SolveResult>()> job = [text = std::move(text), latest = latest_,
                                                       number]() -> std::optional<SolveResult> {
        if (latest->load() != number) {
            return std::nullopt;
        }
        return solveEquationSafely(text);
    };
    co_return co_await runOnPool(&solverPool(), std::move(job));
}

void BackgroundSolver::dropPending() {
    ++*latest_;
}

}  // namespace velnor
