/*
 * Checks how board times become card dates, default titles and ids. Local wall times are computed
 * in the zone that TZ names at that moment, and a manual clock supplies the present, so a zone
 * must be in force before a local time is built. The language is shared state too, and the test
 * that changes it sets it back to Arabic.
 */
#include "model/board_dates.h"

#include "base/translation.h"
#include "support/manual_time.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>

namespace velnor {
namespace {

// Local time is the zone of TZ for the rest of the scope.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; without it, conversions could keep the earlier zone.
        tzset();
    }
    ~ScopedZone() {
        if (old_) {
            qputenv("TZ", *old_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    // Initialized before the constructor body runs, so it holds the value from before the change.
    // An unset variable is kept apart from an empty one, and the destructor restores either state.
    std::optional<QByteArray> old_ =
        qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
};

// UTC microseconds of a local wall time of the current zone.
std::int64_t local(int y, int mo, int d, int h, int mi) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    EXPECT_TRUE(t.isValid());
    return t.toMSecsSinceEpoch() * 1000;
}

TEST(BoardDates, CardDatesByLocalCalendarDay) {
    struct Case {
        const char* name;
        const char* zone;
        // Functions rather than values, because the table is built before the row's zone is set;
        // numbers computed there would use the wrong zone.
        std::int64_t (*now)();
        std::int64_t (*time)();
        const char16_t* expected;
    };
    // Calendar days decide the wording, not elapsed hours. From 23:59 to 00:01 is two minutes and
    // already yesterday, while Cairo's 24 April 23:59 to 26 April 00:30 is about a day and gets a
    // full date. A future day gets one as well.
    const Case cases[] = {
        {"midnight", "Europe/Berlin", [] { return local(2026, 3, 9, 15, 0); },
         [] { return local(2026, 3, 9, 0, 0); }, u"اليوم 12:00 ص"},
        {"noon", "Europe/Berlin", [] { return local(2026, 3, 9, 15, 0); },
         [] { return local(2026, 3, 9, 12, 0); }, u"اليوم 12:00 م"},
        {"after noon", "Europe/Berlin", [] { return local(2026, 3, 9, 15, 0); },
         [] { return local(2026, 3, 9, 13, 5); }, u"اليوم 1:05 م"},
        {"yesterday late", "Europe/Berlin", [] { return local(2026, 3, 9, 0, 1); },
         [] { return local(2026, 3, 8, 23, 59); }, u"أمس 11:59 م"},
        {"two days ago", "Europe/Berlin", [] { return local(2026, 3, 9, 8, 0); },
         [] { return local(2026, 3, 7, 9, 30); }, u"2026/03/07 9:30 ص"},
        {"in the future", "Europe/Berlin", [] { return local(2026, 3, 9, 8, 0); },
         [] { return local(2026, 3, 10, 9, 30); }, u"2026/03/10 9:30 ص"},
        // Days of 23 hours, when the clocks move forward: still one day back.
        {"Berlin spring day", "Europe/Berlin", [] { return local(2026, 3, 30, 8, 0); },
         [] { return local(2026, 3, 29, 12, 0); }, u"أمس 12:00 م"},
        {"Cairo spring day", "Africa/Cairo", [] { return local(2026, 4, 25, 10, 0); },
         [] { return local(2026, 4, 24, 23, 59); }, u"أمس 11:59 م"},
        {"Cairo day after", "Africa/Cairo", [] { return local(2026, 4, 26, 0, 30); },
         [] { return local(2026, 4, 24, 23, 59); }, u"2026/04/24 11:59 م"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZone zone(c.zone);
        test::ManualClock clock(c.now());
        EXPECT_EQ(formatBoardDate(c.time(), clock), QString::fromUtf16(c.expected));
    }
    EXPECT_EQ(formatBoardDate(std::nullopt), QStringLiteral("—"));
}

TEST(BoardDates, AUtcTimeShowsInLocalTime) {
    ScopedZone zone("Asia/Tokyo");
    // 2026-03-08T23:30Z is 08:30 on the 9th in Tokyo: today there, not yesterday.
    const std::int64_t t =
        QDateTime(QDate(2026, 3, 8), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch() * 1000;
    test::ManualClock clock(local(2026, 3, 9, 20, 0));
    EXPECT_EQ(formatBoardDate(t, clock), QStringLiteral("اليوم 8:30 ص"));
    // The title has a 24-hour time with a leading zero, where the card shows 8:30 and a day half.
    EXPECT_EQ(defaultBoardTitle(t), QStringLiteral("سبورة 9 مارس 08:30"));
}

TEST(BoardDates, DefaultTitleInBothLanguages) {
    ScopedZone zone("Europe/Berlin");
    const std::int64_t t = local(2026, 3, 7, 9, 5);
    EXPECT_EQ(defaultBoardTitle(t), QStringLiteral("سبورة 7 مارس 09:05"));
    EXPECT_EQ(defaultBoardTitle(local(2026, 12, 31, 23, 0)),
              QStringLiteral("سبورة 31 ديسمبر 23:00"));
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(defaultBoardTitle(t), QStringLiteral("Board 7 March 09:05"));
    test::ManualClock clock(local(2026, 3, 7, 18, 0));
    EXPECT_EQ(formatBoardDate(t, clock), QStringLiteral("Today 9:05 AM"));
    // A failed EXPECT does not leave the test, so this reset is still reached and later tests see
    // Arabic.
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST(BoardDates, BoardIdsOfOneMicrosecondDiffer) {
    // This clock stands still, so the second id can differ only because the stamp source moves on
    // by one: a final 000, then 001.
    test::ManualClock clock(1'765'740'000'000'000);
    IdStampSource stamps(clock);
    EXPECT_EQ(newBoardId(stamps), QStringLiteral("b1765740000000000"));
    EXPECT_EQ(newBoardId(stamps), QStringLiteral("b1765740000000001"));
    const QString a = newBoardId();
    const QString b = newBoardId();
    EXPECT_NE(a, b);
    // Microseconds since 1970 have sixteen digits from 2001 until 2286.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^b\\d{16}$")).match(a).hasMatch())
        << a.toStdString();
}

}  // namespace
}  // namespace velnor
