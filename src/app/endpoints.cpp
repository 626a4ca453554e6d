/*
 * Works out the remote addresses from the stored settings over the built-in defaults and sets them
 * on the objects that use them. endpointSettingsOf only computes the result from a JSON object;
 * applyEndpointSettings reads the file, applies the result and hands back the cloud part.
 */
#include "app/endpoints.h"

#include "app/feature_flags.h"
#include "app/version_notice.h"
#include "platform/web_font_loader.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"

#include <QDir>

#ifndef VELNOR_SITE_URL
#define VELNOR_SITE_URL "https://velnor.app"
#endif

namespace velnor {

QString defaultSiteUrl() {
    return QStringLiteral(VELNOR_SITE_URL);
}

EndpointSettings endpointSettingsOf(const QJsonObject& stored) {
    const auto text = [&stored](const char* key, const QString& fallback) {
        // A value of another type or an empty text counts as missing: both {"site": 5} and
        // {"site": ""} give the default address.
        const QJsonValue value = stored.value(QLatin1String(key));
        return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
    };
    EndpointSettings settings{text("fonts", defaultWebFontBaseUrl()),
                              text("site", defaultSiteUrl()), cloudConfigFromBuild()};
    applyCloudEndpointSettings(settings.cloud, stored);
    return settings;
}

CloudConfig applyEndpointSettings() {
    EndpointSettings settings = endpointSettingsOf(
        JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("endpoints.json"))
            .read());
    WebFontLoader& fonts = webFontLoader();
    if (!fonts.setBaseUrl(settings.fontBaseUrl)) {
        fonts.setBaseUrl(defaultWebFontBaseUrl());  // a refused setting falls back
    }
    try {
        fonts.setCacheDir(QDir(appDataDir()).filePath(QStringLiteral("fonts")));
    } catch (const std::exception&) {
        // Without a data folder the fonts are fetched again each run.
    }
    featureFlags().setSiteUrl(settings.siteUrl);
    versionNotice().setSiteUrl(settings.siteUrl);
    // A returned member is copied unless it is moved explicitly.
    return std::move(settings.cloud);
}

}  // namespace velnor
