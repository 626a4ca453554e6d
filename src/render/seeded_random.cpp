#include "render/seeded_random.h"

namespace velnor {

std::uint64_t idHash(QStringView text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        for (const std::uint8_t byte : {std::uint8_t(unit & 0xFF), std::uint8_t(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    }
    return hash;
}

std::uint64_t SeededRandom::nextBits() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace velnor
