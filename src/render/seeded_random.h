#pragma once

#include <QStringView>

#include <cstdint>

namespace velnor {

// FNV-1a (64 bit) over the UTF-16 code units of a text, low byte first. Our own so that the
// value is the same with every standard library and on every platform.
std::uint64_t idHash(QStringView text);

// A small deterministic generator (splitmix64). The same seed gives the same sequence on
// every platform, which keeps pencil grain and airbrush spray stable between paints and runs.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t nextBits();
    // Uniform in [0, 1), from the top 53 bits.
    double nextUnit() { return double(nextBits() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

}  // namespace velnor
