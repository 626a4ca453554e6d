#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace velnor::test {

// Keeps every thread of a pool (the global one unless named) busy, so work handed to it waits
// in its queue and a test can act while that work is in flight. Released on destruction at
// the latest.
class HeldWorkers {
public:
    explicit HeldWorkers(QThreadPool* pool = QThreadPool::globalInstance()) : pool_(pool) {
        const int threads = pool_->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            holdNext();
        }
        state_->started.acquire(threads);
    }
    ~HeldWorkers() { state_->gate.release(held_); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // Queues a job behind what is queued now that holds the thread that runs it: after
    // release(1), that thread does the work queued before and is held again.
    void holdNext() {
        ++held_;
        pool_->start([state = state_] {
            state->started.release();
            state->gate.acquire();
        });
    }
    void release(int threads) {
        held_ -= threads;
        state_->gate.release(threads);
    }

private:
    // Shared with the jobs, which may outlive this object by the time they wake.
    struct State {
        QSemaphore started;
        QSemaphore gate;
    };
    QThreadPool* pool_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    int held_ = 0;
};

}  // namespace velnor::test
