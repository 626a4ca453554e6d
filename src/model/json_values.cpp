#include "model/json_values.h"

#include "model/board_json.h"

#include <string>

namespace velnor::json {

// Out of line: called once an array, or on the way to an exception.

std::vector<Simd> entriesOf(const Simd& v) {
    std::vector<Simd> list;
    list.reserve(entryCount(v));
    forEntries(v, [&](const Simd& e) { list.push_back(e); });
    return list;
}
std::vector<Rapid> entriesOf(Rapid h) {
    std::vector<Rapid> list;
    list.reserve(entryCount(h));
    forEntries(h, [&](Rapid e) { list.push_back(e); });
    return list;
}

[[noreturn]] void fail(const char* what, const char* keyName) {
    throw BoardFormatError(std::string(what) + " \"" + keyName + "\"");
}

}  // namespace velnor::json
