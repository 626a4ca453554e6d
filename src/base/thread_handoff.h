#pragma once

// Qt's thread pools, mutexes and semaphores are not built for ThreadSanitizer, so the order
// they give between the thread that hands work on and the thread that takes it is invisible
// to it and shows as races. Where our code relies on that order, these two name it on an
// address both sides share: handOff after the last write the other side reads, takeOver
// before its first read. Nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define VELNOR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELNOR_TSAN 1
#endif
#endif

#ifdef VELNOR_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace velnor {

inline void handOff([[maybe_unused]] const void* channel) {
#ifdef VELNOR_TSAN
    __tsan_release(const_cast<void*>(channel));
#endif
}

inline void takeOver([[maybe_unused]] const void* channel) {
#ifdef VELNOR_TSAN
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

}  // namespace velnor
