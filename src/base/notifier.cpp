/*
 * Emits changed() on notify() until dispose() sets a flag that nothing here clears.
 */
#include "base/notifier.h"

namespace velnor {

void Notifier::notify() {
    if (!disposed_) {
        Q_EMIT changed();
    }
}

void Notifier::dispose() {
    disposed_ = true;
}

}  // namespace velnor
