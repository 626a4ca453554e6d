#pragma once

#include <QCoroTask>

namespace velnor {

// Runs a task that nobody awaits. QCoro keeps an unawaited task's exception in its
// promise and drops it; detach() sends it to the error sink (kind "async") instead.
void detach(QCoro::Task<> task);

// The task, with any exception it ends with sent to the error sink (kind "async") instead of
// to the awaiter; for a task that runs unawaited but that someone may wait for later.
QCoro::Task<> reportingFailures(QCoro::Task<> task);

template <typename T>
void detach(QCoro::Task<T> task) {
    detach([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)));
}

}  // namespace velnor
