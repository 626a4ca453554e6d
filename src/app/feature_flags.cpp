/*
 * Keeps the audio switch in step with the flag published on the site. The cached value is applied
 * first, then a fetched one replaces it and is written back; both go through parseFeatureFlag and
 * end in the same notifier. An answer that does not parse changes neither notifier nor cache. Set
 * the site address before starting the refresh, because after the first fetch the next one waits
 * for the timer.
 */
#include "app/feature_flags.h"

#include "app/site_fetch.h"
#include "base/detach.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"

#include <QJsonObject>
#include <QNetworkAccessManager>

namespace velnor {

namespace {

constexpr QStringView audioKey = u"audio";

JsonSettingsFile flagCache() {
    return JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("features.json"));
}

}  // namespace

ValueNotifier<bool>& audioFeatureEnabled() {
    static ValueNotifier<bool> enabled(true);
    return enabled;
}

// The product's own boolean wins over the fallback: {"velnor": false, "default": true} gives
// false. An own value that is not a boolean counts as missing, so {"velnor": 1, "default": true}
// gives true.
std::optional<bool> parseFeatureFlag(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isObject()) {
        const QJsonObject perProduct = value.toObject();
        const QJsonValue own = perProduct.value(QString::fromUtf16(featureProductKey));
        if (own.isBool()) {
            return own.toBool();
        }
        const QJsonValue fallback = perProduct.value(QStringLiteral("default"));
        if (fallback.isBool()) {
            return fallback.toBool();
        }
    }
    return std::nullopt;
}

FeatureFlags::FeatureFlags(TimerSource& timers, ValueNotifier<bool>& audio)
    : timers_(timers),
      audio_(audio),
      network_(std::make_unique<QNetworkAccessManager>()),
      refreshTimer_(timers) {}

FeatureFlags::~FeatureFlags() {
    life_.end();
    refreshTimer_.cancel();
    // An aborted reply finishes at once, so every fetch still waiting resumes here, sees
    // the cleared flag and ends.
    abortSiteFetches(*network_);
}

void FeatureFlags::setSiteUrl(const QString& siteUrl) {
    flagFileUrl_ = siteFileUrl(siteUrl, QStringLiteral("/features.json"));
}

void FeatureFlags::startFeatureFlagRefresh() {
    if (refreshStarted_) {
        return;
    }
    refreshStarted_ = true;
    detach(refreshFeatureFlags());
    refreshTimer_.startPeriodic(refreshInterval, [this] { detach(fetchFeatureFlags()); });
}

QCoro::Task<> FeatureFlags::refreshFeatureFlags() {
    loadCachedFeatureFlags();
    QCoro::Task<> fetch = fetchFeatureFlags();
    co_await std::move(fetch);
}

void FeatureFlags::loadCachedFeatureFlags() {
    if (const std::optional<bool> cached = parseFeatureFlag(flagCache().read().value(audioKey))) {
        audio_.setValue(*cached);
    }
}

QCoro::Task<> FeatureFlags::fetchFeatureFlags() {
    const LifeWatch alive = life_.watch();
    QCoro::Task<std::optional<QJsonObject>> fetch =
        fetchSiteJsonObject(*network_, timers_, flagFileUrl_);
    const std::optional<QJsonObject> file = co_await std::move(fetch);
    // `alive` belongs to the coroutine and not to the object, so it can be tested after the object
    // is gone. No member may be touched before this test.
    if (!alive || !file) {
        co_return;
    }
    const QJsonValue fetched = file->value(audioKey);
    const std::optional<bool> enabled = parseFeatureFlag(fetched);
    if (!enabled) {
        co_return;
    }
    audio_.setValue(*enabled);
    const JsonSettingsFile cache = flagCache();
    // Starting from the stored object keeps its other keys. The value goes in as fetched, not as
    // the parsed boolean, so a per-product object is parsed anew on the next load.
    QJsonObject cached = cache.read();
    cached.insert(audioKey, fetched);
    cache.write(cached);
}

FeatureFlags& featureFlags() {
    // Never destroyed: its network manager and timer must not outlive the event loop.
    static FeatureFlags* flags = [] {
        auto* created = new FeatureFlags(qtTimerSource());
#ifdef VELNOR_SITE_URL
        created->setSiteUrl(QStringLiteral(VELNOR_SITE_URL));
#endif
        return created;
    }();
    return *flags;
}

}  // namespace velnor
