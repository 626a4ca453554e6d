#pragma once

// A fuzz target: one parser of outside input, fed arbitrary bytes. Each target file declares
// one with VELNOR_FUZZ_TARGET(name) and keeps its helpers in namespace velnor::fuzz::name, so
// the targets can share one unity batch. The same file builds two ways: alone, with
// fuzz_entry.cpp, as a libFuzzer program (scripts/fuzz), and with every other target into the
// test that replays each target's corpus and found crashes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor::fuzz {

using TargetRun = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    TargetRun run;
};

inline std::vector<Target>& targets() {
    static std::vector<Target> all;
    return all;
}

inline bool addTarget(const char* name, TargetRun run) {
    targets().push_back({name, run});
    return true;
}

}  // namespace velnor::fuzz

// A target must never crash, hang or leave work running; it checks the properties it states
// with VELNOR_FUZZ_CHECK, which aborts (a finding) when one fails.
#define VELNOR_FUZZ_TARGET(name)                                                            \
    namespace velnor::fuzz::name {                                                          \
    void run(const std::uint8_t* data, std::size_t size);                                   \
    [[maybe_unused]] static const bool registered = ::velnor::fuzz::addTarget(#name, &run); \
    }                                                                                       \
    void velnor::fuzz::name::run(const std::uint8_t* data, std::size_t size)

#define VELNOR_FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::velnor::fuzz::checkFailed(#condition, __FILE__, __LINE__))

namespace velnor::fuzz {
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);
}
