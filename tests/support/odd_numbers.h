#pragma once

// Numbers that RapidJSON's own conversion once misread, for the tests of every place a board
// text arrives from outside.

#include <QByteArray>

namespace velnor::test {

// Many digits far below the double range: read past the conversion's tables.
inline constexpr char kLongTinyNumber[] = "1.23456789012345678901234567890e-330";

// The JSON object `text` with members holding such numbers first, and an integer beyond 64
// bits that makes simdjson refuse the text, so it goes to RapidJSON whole.
inline QByteArray withOddNumbers(QByteArray text) {
    const qsizetype open = text.indexOf('{');
    text.insert(open + 1, QByteArray(R"("zz":)") + kLongTinyNumber +
                              R"(,"z0":0e100,"big":99999999999999999999,)");
    return text;
}

}  // namespace velnor::test
