#pragma once

#include "base/timer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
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
// failure. An owner that goes first calls abortSiteFetches before destroying `network`.
QCoro::Task<std::optional<QByteArray>> fetchSiteFile(QNetworkAccessManager& network,
                                                     TimerSource& timers, QUrl url);

// fetchSiteFile, then its text as one JSON object; nothing for anything else.
QCoro::Task<std::optional<QJsonObject>> fetchSiteJsonObject(QNetworkAccessManager& network,
                                                            TimerSource& timers, QUrl url);

// Ends every request still running on `network`: each finishes at once, so every fetch
// waiting on one resumes now and gives nothing. For an owner that is going away.
void abortSiteFetches(QNetworkAccessManager& network);

}  // namespace velnor
