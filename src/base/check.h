#pragma once

#include "base/error_sink.h"

// VELNOR_CHECK(cond, recovery): for internal conditions the program can recover from
// (a stale index, an unexpected empty list). When `cond` is false it reports a "check"
// error and runs `recovery`, e.g. `VELNOR_CHECK(page, return);`. The recovery runs in the
// caller's own scope, so `continue` and `break` act on the caller's loop.
// Use Q_ASSERT or a hard failure instead when going on would corrupt user data.
#define VELNOR_CHECK(cond, recovery)                                                               \
    if (cond) [[likely]] {                                                                         \
    } else {                                                                                       \
        ::velnor::reportError(                                                                     \
            QStringLiteral("check"),                                                               \
            QStringLiteral("check failed: %1 (%2:%3)")                                             \
                .arg(QStringLiteral(#cond), QStringLiteral(__FILE__), QString::number(__LINE__))); \
        recovery;                                                                                  \
    }                                                                                              \
    do {                                                                                           \
    } while (false)
