// Numbers read alike by the board reader's two parsers: simdjson for every text it takes,
// RapidJSON for the texts simdjson refuses (an integer beyond 64 bits, a text cut short).
#include "model/board_json.h"
#include "model/json_parse.h"
#include "support/odd_numbers.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace velnor {
namespace {

// simdjson refuses what only RapidJSON reads: a member like this sends the whole text there.
constexpr std::string_view kOnlyRapidJson = R"(,"big":99999999999999999999)";
constexpr std::string_view kLongTinyNumber = test::kLongTinyNumber;

std::string boardWithX(std::string_view x, std::string_view more = {}) {
    return std::string(
               R"({"version":5,"id":"b1","title":"t","modifiedAt":"2024-02-29T23:59:59.999Z",)"
               R"("strokes":[{"id":"s","color":1,)"
               R"("width":2,"points":[{"x":)") +
           std::string(x) + R"(,"y":0,"p":0.5}]}],"elements":[])" + std::string(more) + "}";
}

std::optional<double> xOf(const std::string& text) {
    const std::optional<BoardDocument> board = tryBoardFromJson(text);
    if (!board) {
        return std::nullopt;
    }
    return board->strokes.at(0)->points.at(0).x;
}

std::optional<double> simdjsonNumber(std::string_view token) {
    simdjson::dom::parser parser;
    simdjson::dom::element e;
    if (parser.parse(std::string(token)).get(e) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    double d;
    return e.get_double().get(d) == simdjson::SUCCESS ? std::optional(d) : std::nullopt;
}

std::optional<double> rapidJsonNumber(std::string_view token) {
    rapidjson::Document document;
    if (json::parseJson(document, token.data(), token.size()) || !document.IsNumber()) {
        return std::nullopt;
    }
    return document.GetDouble();
}

std::string bits(std::optional<double> d) {
    return d ? std::to_string(std::bit_cast<std::uint64_t>(*d)) + " (" + std::to_string(*d) + ")"
             : "refused";
}

struct NumberCase {
    std::string_view token;
    std::optional<double> value;  // nothing: refused
};

const NumberCase kNumbers[] = {
    {"0", 0.0},
    {"-0", 0.0},  // an integer: no sign
    {"-0.0", -0.0},
    {"0e100", 0.0},
    {"0e-40", 0.0},
    {"0e200", 0.0},
    {"-0e5", -0.0},
    {"0.000e+99", 0.0},
    {"4.9e-324", 4.9406564584124654e-324},
    {"3e-324", 4.9406564584124654e-324},
    {"2.4703282292062328e-324", 4.9406564584124654e-324},
    {"2.4703282292062327e-324", 0.0},
    {"2e-324", 0.0},
    {"1e-400", 0.0},
    {"-1e-400", -0.0},
    {kLongTinyNumber, 0.0},
    {"123456789012345678901234567890e-360", 0.0},
    {"1e-99999999999", 0.0},
    {"2.2250738585072014e-308", 2.2250738585072014e-308},
    {"2.2250738585072011e-308", 2.2250738585072009e-308},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"1.7976931348623159e308", std::nullopt},
    {"1e400", std::nullopt},
    {"0.12345678901234567890", 0.12345678901234568},
    {"1.234567890123456789012345678901234567890", 1.2345678901234568},
    {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
    {"9007199254740991", 9007199254740991.0},
    {"9007199254740993", 9007199254740992.0},
    {"9007199254740993.0", 9007199254740992.0},
    {"9223372036854775807", 9223372036854775807.0},
    {"9223372036854775808", 9223372036854775808.0},
    {"-9223372036854775808", -9223372036854775808.0},
};

TEST(JsonNumbers, BothParsersReadEveryNumberToTheSameDouble) {
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(std::string(c.token));
        EXPECT_EQ(bits(simdjsonNumber(c.token)), bits(c.value));
        EXPECT_EQ(bits(rapidJsonNumber(c.token)), bits(c.value));
        // And as the board reader takes them, on either parser.
        EXPECT_EQ(bits(xOf(boardWithX(c.token))), bits(c.value));
        EXPECT_EQ(bits(xOf(boardWithX(c.token, kOnlyRapidJson))), bits(c.value));
    }
}

TEST(JsonNumbers, IntegersBeyondSixtyFourBitsReadAsDoublesWhereOnlyRapidJsonTakesThem) {
    for (const auto& [token, value] : {std::pair{"18446744073709551616", 18446744073709551616.0},
                                       std::pair{"-9223372036854775809", -9223372036854775808.0},
                                       std::pair{"99999999999999999999", 1e20}}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(bits(rapidJsonNumber(token)), bits(value));
        EXPECT_EQ(bits(xOf(boardWithX(token))), bits(value));
    }
}

TEST(JsonNumbers, ZerosWithAnExponentAreWrittenBackAsZero) {
    for (const std::string_view zero : {"0e100", "0e-40", "0e200", "-0e5"}) {
        SCOPED_TRACE(std::string(zero));
        for (const std::string_view more : {std::string_view(), kOnlyRapidJson}) {
            const std::optional<BoardDocument> board = tryBoardFromJson(boardWithX(zero, more));
            ASSERT_TRUE(board);
            const QByteArray written = boardToJson(*board);
            EXPECT_TRUE(written.contains(R"("points":[{"x":0.0,"y":0.0,)") ||
                        written.contains(R"("points":[{"x":-0.0,"y":0.0,)"))
                << written.toStdString();
            EXPECT_EQ(xOf(written.toStdString()), 0.0);
        }
    }
}

TEST(JsonNumbers, ALongNumberBelowTheDoubleRangeIsReadAsZeroByTheBoardAndItsSummary) {
    const std::string member = R"(,"zz":)" + std::string(kLongTinyNumber);
    for (const std::string& more : {member, member + std::string(kOnlyRapidJson)}) {
        SCOPED_TRACE(more);
        const std::string text = boardWithX(kLongTinyNumber, more);
        const std::optional<BoardDocument> board = tryBoardFromJson(text);
        ASSERT_TRUE(board);
        EXPECT_EQ(board->title, QStringLiteral("t"));
        EXPECT_EQ(tryBoardSummaryFromJson(text), summaryOf(*board));
    }
    // A text cut short after such a number goes to RapidJSON, which refuses it cleanly.
    const std::string whole = boardWithX(kLongTinyNumber, member);
    for (const std::size_t cut : {whole.find("zz") + 40, whole.size() - 1}) {
        const std::string shortText = whole.substr(0, cut);
        SCOPED_TRACE(shortText);
        EXPECT_FALSE(tryBoardFromJson(shortText));
        EXPECT_FALSE(tryBoardSummaryFromJson(shortText));
        try {
            boardFromJson(shortText);
            ADD_FAILURE() << "read a text cut short";
        } catch (const BoardFormatError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("not valid JSON: ")) << e.what();
        }
    }
}

TEST(JsonNumbers, ANumberBeyondTheDoubleRangeIsRefusedWithWhereItIs) {
    const std::string text = boardWithX("9.99e308", kOnlyRapidJson);
    try {
        boardFromJson(text);
        ADD_FAILURE() << "read a number beyond the double range";
    } catch (const BoardFormatError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "not valid JSON: a number beyond the double range at byte " +
                      std::to_string(text.find("9.99e308")));
    }
}

}  // namespace
}  // namespace velnor
