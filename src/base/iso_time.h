#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace velnor {

// ISO-8601 times with microseconds, as logs, reports and files write them:
// "2026-12-15T23:39:53.123" with three more digits when the microseconds are not zero.
// UTC texts end in "Z"; local texts carry no suffix. Times are microseconds since the
// Unix epoch.
QString formatIsoUtc(std::int64_t micros);
QString formatIsoLocal(std::int64_t micros);

// Parses an ISO-8601 date or date-time: "2026-12-15", "2026-12-15T23:39:53",
// "20261215T233953.123456", a space instead of "T", an optional fraction (digits past the
// sixth are dropped) and an optional zone ("Z", "+03:00", "-0530", "+03"). Without a zone the
// text is local time. Gives nothing for anything else, including out-of-range fields.
std::optional<std::int64_t> parseIsoTime(QStringView text);

}  // namespace velnor
