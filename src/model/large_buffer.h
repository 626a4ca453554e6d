#pragma once

#include <cstddef>

namespace velnor {

// Filling a fresh buffer of tens of megabytes is bound by the page faults of its first
// touch, not by the copy: measured on 300 MB, 0.93 s on one thread and 0.36 s on four.
// These split that first touch over a few workers; small buffers stay on this thread.

// memcpy(to, from, size).
void copyLarge(char* to, const char* from, std::size_t size);
// Writes a zero to every page of the buffer, so the writes that follow fault no more.
void touchLarge(void* data, std::size_t size);

}  // namespace velnor
