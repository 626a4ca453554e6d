#pragma once

// The board reader's view of a JSON value: kinds, members and typed reads that fail with
// BoardFormatError. Internal to model's sources.

#include "model/stroke.h"

#include <QString>
#include <QStringView>

#include <rapidjson/document.h>
#include <simdjson.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velnor::json {

// The reader is written once over a small set of operations on a JSON value. simdjson
// parses every text it can; the few texts it refuses that RapidJSON (the parser the format
// was first read with) accepts, such as integers beyond 64 bits, a byte-order mark or a
// lone low surrogate, are read from RapidJSON's DOM, so both give the same boards.

enum class Kind { null, boolean, int64, uint64, real, string, array, object };

namespace dom = simdjson::dom;

using Simd = dom::element;

// A RapidJSON value as a copyable handle.
struct Rapid {
    const rapidjson::Value* v;
};

inline Kind kindOf(const Simd& v) {
    switch (v.type()) {
        case dom::element_type::ARRAY:
            return Kind::array;
        case dom::element_type::OBJECT:
            return Kind::object;
        case dom::element_type::INT64:
            return Kind::int64;
        case dom::element_type::UINT64:
            return Kind::uint64;
        case dom::element_type::DOUBLE:
            return Kind::real;
        case dom::element_type::STRING:
            return Kind::string;
        case dom::element_type::BOOL:
            return Kind::boolean;
        case dom::element_type::NULL_VALUE:
            break;
    }
    return Kind::null;
}
inline double toDouble(const Simd& v) {
    return v.get_double().value_unsafe();
}
inline std::int64_t toInt64(const Simd& v) {
    return v.get_int64().value_unsafe();
}
inline bool toBool(const Simd& v) {
    return v.get_bool().value_unsafe();
}
inline std::string_view toText(const Simd& v) {
    return v.get_string().value_unsafe();
}
inline std::size_t entryCount(const Simd& v) {
    return v.get_array().value_unsafe().size();
}
template <typename F>
void forEntries(const Simd& v, F&& f) {
    const dom::array list = v.get_array().value_unsafe();
    for (Simd entry : list) {
        f(entry);
    }
}
template <typename F>
void forMembers(const Simd& v, F&& f) {
    const dom::object object = v.get_object().value_unsafe();
    for (dom::key_value_pair member : object) {
        f(member.key, member.value);
    }
}

inline Kind kindOf(Rapid h) {
    const rapidjson::Value& v = *h.v;
    if (v.IsNull()) {
        return Kind::null;
    }
    if (v.IsBool()) {
        return Kind::boolean;
    }
    if (v.IsInt64()) {
        return Kind::int64;
    }
    if (v.IsUint64()) {
        return Kind::uint64;
    }
    if (v.IsNumber()) {
        return Kind::real;
    }
    if (v.IsString()) {
        return Kind::string;
    }
    return v.IsArray() ? Kind::array : Kind::object;
}
inline double toDouble(Rapid h) {
    return h.v->GetDouble();
}
inline std::int64_t toInt64(Rapid h) {
    return h.v->GetInt64();
}
inline bool toBool(Rapid h) {
    return h.v->GetBool();
}
inline std::string_view toText(Rapid h) {
    return {h.v->GetString(), h.v->GetStringLength()};
}
inline std::size_t entryCount(Rapid h) {
    return h.v->Size();
}
template <typename F>
void forEntries(Rapid h, F&& f) {
    for (const rapidjson::Value& entry : h.v->GetArray()) {
        f(Rapid{&entry});
    }
}
template <typename F>
void forMembers(Rapid h, F&& f) {
    for (const auto& member : h.v->GetObject()) {
        f(std::string_view(member.name.GetString(), member.name.GetStringLength()),
          Rapid{&member.value});
    }
}

template <typename J>
bool isNumber(const J& v) {
    const Kind k = kindOf(v);
    return k == Kind::int64 || k == Kind::uint64 || k == Kind::real;
}

// The first member of that name, as a repeated key has always been read.
template <typename J>
std::optional<J> findMember(const J& object, std::string_view name) {
    std::optional<J> found;
    if constexpr (std::is_same_v<J, Simd>) {
        const dom::object members = object.get_object().value_unsafe();
        for (dom::key_value_pair member : members) {
            if (member.key == name) {
                return member.value;
            }
        }
    } else {
        const auto it = object.v->FindMember(
            rapidjson::StringRef(name.data(), rapidjson::SizeType(name.size())));
        if (it != object.v->MemberEnd()) {
            found = Rapid{&it->value};
        }
    }
    return found;
}

// The entries of an array, in order.
std::vector<Simd> entriesOf(const Simd& v);
std::vector<Rapid> entriesOf(Rapid h);

// Throws BoardFormatError: what was wrong, and the key's name.
[[noreturn]] void fail(const char* what, const char* keyName);

// Missing and JSON null both mean "use the default".
template <typename J>
std::optional<J> present(const std::optional<J>& v) {
    return v && kindOf(*v) != Kind::null ? v : std::nullopt;
}

template <typename J>
std::optional<J> optionalMember(const J& object, const char* name) {
    return present(findMember(object, name));
}

template <typename J>
J required(const std::optional<J>& v, const char* name) {
    if (!v || kindOf(*v) == Kind::null) {
        fail("missing", name);
    }
    return *v;
}

template <typename J>
J requiredMember(const J& object, const char* name) {
    return required(findMember(object, name), name);
}

template <typename J>
double asNumber(const J& v, const char* name) {
    if (!isNumber(v)) {
        fail("not a number:", name);
    }
    return toDouble(v);
}

// Integers are read from any JSON number by dropping the fraction; a value outside
// [lo, hi] counts as a wrong type (converting it would be undefined behaviour).
template <typename J>
std::int64_t asInteger(const J& v, const char* name, std::int64_t lo, std::int64_t hi) {
    std::int64_t result;
    switch (kindOf(v)) {
        case Kind::int64:
            result = toInt64(v);
            break;
        case Kind::uint64:
            fail("out of range:", name);  // above the int64 range
        case Kind::real: {
            const double d = std::trunc(toDouble(v));
            // 2^63 is exactly representable; anything at or above it does not fit.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
                fail("out of range:", name);
            }
            result = std::int64_t(d);
            break;
        }
        default:
            fail("not a number:", name);
    }
    if (result < lo || result > hi) {
        fail("out of range:", name);
    }
    return result;
}

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

template <typename J>
int asInt(const J& v, const char* name) {
    return int(asInteger(v, name, kIntMin, kIntMax));
}

template <typename J>
Argb asColor(const J& v, const char* name) {
    return Argb(asInteger(v, name, 0, 0xFFFFFFFFll));
}

inline QString utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

template <typename J>
QString asString(const J& v, const char* name) {
    if (kindOf(v) != Kind::string) {
        fail("not a text:", name);
    }
    return utf8Text(toText(v));
}

template <typename J>
bool asBool(const J& v, const char* name) {
    if (kindOf(v) != Kind::boolean) {
        fail("not a boolean:", name);
    }
    return toBool(v);
}

template <typename J>
J asArray(const J& v, const char* name) {
    if (kindOf(v) != Kind::array) {
        fail("not an array:", name);
    }
    return v;
}

template <typename J>
J asObject(const J& v, const char* name) {
    if (kindOf(v) != Kind::object) {
        fail("not an object:", name);
    }
    return v;
}

// Readers of a value found beforehand (or not): each gives the default when it is absent.
template <typename J>
double numberOr(const std::optional<J>& v, const char* name, double fallback) {
    const std::optional<J> p = present(v);
    return p ? asNumber(*p, name) : fallback;
}
template <typename J>
bool boolOr(const std::optional<J>& v, const char* name, bool fallback) {
    const std::optional<J> p = present(v);
    return p ? asBool(*p, name) : fallback;
}
template <typename J>
QString stringOr(const std::optional<J>& v, const char* name, const QString& fallback) {
    const std::optional<J> p = present(v);
    return p ? asString(*p, name) : fallback;
}
template <typename J>
Argb colorOr(const std::optional<J>& v, const char* name, Argb fallback) {
    const std::optional<J> p = present(v);
    return p ? asColor(*p, name) : fallback;
}
template <typename J>
std::optional<Argb> optionalColor(const std::optional<J>& v, const char* name) {
    const std::optional<J> p = present(v);
    return p ? std::optional(asColor(*p, name)) : std::nullopt;
}
template <typename J>
std::optional<QString> optionalString(const std::optional<J>& v, const char* name) {
    const std::optional<J> p = present(v);
    return p ? std::optional(asString(*p, name)) : std::nullopt;
}
template <typename J, typename E>
E enumOr(const std::optional<J>& v, const char* name, E (*byName)(QStringView)) {
    const std::optional<J> p = present(v);
    return byName(p ? asString(*p, name) : QString());
}

// The same on a member looked up by name.
template <typename J>
double numberOr(const J& o, const char* name, double fallback) {
    return numberOr(findMember(o, name), name, fallback);
}
template <typename J>
bool boolOr(const J& o, const char* name, bool fallback) {
    return boolOr(findMember(o, name), name, fallback);
}
template <typename J>
QString stringOr(const J& o, const char* name, const QString& fallback) {
    return stringOr(findMember(o, name), name, fallback);
}
template <typename J>
Argb colorOr(const J& o, const char* name, Argb fallback) {
    return colorOr(findMember(o, name), name, fallback);
}
template <typename J>
std::optional<Argb> optionalColor(const J& o, const char* name) {
    return optionalColor(findMember(o, name), name);
}
template <typename J>
std::optional<QString> optionalString(const J& o, const char* name) {
    return optionalString(findMember(o, name), name);
}
template <typename J>
double requiredNumber(const J& o, const char* name) {
    return asNumber(requiredMember(o, name), name);
}
template <typename J, typename E>
E enumOr(const J& o, const char* name, E (*byName)(QStringView)) {
    return enumOr(findMember(o, name), name, byName);
}

}  // namespace velnor::json
