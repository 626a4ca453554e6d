#pragma once

#include <cstddef>
#include <new>

namespace velnor {

// Filling a fresh buffer of tens of megabytes is bound by the page faults of its first
// touch, not by the copy: measured on 300 MB, 0.93 s on one thread and 0.36 s on four.
// These split that first touch over a few workers; small buffers stay on this thread.

// memcpy(to, from, size).
void copyLarge(char* to, const char* from, std::size_t size);
// Writes a zero to every page of the buffer, so the writes that follow fault no more.
void touchLarge(void* data, std::size_t size);

// Asks the system to back the whole 2 MB pages inside the buffer with huge pages (Linux's
// transparent huge pages), so its first touch faults once per 2 MB instead of once per
// 4 KB: measured on 71 MB, 11 ms against 250 ms. Call before the first touch; does nothing
// where the system has no such pages.
void adviseHugePages(void* data, std::size_t size);

// Gives back to the system the whole pages inside [from, to): they read as zeros after.
void giveBackPages(char* from, char* to);

// While one lives, the board reader on this thread may give back to the system the pages
// of a text inside [data, data + size) it has finished with, so a large board's text goes
// as its document grows: for a text its owner drops once read. Where the reader would
// then have to read such a text a second time, it fails instead and marks it wanted again:
// the owner makes it anew and reads it without one. Not copyable.
class SpendableText {
public:
    SpendableText(const char* data, std::size_t size);
    ~SpendableText();
    SpendableText(const SpendableText&) = delete;
    SpendableText& operator=(const SpendableText&) = delete;

    // The one of this thread whose bytes hold all of [data, data + size), or null.
    static SpendableText* covering(const char* data, std::size_t size);

    bool wantedAgain() const { return wantedAgain_; }
    void markWantedAgain() { wantedAgain_ = true; }

private:
    const char* data_;
    std::size_t size_;
    SpendableText* outer_;
    bool wantedAgain_ = false;
};

// An uninitialised buffer of bytes, for texts of up to tens of megabytes; from a few
// megabytes up backed by huge pages where the system has them. Move-only.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // Throws std::bad_alloc.
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    static std::align_val_t alignment(std::size_t size);

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace velnor
