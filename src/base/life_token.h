#pragma once

#include <atomic>
#include <memory>

namespace velnor {

class LifeToken;

// Whether an owner is still there, for work that comes back to it later. A coroutine takes
// the watch of what it will touch before it awaits a pool job, a timer, a process or a reply,
// and asks it right after, before any member access: a watch that says no means the owner,
// or something it reads through a reference, has ended, and the work ends without touching
// anything. Cheap to copy; safe to ask from any thread, so a pool job can skip work nobody
// will take. A default watch watches nothing and is never alive.
class LifeWatch {
public:
    LifeWatch() = default;
    bool alive() const;
    explicit operator bool() const { return alive(); }

private:
    friend class LifeToken;
    struct State {
        std::atomic<bool> alive{true};
        // The life this one is within, if any: ending that one ends this one too.
        std::shared_ptr<const State> within;
    };
    explicit LifeWatch(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

// The owner's side: held as a member and ended first, in the destructor and in dispose(),
// so every watch taken from it says no from then on. A token made within another life (a
// board within the services it reads through references) ends when either ends.
class LifeToken {
public:
    LifeToken();
    explicit LifeToken(const LifeWatch& within);
    ~LifeToken() { end(); }
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    void end() { state_->alive.store(false); }
    bool alive() const { return LifeWatch(state_).alive(); }
    LifeWatch watch() const { return LifeWatch(state_); }

private:
    std::shared_ptr<LifeWatch::State> state_;
};

}  // namespace velnor
