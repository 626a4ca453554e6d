/*
 * Wraps each task in a small coroutine that counts down a shared state; the last one to finish
 * resumes the waiting caller.
 */
#include "base/task_race.h"

namespace velnor {

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    struct State : detail::Awaited {
        std::size_t left = 0;
        std::exception_ptr failure;
    };
    auto state = std::make_shared<State>();
    state->left = tasks.size();
    if (tasks.empty()) {
        co_return;
    }
    for (QCoro::Task<>& task : tasks) {
        // The state comes in as a parameter, not a capture: the coroutine frame keeps its
        // parameters, while the lambda object is gone after this statement.
        [](std::shared_ptr<State> s, QCoro::Task<> t) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                if (!s->failure) {
                    s->failure = std::current_exception();
                }
            }
            if (--s->left == 0) {
                s->finish();
            }
        }(state, std::move(task));
    }
    detail::AwaitFinish finished{state};
    co_await finished;
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
}

}  // namespace velnor
