#pragma once

#include "base/life_token.h"

namespace velnor {

// The life of services that last as long as the program: never ends. The watch that steps
// over such services take when no owner's life is given.
inline LifeWatch programLife() {
    static const LifeToken* const life = new LifeToken;
    return life->watch();
}

}  // namespace velnor
