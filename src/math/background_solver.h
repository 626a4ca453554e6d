#pragma once

#include "math/solver_latex.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QThreadPool;

namespace velnor {

// The solver's own worker: one thread, so solves run one after another, with a stack sized
// for the deepest tree the longest text can parse to (a platform's default may be 1 MB).
QThreadPool& solverPool();

// Solves off the UI thread, so no text can stall the window. UI thread.
class BackgroundSolver {
public:
    // solveEquationSafely of `text` on the solver's worker. Nothing when a newer solve was
    // asked for, or dropPending called, before this one's turn came.
    QCoro::Task<std::optional<SolveResult>> solve(QString text);
    // No solve asked for before now is wanted any more.
    void dropPending();

private:
    std::shared_ptr<std::atomic<std::uint64_t>> latest_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace velnor
