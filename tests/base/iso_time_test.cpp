/*
 * Tests the conversion between microseconds since 1970 and ISO 8601 text, in both directions.
 * Formatting gives a UTC form ending in Z and a local form without a suffix, and parsing reads a
 * text without a zone as local time. Tests that depend on the local zone set TZ and call tzset
 * before converting.
 */
#include "base/iso_time.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ctime>

namespace velnor {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(IsoTime, FormatsUtcWithMillisecondsAndMicrosecondsWhenPresent) {
    struct Case {
        const char* name;
        std::int64_t micros;
        const char16_t* text;
    };
    // The fraction has three digits when the microseconds are whole milliseconds and six
    // otherwise: 1'234'000 gives .234 and 1'234'567 gives .234567. Before 1970 the second is
    // rounded down, so -1 is the last microsecond of 1969.
    const Case cases[] = {
        {"epoch", 0, u"1970-01-01T00:00:00.000Z"},
        {"milliseconds only", 1'234'000, u"1970-01-01T00:00:01.234Z"},
        {"microseconds", 1'234'567, u"1970-01-01T00:00:01.234567Z"},
        {"one microsecond", 1, u"1970-01-01T00:00:00.000001Z"},
        {"before the epoch", -1, u"1969-12-31T23:59:59.999999Z"},
        {"leap day", 951'782'400 * kSecond + 5'000, u"2000-02-29T00:00:00.005Z"},
        {"far future", 253'402'300'799 * kSecond, u"9999-12-31T23:59:59.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatIsoUtc(c.micros), QString::fromUtf16(c.text));
        EXPECT_EQ(parseIsoTime(QString::fromUtf16(c.text)), c.micros);
    }
}

TEST(IsoTime, LocalTimesCarryNoSuffixAndRoundTrip) {
    // A fixed zone three hours east of UTC, without depending on the tz database.
    test::ScopedEnv tz("TZ", QStringLiteral("<+03>-3"));
    // Makes the C library take up the changed TZ.
    tzset();
    const std::int64_t micros = 1'765'843'193 * kSecond + 123'456;  // 2025-12-15T23:59:53Z
    // 23:59:53 UTC plus three hours falls on the next day.
    EXPECT_EQ(formatIsoLocal(micros), QStringLiteral("2025-12-16T02:59:53.123456"));
    EXPECT_EQ(parseIsoTime(QStringLiteral("2025-12-16T02:59:53.123456")), micros);
    // Takes the 123'456 away and adds 7'000, which is whole milliseconds, so three digits are
    // enough in local form too.
    EXPECT_EQ(formatIsoLocal(micros - 123'456 + 7'000), QStringLiteral("2025-12-16T02:59:53.007"));
}

TEST(IsoTime, ParsesZonesAndShortForms) {
    // With UTC as the local zone, the date-only row is midnight UTC, twelve hours before noon.
    test::ScopedEnv tz("TZ", QStringLiteral("UTC0"));
    tzset();
    const std::int64_t noon = 1'781'870'400 * kSecond;  // 2026-06-19T12:00:00Z
    struct Case {
        const char* name;
        const char16_t* text;
        std::int64_t micros;
    };
    // An offset is subtracted to get UTC: 15:00 at +03:00 and 06:30 at -05:30 are both 12:00.
    // Digits past the sixth are cut, not rounded, so .1234569 gives 123'456 and not 123'457.
    const Case cases[] = {
        {"offset with colon", u"2026-06-19T15:00:00.000+03:00", noon},
        {"offset without colon", u"2026-06-19T06:30:00-0530", noon},
        {"offset hours only", u"2026-06-19T14:00+02", noon},
        {"lower-case z", u"2026-06-19t12:00:00z", noon},
        {"space separator", u"2026-06-19 12:00:00Z", noon},
        {"basic format", u"20260619T120000Z", noon},
        {"seven fraction digits drop the last", u"2026-06-19T12:00:00.1234569Z", noon + 123'456},
        {"comma fraction", u"2026-06-19T12:00:00,5Z", noon + 500'000},
        {"date only is local midnight", u"2026-06-19", noon - 12 * 3600 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseIsoTime(QString::fromUtf16(c.text)), c.micros);
    }
}

TEST(IsoTime, RejectsMalformedTexts) {
    // The shape alone is not enough: February 30 and hour 24 are refused. So are a date that is
    // half extended and half basic, digits other than ASCII ones, and text after a complete time.
    const char16_t* bad[] = {
        u"",
        u"2026",
        u"2026-13-01",
        u"2026-02-30",
        u"2026-06-19T24:00:00Z",
        u"2026-06-19T12:60Z",
        u"2026-06-19T12:00:61Z",
        u"2026-06-19T12:00:00.Z",
        u"2026-06-19T12:00:00+25:00",
        u"2026-06-19T12:00:00Z trailing",
        u"2026-0619",
        u"١٤٤٧-٠١-٠١",
        u"not a date",
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        // A failure is nullopt and not 0, which is a valid time, the epoch.
        EXPECT_EQ(parseIsoTime(QString::fromUtf16(text)), std::nullopt);
    }
}

}  // namespace
}  // namespace velnor
