/*
 * Converts between microseconds since the Unix epoch and ISO-8601 text. Formatting splits the
 * count into calendar fields with the date library and prints them; local times are first shifted
 * by their UTC offset, so the same split serves both. Parsing moves a cursor through the text from
 * left to right, checks the field ranges, and then turns the wall time into an epoch count, either
 * by subtracting the given zone offset or by asking Qt for the local zone.
 */
#include "base/iso_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <date/date.h>

#include <chrono>

namespace velnor {

namespace {

using Micros = std::chrono::duration<std::int64_t, std::micro>;

struct CivilTime {
    int year;
    unsigned month, day, hour, minute, second;
    std::int64_t micros;  // 0..999999
};

QString formatCivil(const CivilTime& t, QStringView suffix) {
    QString year;
    // Years outside 0 to 9999 get a sign and six digits, so -44 becomes "-000044", the form
    // parseIsoTime() reads when it sees a leading sign.
    if (t.year >= 0 && t.year <= 9999) {
        year = QStringLiteral("%1").arg(t.year, 4, 10, QLatin1Char('0'));
    } else {
        year = (t.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(t.year), 6, 10, QLatin1Char('0'));
    }
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(year)
                       .arg(t.month, 2, 10, QLatin1Char('0'))
                       .arg(t.day, 2, 10, QLatin1Char('0'))
                       .arg(t.hour, 2, 10, QLatin1Char('0'))
                       .arg(t.minute, 2, 10, QLatin1Char('0'))
                       .arg(t.second, 2, 10, QLatin1Char('0'))
                       .arg(int(t.micros / 1000), 3, 10, QLatin1Char('0'));
    if (t.micros % 1000 != 0) {
        text += QStringLiteral("%1").arg(int(t.micros % 1000), 3, 10, QLatin1Char('0'));
    }
    return text + suffix.toString();
}

CivilTime civilOf(std::int64_t micros) {
    const date::sys_time<Micros> tp{Micros{micros}};
    // Floor, not truncation, keeps the time of day non-negative before 1970: -1 micros falls on
    // 1969-12-31 at 23:59:59.999999.
    const auto day = date::floor<date::days>(tp);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss hms{tp - day};
    return CivilTime{int(ymd.year()),
                     unsigned(ymd.month()),
                     unsigned(ymd.day()),
                     unsigned(hms.hours().count()),
                     unsigned(hms.minutes().count()),
                     unsigned(hms.seconds().count()),
                     std::int64_t(hms.subseconds().count())};
}

// Rounds down where C++ division rounds toward zero: -1500 / 1000 gives -1 with a remainder, so
// the result becomes -2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// A tiny cursor over the text being parsed.
struct Scanner {
    QStringView text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    QChar peek() const { return atEnd() ? QChar() : text[pos]; }
    bool take(QChar c) {
        if (peek() == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool isDigit() const { return !atEnd() && text[pos] >= u'0' && text[pos] <= u'9'; }
    // Exactly `count` digits.
    std::optional<int> digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigit()) {
                return std::nullopt;
            }
            value = value * 10 + (text[pos++].unicode() - u'0');
        }
        return value;
    }
};

}  // namespace

QString formatIsoUtc(std::int64_t micros) {
    return formatCivil(civilOf(micros), u"Z");
}

QString formatIsoLocal(std::int64_t micros) {
    const std::int64_t millis = floorDiv(micros, 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    // Local offsets are whole seconds, so shifting by the offset gives the local wall time
    // with its microseconds.
    const std::int64_t offsetMicros = std::int64_t(local.offsetFromUtc()) * 1'000'000;
    return formatCivil(civilOf(micros + offsetMicros), u"");
}

std::optional<std::int64_t> parseIsoTime(QStringView text) {
    Scanner s{text};
    int sign = 1;
    int yearDigits = 4;
    if (s.peek() == u'+' || s.peek() == u'-') {
        // The comma operator consumes the plus and yields 1.
        sign = s.take(u'-') ? -1 : (s.take(u'+'), 1);
        yearDigits = 6;
    }
    const auto year = s.digits(yearDigits);
    if (!year) {
        return std::nullopt;
    }
    // The first separator decides the date form: after "2026-" a second dash is required, while
    // "20261215" must have none.
    const bool extended = s.take(u'-');
    const auto month = s.digits(2);
    if (!month || (extended && !s.take(u'-'))) {
        return std::nullopt;
    }
    const auto day = s.digits(2);
    if (!day) {
        return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    std::optional<int> offsetMinutes;  // none: local time
    // A bare date skips this block and stands for local midnight.
    if (!s.atEnd()) {
        if (!(s.take(u'T') || s.take(u't') || s.take(u' '))) {
            return std::nullopt;
        }
        const auto h = s.digits(2);
        if (!h) {
            return std::nullopt;
        }
        hour = *h;
        const bool colons = s.take(u':');
        const auto m = s.digits(2);
        if (!m) {
            return std::nullopt;
        }
        minute = *m;
        // Seconds follow the style set after the hour: a colon must introduce them in "23:39:53",
        // a bare digit in "233953". Either way they may be absent, leaving zero.
        if (colons ? s.take(u':') : s.isDigit()) {
            const auto sec = s.digits(2);
            if (!sec) {
                return std::nullopt;
            }
            second = *sec;
            if (s.take(u'.') || s.take(u',')) {
                if (!s.isDigit()) {
                    return std::nullopt;
                }
                // Each digit is worth a tenth of the one before, so ".5" gives 500000. At the
                // seventh digit scale has reached 0, so further digits are consumed but add
                // nothing.
                std::int64_t scale = 100000;
                while (s.isDigit()) {
                    const int d = s.text[s.pos++].unicode() - u'0';
                    micros += d * scale;
                    scale /= 10;
                }
            }
        }
        if (s.take(u'Z') || s.take(u'z')) {
            offsetMinutes = 0;
        } else if (s.peek() == u'+' || s.peek() == u'-') {
            const int offsetSign = s.take(u'-') ? -1 : (s.take(u'+'), 1);
            const auto oh = s.digits(2);
            if (!oh) {
                return std::nullopt;
            }
            int om = 0;
            if (s.take(u':') || s.isDigit()) {
                const auto m2 = s.digits(2);
                if (!m2) {
                    return std::nullopt;
                }
                om = *m2;
            }
            if (*oh > 23 || om > 59) {
                return std::nullopt;
            }
            offsetMinutes = offsetSign * (*oh * 60 + om);
        }
        if (!s.atEnd()) {
            return std::nullopt;
        }
    }

    const date::year_month_day ymd{date::year{sign * *year}, date::month{unsigned(*month)},
                                   date::day{unsigned(*day)}};
    // ok() catches days the month lacks, such as 30 February; second 60 is refused too.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t wallMicros =
        std::chrono::duration_cast<Micros>(date::sys_days{ymd}.time_since_epoch()).count() +
        ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1'000'000 + micros;
    // "02:00+03:00" has offsetMinutes 180, so three hours come off and the result is 23:00 UTC on
    // the day before.
    if (offsetMinutes) {
        return wallMicros - std::int64_t(*offsetMinutes) * 60'000'000;
    }
    // Without a zone the offset depends on the date itself, so Qt works it out. QTime holds
    // milliseconds only: of 123456 micros it gets 123, and the remaining 456 are added back below.
    const QDateTime local(QDate(ymd.year().operator int(), *month, *day),
                          QTime(hour, minute, second, int(micros / 1000)), Qt::LocalTime);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return std::int64_t(local.toMSecsSinceEpoch()) * 1000 + micros % 1000;
}

}  // namespace velnor
