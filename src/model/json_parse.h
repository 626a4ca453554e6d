#pragma once

// RapidJSON's DOM parse, with the numbers converted by the standard library instead of by
// RapidJSON. Its exact conversion reads past its tables on long numbers far below the double
// range and turns a zero with an exponent into garbage, and its fast one is off in the last
// digits; this one rounds every number correctly, as simdjson does, so the two parsers read
// the same value from the same text.

#include <rapidjson/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velnor::json {

// A JSON number token's value: an integer as RapidJSON types it (negative: int64, else
// uint64), a double for everything else and for integers beyond 64 bits, or nothing when it
// is beyond the double range. A value below the double range reads as a signed zero.
std::optional<std::variant<std::int64_t, std::uint64_t, double>> jsonNumber(std::string_view token);

// Parses `text` into `document` (iteratively, UTF-8 checked). Nothing when it parsed;
// otherwise what was wrong and at which byte.
std::optional<std::string> parseJson(rapidjson::Document& document, const char* text,
                                     std::size_t size);

}  // namespace velnor::json
