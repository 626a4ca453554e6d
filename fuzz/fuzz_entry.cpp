// The libFuzzer program of one target: the target's file and this one are all it holds.
#include "fuzz_target.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const velnor::fuzz::Target* target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (velnor::fuzz::targets().size() != 1) {
        std::fprintf(stderr, "a fuzz program holds exactly one target\n");
        std::abort();
    }
    target = &velnor::fuzz::targets().front();
    // Some parsers lay out text or build pictures: the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    target->run(data, size);
    return 0;
}
