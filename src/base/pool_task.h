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

// Runs `job` on a worker of `pool` and gives back its value, or raises its failure again
// here. The job is destroyed on the worker before its value is handed back, so what it holds
// is released by the time the caller resumes. The hand-off is named for the race checker.
template <typename T>
QCoro::Task<T> runOnPool(QThreadPool* pool, std::function<T()> job) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    const void* channel = promise.get();
    // Made before the hand-off: moving the job into the task writes what the worker reads.
    std::function<void()> task = [promise, channel, job = std::move(job)]() mutable {
        takeOver(channel);
        Outcome outcome;
        try {
            outcome.value = job();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        job = nullptr;
        handOff(channel);
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    handOff(channel);
    pool->start(std::move(task));
    Outcome outcome = co_await future;
    takeOver(channel);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

}  // namespace velnor
