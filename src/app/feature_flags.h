#pragma once

#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velnor {

// The remote "audio" flag: whether the board screen offers audio recordings. Starts true
// (on until a flag says otherwise). UI thread only.
ValueNotifier<bool>& audioFeatureEnabled();

// This program's key in per-product flag objects.
inline constexpr char16_t featureProductKey[] = u"velnor";

// A flag value as the site publishes it: a boolean for every product, or an object of
// product keys to booleans with "default" as the fallback. Nothing for anything else.
std::optional<bool> parseFeatureFlag(const QJsonValue& value);

// Reads feature flags from "<site>/features.json" and keeps the last value fetched in
// "features.json" in the data folder, so the choice holds offline. Never fails: a missing
// site, network error, time-out or bad answer leaves the current value. UI thread only.
class FeatureFlags {
public:
    static constexpr std::chrono::milliseconds refreshInterval = std::chrono::hours(3);

    // `timers` and `audio` must outlive this object.
    explicit FeatureFlags(TimerSource& timers, ValueNotifier<bool>& audio = audioFeatureEnabled());
    ~FeatureFlags();
    FeatureFlags(const FeatureFlags&) = delete;
    FeatureFlags& operator=(const FeatureFlags&) = delete;

    // The maker's site, e.g. "https://example.org". Only https is accepted, except http for
    // loopback hosts; the path is always "/features.json". Anything else leaves no site, and
    // fetches do nothing.
    void setSiteUrl(const QString& siteUrl);
    // The flag file's address, or empty when no valid site is set.
    const QUrl& flagFileUrl() const { return flagFileUrl_; }

    // Once per object (later calls do nothing): refreshes now without waiting, then fetches
    // every 3 hours.
    void startFeatureFlagRefresh();
    // The cache, then the site.
    QCoro::Task<> refreshFeatureFlags();
    // Applies the cached "audio" value when it parses.
    void loadCachedFeatureFlags();
    // Fetches the flag file; on a valid "audio" value sets the notifier and caches it as
    // fetched. Never throws.
    QCoro::Task<> fetchFeatureFlags();

private:
    TimerSource& timers_;
    ValueNotifier<bool>& audio_;
    QUrl flagFileUrl_;
    std::unique_ptr<QNetworkAccessManager> network_;
    Timer refreshTimer_;
    bool refreshStarted_ = false;
    // Ended in the destructor, before the replies still running are aborted, so their
    // coroutines end without touching this object.
    LifeToken life_;
};

// The program's flags, on the event-loop timers and audioFeatureEnabled().
FeatureFlags& featureFlags();

}  // namespace velnor
