#include "cloud/cloud_config.h"

#include "base/endpoint_url.h"

#include <algorithm>

// Values a packager sets when configuring the build; empty by default.
#ifndef VELNOR_GOOGLE_CLIENT_ID
#define VELNOR_GOOGLE_CLIENT_ID ""
#endif
#ifndef VELNOR_MICROSOFT_CLIENT_ID
#define VELNOR_MICROSOFT_CLIENT_ID ""
#endif
#ifndef VELNOR_GOOGLE_TOKEN_PROXY_URL
#define VELNOR_GOOGLE_TOKEN_PROXY_URL ""
#endif

namespace velnor {

namespace {

bool isAcceptedAddress(const QUrl& url) {
    return isAcceptedEndpointUrl(url) && url.userInfo().isEmpty() && !url.hasFragment();
}

bool isAcceptedClientValue(const QString& text) {
    return !text.trimmed().isEmpty() && text.size() <= 1024 &&
           std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

void takeUrl(QUrl& target, const QJsonObject& stored, const char* key) {
    const QJsonValue value = stored.value(QLatin1String(key));
    if (!value.isString()) {
        return;
    }
    const QUrl url(value.toString().trimmed(), QUrl::StrictMode);
    if (isAcceptedAddress(url)) {
        target = url;
    }
}

void takeText(QString& target, const QJsonObject& stored, const char* key) {
    const QJsonValue value = stored.value(QLatin1String(key));
    if (value.isString() && isAcceptedClientValue(value.toString())) {
        target = value.toString().trimmed();
    }
}

}  // namespace

QString providerDisplayName(QStringView providerId) {
    if (providerId == googleProviderId) {
        return QStringLiteral("Google Drive");
    }
    if (providerId == microsoftProviderId) {
        return QStringLiteral("OneDrive");
    }
    return {};
}

CloudConfig cloudConfigFromBuild() {
    CloudConfig config;
    config.googleClientId = QStringLiteral(VELNOR_GOOGLE_CLIENT_ID);
    config.microsoftClientId = QStringLiteral(VELNOR_MICROSOFT_CLIENT_ID);
    const QUrl proxy(QStringLiteral(VELNOR_GOOGLE_TOKEN_PROXY_URL), QUrl::StrictMode);
    if (isAcceptedAddress(proxy)) {
        config.googleTokenProxyUrl = proxy;
    }
    return config;
}

void applyCloudEndpointSettings(CloudConfig& config, const QJsonObject& stored) {
    takeUrl(config.googleAuthorizeUrl, stored, "googleAuthorizeUrl");
    takeUrl(config.googleTokenUrl, stored, "googleTokenUrl");
    takeUrl(config.googleTokenProxyUrl, stored, "googleTokenProxyUrl");
    takeUrl(config.googleApiUrl, stored, "googleApiUrl");
    takeUrl(config.microsoftAuthorizeUrl, stored, "microsoftAuthorizeUrl");
    takeUrl(config.microsoftTokenUrl, stored, "microsoftTokenUrl");
    takeUrl(config.graphUrl, stored, "graphUrl");
    takeText(config.googleClientId, stored, "googleClientId");
    takeText(config.googleClientSecret, stored, "googleClientSecret");
    takeText(config.microsoftClientId, stored, "microsoftClientId");
}

OAuthClientConfig googleOAuthConfig(const CloudConfig& config) {
    OAuthClientConfig oauth;
    oauth.clientId = config.googleClientId;
    if (!config.googleClientSecret.isEmpty()) {
        oauth.clientSecret = config.googleClientSecret;
    }
    oauth.authorizeUrl = config.googleAuthorizeUrl;
    oauth.tokenUrl = config.googleTokenUrl;
    if (!config.googleTokenProxyUrl.isEmpty()) {
        oauth.tokenProxyUrl = config.googleTokenProxyUrl;
    }
    oauth.scopes = QStringList{QStringLiteral("https://www.googleapis.com/auth/drive.appdata")};
    oauth.extraParams = FormFields{{QStringLiteral("access_type"), QStringLiteral("offline")},
                                   {QStringLiteral("prompt"), QStringLiteral("consent")}};
    return oauth;
}

OAuthClientConfig microsoftOAuthConfig(const CloudConfig& config) {
    OAuthClientConfig oauth;
    oauth.clientId = config.microsoftClientId;
    oauth.authorizeUrl = config.microsoftAuthorizeUrl;
    oauth.tokenUrl = config.microsoftTokenUrl;
    oauth.scopes =
        QStringList{QStringLiteral("Files.ReadWrite.AppFolder"), QStringLiteral("offline_access")};
    oauth.extraParams = FormFields{{QStringLiteral("prompt"), QStringLiteral("select_account")}};
    return oauth;
}

}  // namespace velnor
