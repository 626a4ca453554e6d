#include "app/feature_flags.h"

#include "base/detach.h"
#include "base/encodings.h"
#include "base/endpoint_url.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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
    *alive_ = false;
    refreshTimer_.cancel();
    // An aborted reply finishes at once, so every fetch still waiting resumes here, sees
    // the cleared flag and ends.
    const auto replies = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

void FeatureFlags::setSiteUrl(const QString& siteUrl) {
    flagFileUrl_.clear();
    const QUrl site(siteUrl, QUrl::StrictMode);
    if (!isAcceptedEndpointUrl(site)) {
        return;
    }
    const QString scheme = site.scheme().toLower();
    QUrl url;
    url.setScheme(scheme);
    url.setHost(site.host());
    url.setPort(site.port());
    url.setPath(QStringLiteral("/features.json"));
    flagFileUrl_ = url;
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

QCoro::Task<std::optional<QByteArray>> FeatureFlags::fetchFlagFile() {
    if (flagFileUrl_.isEmpty()) {
        co_return std::nullopt;
    }
    const std::shared_ptr<bool> alive = alive_;
    QNetworkReply* reply = network_->get(QNetworkRequest(flagFileUrl_));
    // The time-out covers the whole request, body included (transferTimeout only limits
    // silence between packets).
    const QPointer<QNetworkReply> guard(reply);
    TimerHandle deadline = timers_.schedule(requestTimeout, [guard] {
        if (guard) {
            guard->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received) {
        if (received > maxBodyBytes) {
            reply->abort();
        }
    });
    co_await reply;
    deadline.cancel();
    reply->deleteLater();
    if (!*alive) {
        co_return std::nullopt;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        co_return std::nullopt;
    }
    const QByteArray body = reply->read(maxBodyBytes + 1);
    if (body.size() > maxBodyBytes) {
        co_return std::nullopt;
    }
    const std::optional<QString> text = decodeByContentType(body, reply->rawHeader("Content-Type"));
    if (!text) {
        co_return std::nullopt;
    }
    co_return text->toUtf8();
}

QCoro::Task<> FeatureFlags::fetchFeatureFlags() {
    const std::shared_ptr<bool> alive = alive_;
    QCoro::Task<std::optional<QByteArray>> fetch = fetchFlagFile();
    const std::optional<QByteArray> json = co_await std::move(fetch);
    if (!*alive || !json) {
        co_return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        co_return;
    }
    const QJsonValue fetched = document.object().value(audioKey);
    const std::optional<bool> enabled = parseFeatureFlag(fetched);
    if (!enabled) {
        co_return;
    }
    audio_.setValue(*enabled);
    const JsonSettingsFile cache = flagCache();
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
