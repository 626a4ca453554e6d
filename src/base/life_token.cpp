/*
 * Answers whether a watched life still goes on by walking from its own state outward, so one ended
 * life anywhere in the chain gives no.
 */
#include "base/life_token.h"

namespace velnor {

bool LifeWatch::alive() const {
    for (const State* state = state_.get(); state; state = state->within.get()) {
        if (!state->alive.load()) {
            return false;
        }
    }
    return state_ != nullptr;
}

LifeToken::LifeToken() : state_(std::make_shared<LifeWatch::State>()) {}

LifeToken::LifeToken(const LifeWatch& within) : LifeToken() {
    state_->within = within.state_;
}

}  // namespace velnor
