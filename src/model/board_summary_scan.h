#pragma once

// The summary's scan of a board text's top level, internal to model.

#include "model/board_document.h"
#include "model/json_parse.h"
#include "model/json_values.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velnor::json {

// A summary reads the top level of the text and skips the stroke and element arrays by
// matching their brackets, without parsing what is inside. Every other value is parsed
// (RapidJSON, as the full reader's fallback parses), so the top level is checked as the full
// reader checks it. Whatever the summary does not take as written by the writer (a value of
// another type, an odd number, an escaped key, a byte-order mark) goes to the full reader,
// which decides. Only the inside of strokes and elements is not looked at.

// The bracket matching the one at `from`, or null when the text ends first. Brackets inside
// strings do not count.
const char* containerEnd(const char* from, const char* end);
// The closing quote of the string whose opening quote is at `from`, or null.
const char* stringEnd(const char* from, const char* end);
bool isJsonSpace(char c);

// One pass over a board text's top level.
class SummaryScan {
public:
    SummaryScan(const char* text, std::size_t size) : p_(text), end_(text + size) {}

    std::optional<BoardSummary> run();

private:
    struct Odd {};  // not as the writer writes it: the full reader decides

    void skipSpace() {
        while (p_ < end_ && isJsonSpace(*p_)) {
            ++p_;
        }
    }
    void expect(char c) {
        skipSpace();
        if (p_ >= end_ || *p_ != c) {
            throw Odd{};
        }
        ++p_;
    }
    bool take(char c) {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // A key of plain ASCII without escapes, as the writer writes keys.
    std::string_view key() {
        skipSpace();
        if (p_ >= end_ || *p_ != '"') {
            throw Odd{};
        }
        const char* close = stringEnd(p_, end_);
        if (!close) {
            throw Odd{};
        }
        const std::string_view name(p_ + 1, std::size_t(close - p_ - 1));
        for (const char c : name) {
            if (c < 0x20 || c > 0x7E || c == '\\') {
                throw Odd{};
            }
        }
        p_ = close + 1;
        expect(':');
        skipSpace();
        return name;
    }
    // The value at the cursor, parsed, the cursor after it.
    rapidjson::Document value() {
        const char* from = p_;
        const char* to;
        if (p_ < end_ && *p_ == '"') {
            to = stringEnd(p_, end_);
        } else if (p_ < end_ && (*p_ == '[' || *p_ == '{')) {
            to = containerEnd(p_, end_);
        } else {
            to = p_;
            while (to < end_ && *to != ',' && *to != '}' && *to != ']' && !isJsonSpace(*to)) {
                ++to;
            }
            --to;
        }
        if (!to || to < from) {
            throw Odd{};
        }
        p_ = to + 1;
        rapidjson::Document document;
        if (parseJson(document, from, std::size_t(p_ - from))) {
            throw Odd{};
        }
        return document;
    }
    // An array skipped unread; JSON null counts as absent.
    void skippedArray() {
        if (p_ < end_ && *p_ == '[') {
            const char* close = containerEnd(p_, end_);
            if (!close) {
                throw Odd{};
            }
            p_ = close + 1;
        } else if (!value().IsNull()) {
            throw Odd{};
        }
    }
    void page() {
        expect('{');
        bool strokes = false, elements = false;
        if (take('}')) {
            return;
        }
        do {
            const std::string_view name = key();
            if (name == "strokes" && !strokes) {
                strokes = true;
                skippedArray();
            } else if (name == "elements" && !elements) {
                elements = true;
                skippedArray();
            } else {
                value();
            }
        } while (take(','));
        expect('}');
    }
    static QString text(const rapidjson::Value& v) {
        return utf8Text(std::string_view(v.GetString(), v.GetStringLength()));
    }
    // A text member: nothing for null, Odd for another type.
    static std::optional<QString> textOrNull(const rapidjson::Value& v) {
        if (v.IsNull()) {
            return std::nullopt;
        }
        if (!v.IsString()) {
            throw Odd{};
        }
        return text(v);
    }
    // An integer member as the full reader reads one; nothing for null.
    static std::optional<std::int64_t> integerOrNull(const rapidjson::Value& v, std::int64_t lo,
                                                     std::int64_t hi) {
        if (v.IsNull()) {
            return std::nullopt;
        }
        std::int64_t result;
        if (v.IsInt64()) {
            result = v.GetInt64();
        } else if (v.IsNumber() && !v.IsUint64()) {
            const double d = std::trunc(v.GetDouble());
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
                throw Odd{};
            }
            result = std::int64_t(d);
        } else {
            throw Odd{};
        }
        if (result < lo || result > hi) {
            throw Odd{};
        }
        return result;
    }

    const char* p_;
    const char* end_;
};

}  // namespace velnor::json
