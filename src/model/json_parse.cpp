/*
 * Builds a RapidJSON document from text while converting the numbers with std::from_chars.
 * parseJson runs a reader over the bytes, and a forwarding handler passes its events to the
 * document. Numbers arrive there as raw text and go through jsonNumber, which picks int64, uint64
 * or double. A number too large stops the parse, and a flag carried back out of the handler lets
 * parseJson name that cause instead of the reader's general termination error.
 */
#include "model/json_parse.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <system_error>

namespace velnor::json {

namespace {

// The power of ten of the first significant digit of a token that has one (saturated), which
// tells an underflow from an overflow when the conversion reports the value out of range.
long long leadingPower(std::string_view token) {
    // The sign plays no part in the magnitude. For "-12.5e3" the exponent 3 and the two whole
    // digits give 3 + 2 - 1 = 4, as in 1.25e4.
    if (token.front() == '-') {
        token.remove_prefix(1);
    }
    const std::size_t e = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = token.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') {
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            // Stops growing at a billion, so an exponent of any length stays below ten billion and
            // cannot overflow.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (c - '0');
            }
        }
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        return exponent + static_cast<long long>(whole.size() - firstWhole) - 1;
    }
    // Here the whole part is all zeros, so a nonzero fraction digit must exist. "0.005" has two
    // zeros first: 0 - 2 - 1 = -3.
    const std::string_view fraction = mantissa.substr(point + 1);
    return exponent - static_cast<long long>(fraction.find_first_not_of('0')) - 1;
}

// Hands every event to the document, and numbers converted by jsonNumber.
struct NumberConverting {
    rapidjson::Document& document;
    bool outOfRange = false;

    // The reader's type asks for the number events too; with numbers taken as text, only
    // RawNumber is called.
    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(std::int64_t i) { return document.Int64(i); }
    bool Uint64(std::uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const auto value = jsonNumber(std::string_view(text, length));
        if (!value) {
            // Returning false ends the parse with a termination error, which alone does not say
            // why; the flag does.
            outOfRange = true;
            return false;
        }
        if (const auto* i = std::get_if<std::int64_t>(&*value)) {
            return document.Int64(*i);
        }
        // Holds every integer without a minus sign that fits, even 5; RapidJSON marks such a value
        // as int64 too when it fits there.
        if (const auto* u = std::get_if<std::uint64_t>(&*value)) {
            return document.Uint64(*u);
        }
        return document.Double(std::get<double>(*value));
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return document.String(text, length, copy);
    }
    bool StartObject() { return document.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return document.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType members) { return document.EndObject(members); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType entries) { return document.EndArray(entries); }
};

}  // namespace

// Needs a whole, non-empty JSON number token: its first character is read unchecked.
std::optional<std::variant<std::int64_t, std::uint64_t, double>> jsonNumber(
    std::string_view token) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token.front() == '-') {
            std::int64_t i;
            if (std::from_chars(first, last, i).ec == std::errc()) {
                return i;
            }
        } else {
            std::uint64_t u;
            if (std::from_chars(first, last, u).ec == std::errc()) {
                return u;
            }
        }
    }
    // Integers too wide for 64 bits fall through to here, so 18446744073709551616 (2^64) becomes a
    // double.
    double d;
    // Too small and too large give the same error and leave d unset, so the text has to decide:
    // 1e-400 has power -400, 1e400 has 400.
    const std::from_chars_result read = std::from_chars(first, last, d);
    if (read.ec == std::errc()) {
        return d;
    }
    // Out of range: too small rounds to zero, too large has no value.
    if (leadingPower(token) < 0) {
        return token.front() == '-' ? -0.0 : 0.0;
    }
    return std::nullopt;
}

std::optional<std::string> parseJson(rapidjson::Document& document, const char* text,
                                     std::size_t size) {
    // Iterative parsing keeps deep nesting off the call stack; numbers as strings is what routes
    // them to RawNumber.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag |
                               rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult result;
    bool outOfRange = false;
    auto generate = [&](rapidjson::Document& handler) {
        // Bounded by size, so the text needs no terminating null. The encoded stream around it
        // skips a UTF-8 byte-order mark.
        rapidjson::MemoryStream bytes(text, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        NumberConverting converting{handler};
        rapidjson::Reader reader;
        result = reader.Parse<flags>(input, converting);
        outOfRange = converting.outOfRange;
        return !result.IsError();
    };
    // Populate takes the new root only when generate returns true; after a failure the document
    // keeps its former value.
    document.Populate(generate);
    if (!result.IsError()) {
        return std::nullopt;
    }
    const std::string where = " at byte " + std::to_string(result.Offset());
    if (outOfRange) {
        return "a number beyond the double range" + where;
    }
    return rapidjson::GetParseError_En(result.Code()) + where;
}

}  // namespace velnor::json
