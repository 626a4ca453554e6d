#pragma once

#include "base/clock.h"
#include "base/id_stamp.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// A new board's id: "b" and a microsecond stamp of `stamps`, so two boards made in the same
// microsecond still differ.
QString newBoardId(IdStampSource& stamps = idStamps());

// The title of a new board made at `micros` (UTC microseconds), in local time:
// "سبورة 7 مارس 09:05".
QString defaultBoardTitle(std::int64_t micros);

// The date of a board card: today's and yesterday's times by their day's name, others as
// "2026/03/07 9:30 ص"; "—" for none. Days are local calendar days, so a day of 23 or 25
// hours counts as one.
QString formatBoardDate(std::optional<std::int64_t> micros, const Clock& clock = systemClock());

// Whether a time lies within the years 1 to 9999, the dates the program shows.
bool isShowableTime(std::int64_t micros);

}  // namespace velnor
