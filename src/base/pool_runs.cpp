/*
 * Spreads numbered work over a pool and the calling thread, and keeps the program's pools and its
 * counts of work still out. The caller and its helpers claim indices from one shared Runs; the
 * caller then sleeps until the done count is full and rethrows the first stored error. The pool
 * list has its own mutex, and the counters are atomics raised and lowered by the lifetimes of the
 * two guard classes.
 */
#include "base/pool_runs.h"

#include "base/pool_task.h"
#include "base/thread_handoff.h"

#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velnor {

namespace {

// Shared with the pool's tasks, which may start after the call has returned: they then
// find no index left and touch nothing else.
struct Runs {
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;
    std::exception_ptr error;

    // Takes indices until none is left.
    void take() {
        // fetch_add gives each index to one thread only. A helper that starts late gets a number
        // at or past count and leaves without reading work, which points into a call that may have
        // returned.
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            std::exception_ptr caught;
            if (!failed.load()) {
                try {
                    (*work)(i);
                } catch (...) {
                    caught = std::current_exception();
                    failed = true;
                }
            }
            handOff(this);
            const std::lock_guard lock(mutex);
            if (caught && !error) {
                error = caught;
            }
            // Skipped indices are counted as well; otherwise done would never reach count after a
            // failure and the caller would wait forever.
            if (++done == count) {
                allDone.notify_all();
            }
        }
    }
};

class RunsTask final : public QRunnable {
public:
    explicit RunsTask(std::shared_ptr<Runs> runs) : runs_(std::move(runs)) {}
    void run() override {
        takeOver(&poolTaskChannel);
        runs_->take();
    }

private:
    std::shared_ptr<Runs> runs_;
};

std::atomic<int> outstandingWork{0};
std::atomic<int> detachedWork{0};

std::mutex programPoolsMutex;
std::vector<QThreadPool*>& madePools() {
    static std::vector<QThreadPool*> pools;
    return pools;
}

}  // namespace

int outstandingPoolWork() {
    return outstandingWork.load();
}

int outstandingDetachedPoolWork() {
    return detachedWork.load();
}

DetachedPoolWork::DetachedPoolWork() {
    ++detachedWork;
}

DetachedPoolWork::~DetachedPoolWork() {
    --detachedWork;
}

OutstandingPoolWork::OutstandingPoolWork() {
    ++outstandingWork;
}

OutstandingPoolWork::~OutstandingPoolWork() {
    --outstandingWork;
}

QThreadPool* newProgramPool(int threads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    const std::lock_guard lock(programPoolsMutex);
    madePools().push_back(pool);
    return pool;
}

QList<QThreadPool*> programPools() {
    // madePools() leaves out the global pool, so it is added here first.
    QList<QThreadPool*> pools{QThreadPool::globalInstance()};
    const std::lock_guard lock(programPoolsMutex);
    for (QThreadPool* pool : madePools()) {
        pools.append(pool);
    }
    return pools;
}

void runOnPoolAndHere(int count, const std::function<void(int)>& work, QThreadPool* pool) {
    if (count <= 0) {
        return;
    }
    auto runs = std::make_shared<Runs>();
    runs->work = &work;
    runs->count = count;
    // The caller takes a share too, so count 5 on a pool of 8 threads needs 4 helpers, and count 1
    // needs none.
    const int helpers = pool ? std::min(count - 1, pool->maxThreadCount()) : 0;
    for (int h = 0; h < helpers; ++h) {
        // Made whole before the hand-off, so the pool passes on only its address.
        auto* task = new RunsTask(runs);
        handOff(&poolTaskChannel);
        pool->start(task);
    }
    runs->take();
    std::unique_lock lock(runs->mutex);
    runs->allDone.wait(lock, [&] { return runs->done == count; });
    takeOver(runs.get());
    if (runs->error) {
        std::rethrow_exception(runs->error);
    }
}

}  // namespace velnor
