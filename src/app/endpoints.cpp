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

CloudConfig applyEndpointSettings() {
    const QJsonObject stored =
        JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("endpoints.json"))
            .read();
    const auto text = [&stored](const char* key, const QString& fallback) {
        const QJsonValue value = stored.value(QLatin1String(key));
        return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
    };
    WebFontLoader& fonts = webFontLoader();
    if (!fonts.setBaseUrl(text("fonts", defaultWebFontBaseUrl()))) {
        fonts.setBaseUrl(defaultWebFontBaseUrl());  // a refused setting falls back
    }
    try {
        fonts.setCacheDir(QDir(appDataDir()).filePath(QStringLiteral("fonts")));
    } catch (const std::exception&) {
        // Without a data folder the fonts are fetched again each run.
    }
    const QString site = text("site", defaultSiteUrl());
    featureFlags().setSiteUrl(site);
    versionNotice().setSiteUrl(site);

    CloudConfig cloud = cloudConfigFromBuild();
    applyCloudEndpointSettings(cloud, stored);
    return cloud;
}

}  // namespace velnor
