/*
 * Allocates, fills and releases large byte buffers with few page faults. Copies and first touches
 * of 8 MB or more are split among the workers, and allocations from 4 MB up take whole huge pages,
 * advised before anything touches them. Separately, a per-thread chain of SpendableText scopes
 * records which texts may have their pages given back. The paging advice is compiled for Linux and
 * does nothing elsewhere.
 */
#include "model/large_buffer.h"

#include "model/workers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velnor {

namespace {

constexpr std::size_t kWorthSharing = std::size_t(8) << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a buffer is not worth whole huge pages.
constexpr std::size_t kWorthHugePages = std::size_t(4) << 20;

// Runs work(from, to) on `size` split into page-aligned runs, one per worker.
template <typename Work>
void shared(std::size_t size, Work&& work) {
    const std::size_t workers = workerCount();
    if (size < kWorthSharing || workers < 2) {
        work(std::size_t(0), size);
        return;
    }
    // Dividing before multiplying avoids overflow, and the last bound is size itself, so the
    // remainder is not lost. For 10,000,000 bytes and 3 workers the bounds are 0, 3,330,048,
    // 6,664,192 and 10,000,000.
    const auto bound = [&](std::size_t w) {
        return w == workers ? size : std::min(size, size / workers * w / kPage * kPage);
    };
    onWorkers(workers, [&](std::size_t w) { work(bound(w), bound(w + 1)); });
}

}  // namespace

void copyLarge(char* to, const char* from, std::size_t size) {
    if (size == 0) {
        return;  // either pointer may be null then
    }
    shared(size, [&](std::size_t a, std::size_t b) { std::memcpy(to + a, from + a, b - a); });
}

void touchLarge(void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    shared(size, [&](std::size_t a, std::size_t b) {
        // One byte per page is enough to fault it in, but it overwrites content, so touch before
        // filling.
        for (std::size_t i = a; i < b; i += kPage) {
            bytes[i] = 0;
        }
    });
}

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    const std::uintptr_t begin = std::uintptr_t(data);
    // Rounds inward to whole huge pages: a buffer from 3 MB to 7 MB gets advice for 4 MB to 6 MB.
    const std::uintptr_t from = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t to = (begin + size) / kHugePage * kHugePage;
    if (data && to > from) {
        // Only advice: where it is refused, the pages stay small.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
}

void giveBackPages([[maybe_unused]] char* from, [[maybe_unused]] char* to) {
#ifdef __linux__
    // Rounds inward because dropping a partly covered page would also zero its neighbours' bytes:
    // [5000, 20000) gives back [8192, 16384).
    const std::uintptr_t begin = (std::uintptr_t(from) + kPage - 1) / kPage * kPage;
    const std::uintptr_t end = std::uintptr_t(to) / kPage * kPage;
    if (from && end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
#endif
}

namespace {
thread_local SpendableText* innermostSpendable = nullptr;
}  // namespace

SpendableText::SpendableText(const char* data, std::size_t size)
    : data_(data), size_(size), outer_(innermostSpendable) {
    // Scopes form a stack through outer_, so they must end on the same thread in reverse order of
    // their creation.
    innermostSpendable = this;
}

SpendableText::~SpendableText() {
    innermostSpendable = outer_;
}

SpendableText* SpendableText::covering(const char* data, std::size_t size) {
    const auto at = std::uintptr_t(data);
    for (SpendableText* s = innermostSpendable; s; s = s->outer_) {
        const auto begin = std::uintptr_t(s->data_);
        // Compares against the room left instead of adding, which could wrap: at offset 60 of 100
        // bytes, 40 fit and 41 do not.
        if (s->data_ && at >= begin && at - begin <= s->size_ && size <= s->size_ - (at - begin)) {
            return s;
        }
    }
    return nullptr;
}

std::align_val_t LargeBuffer::alignment(std::size_t size) {
    return std::align_val_t(size >= kWorthHugePages ? kHugePage : 64);
}

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
    if (size == 0) {
        return;
    }
    if (size < kWorthHugePages) {
        data_ = static_cast<char*>(::operator new(size, alignment(size)));
        return;
    }
    // Whole huge pages, so the advice covers all of it.
    if (size > std::numeric_limits<std::size_t>::max() - kHugePage) {
        // Without this check the rounding below could wrap to a tiny allocation.
        throw std::bad_alloc();
    }
    // A 5 MB request allocates 6 MB, while size() still reports 5 MB.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    data_ = static_cast<char*>(::operator new(rounded, alignment(size)));
    adviseHugePages(data_, rounded);
}

LargeBuffer::~LargeBuffer() {
    // The alignment must match the one used to allocate, so it is derived again from the requested
    // size.
    if (data_) {
        ::operator delete(data_, alignment(size_));
    }
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        // Takes over the old buffer and frees it at the end of this block.
        LargeBuffer gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace velnor
