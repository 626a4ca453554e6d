/*
 * Makes ids and default titles for new boards and formats the dates shown for them. Times come in
 * as UTC microseconds and pass through localTimeOf, so day, month and hour are all read in local
 * time. The words go through the translation functions, with the Arabic text as the source string.
 */
#include "model/board_dates.h"

#include "base/translation.h"

#include <QDateTime>

#include <array>

namespace velnor {

namespace {

// Indexed by month - 1, so the order must stay January to December.
constexpr std::array<const char16_t*, 12> kMonthNames = {
    u"يناير", u"فبراير", u"مارس",   u"أبريل",  u"مايو",   u"يونيو",
    u"يوليو", u"أغسطس",  u"سبتمبر", u"أكتوبر", u"نوفمبر", u"ديسمبر"};

// 0001-01-01T00:00:00Z and the last microsecond of 9999-12-31.
constexpr std::int64_t kFirstShowable = -62'135'596'800'000'000;
constexpr std::int64_t kLastShowable = 253'402'300'799'999'999;

QDateTime localTimeOf(std::int64_t micros) {
    // Whole milliseconds, rounded down also before the epoch.
    std::int64_t millis = micros / 1000;
    // Integer division rounds toward zero, so times before the epoch need a step down: -1500 µs
    // gives -1, then -2 ms.
    if (micros % 1000 < 0) {
        --millis;
    }
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString newBoardId(IdStampSource& stamps) {
    return QStringLiteral("b") + QString::number(stamps.next());
}

bool isShowableTime(std::int64_t micros) {
    return micros >= kFirstShowable && micros <= kLastShowable;
}

QString defaultBoardTitle(std::int64_t micros) {
    const QDateTime local = localTimeOf(micros);
    const QTime time = local.time();
    return trArgs(u"سبورة {0} {1} {2}", local.date().day(),
                  translate(kMonthNames[std::size_t(local.date().month() - 1)]),
                  twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute()));
}

QString formatBoardDate(std::optional<std::int64_t> micros, const Clock& clock) {
    if (!micros) {
        return QStringLiteral("—");
    }
    const QDateTime local = localTimeOf(*micros);
    const QTime time = local.time();
    // Twelve-hour dial: hours 0 and 12 both show 12, and 13 shows 1.
    const int dialHour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString clockText = QString::number(dialHour) + QLatin1Char(':') +
                              twoDigits(time.minute()) + QLatin1Char(' ') +
                              translate(time.hour() >= 12 ? u"م" : u"ص");
    // Calendar days, not elapsed time over 24 hours: the day a clock moves forward has 23.
    const qint64 days = local.date().daysTo(localTimeOf(clock.nowMicros()).date());
    // A time on a later day than the clock's gives a negative count, matches neither case and is
    // shown with its full date.
    if (days == 0) {
        return trArgs(u"اليوم {0}", clockText);
    }
    if (days == 1) {
        return trArgs(u"أمس {0}", clockText);
    }
    const QDate date = local.date();
    return QString::number(date.year()) + QLatin1Char('/') + twoDigits(date.month()) +
           QLatin1Char('/') + twoDigits(date.day()) + QLatin1Char(' ') + clockText;
}

}  // namespace velnor
