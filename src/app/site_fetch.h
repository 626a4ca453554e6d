#pragma once

#include "base/timer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace velnor {

// The small files the maker's site publishes ("/features.json", "/minversion.json").
inline constexpr std::chrono::milliseconds siteRequestTimeout{10000};
// Such a file is a few bytes; anything this large is not one.
inline constexpr qint64 maxSiteFileBytes = 64 * 1024;

// `path` on the maker's site `siteUrl` (scheme, host and port only): https, or http on a
// loopback host. Empty for anything else.
QUrl siteFileUrl(const QString& siteUrl, const QString& path);

// GETs `url` through `network`. The whole request, body included, must end within
// siteRequestTimeout on `timers`; only a 200 answer of at most maxSiteFileBytes counts, and
// its text, decoded in the declared character set, comes back as UTF-8. Nothing on any
// failure. An owner that goes first aborts the replies of `network` before destroying it:
// an aborted request resumes at once and gives nothing.
QCoro::Task<std::optional<QByteArray>> fetchSiteFile(QNetworkAccessManager& network,
                                                     TimerSource& timers, QUrl url);

}  // namespace velnor
