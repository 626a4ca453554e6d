#pragma once

#include <QThreadPool>

#include <QList>

#include <functional>

namespace velnor {

// Runs work(0) .. work(count - 1), each index once, on this thread and on up to as many
// workers of `pool` as it has threads, and returns once every index has finished. This
// thread takes indices too and never waits for one that has not started, so a worker of
// the same pool may call it: with every thread busy it simply does all the work itself.
// After a failure the indices not yet taken are skipped, and the first failure is raised
// here once the ones running have finished.
void runOnPoolAndHere(int count, const std::function<void(int)>& work,
                      QThreadPool* pool = QThreadPool::globalInstance());

// A pool of the program's own with `threads` threads, never destroyed (work queued at exit must
// not meet a pool already gone), and listed so that whoever must know that no work is left
// (a test's end) waits for it too.
QThreadPool* newProgramPool(int threads);

// The global pool and every pool newProgramPool made, in the order they were made.
QList<QThreadPool*> programPools();

}  // namespace velnor
