#pragma once

#include "base/thread_handoff.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

// The address every pool task names its hand-off on. It is one for all tasks because the
// worker can take a hand-off over only on an address it knows before reading anything of the
// task, whose closure the submitting thread wrote.
inline const char poolTaskChannel = 0;

// How much work of the program's own handed to a pool has not come back yet: queued, running,
// or done with its value not yet taken where it is awaited. Zero once nothing started on a
// pool can come back any more, which is what the end of every test checks.
int outstandingPoolWork();

// Counts as one piece of outstanding pool work for as long as it lives: a local of the
// coroutine that awaits the work, or a capture of a job whose result nobody awaits.
class OutstandingPoolWork {
public:
    OutstandingPoolWork();
    ~OutstandingPoolWork();
    OutstandingPoolWork(const OutstandingPoolWork&) = delete;
    OutstandingPoolWork& operator=(const OutstandingPoolWork&) = delete;
};

// Work handed to a pool that nothing waits for and that comes back to nothing, such as making
// files already written durable: it holds only copies of its own (file names), so it may
// outlast whoever started it. Counted apart, so the end of a test waits for it to finish
// instead of taking it for work that could come back into objects already gone.
int outstandingDetachedPoolWork();

class DetachedPoolWork {
public:
    DetachedPoolWork();
    ~DetachedPoolWork();
    DetachedPoolWork(const DetachedPoolWork&) = delete;
    DetachedPoolWork& operator=(const DetachedPoolWork&) = delete;
};

// Runs `job` on a worker of `pool` and gives back its value, or raises its failure again
// here. The job is destroyed on the worker before its value is handed back, so what it holds
// is released by the time the caller resumes. The hand-off is named for the race checker.
template <typename T>
QCoro::Task<T> runOnPool(QThreadPool* pool, std::function<T()> job) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    const OutstandingPoolWork outstanding;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    // Made before the hand-off: moving the job into the task writes what the worker reads.
    std::function<void()> task = [promise, job = std::move(job)]() mutable {
        takeOver(&poolTaskChannel);
        Outcome outcome;
        try {
            outcome.value = job();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        job = nullptr;
        handOff(&poolTaskChannel);
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    handOff(&poolTaskChannel);
    pool->start(std::move(task));
    Outcome outcome = co_await future;
    takeOver(&poolTaskChannel);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

}  // namespace velnor
