// "endpoints.json", which can point the program at other services. Every address the program
// takes from it, and every address it then builds on one, is an accepted endpoint
// (isAcceptedEndpointUrl: https, or http to the loopback host) without user info or
// fragment; every client value taken is a plain non-blank text.
#include "fuzz_target.h"

#include "app/endpoints.h"
#include "app/site_fetch.h"
#include "base/endpoint_url.h"
#include "cloud/cloud_http.h"
#include "cloud/drive_clients.h"
#include "platform/web_font_loader.h"
#include "store/json_settings_file.h"

#include <QJsonObject>

#include <algorithm>

namespace velnor::fuzz::endpoints_file {

bool isCleanAddress(const QUrl& url) {
    return isAcceptedEndpointUrl(url) && url.userInfo().isEmpty() && !url.hasFragment();
}

// A configured address: the built-in one, or one the file gave that passes the rules and is
// read the same from its own text (requests are sent from that).
void checkAddress(const QUrl& taken, const QUrl& builtIn) {
    if (taken == builtIn) {
        return;
    }
    VELNOR_FUZZ_CHECK(isCleanAddress(taken));
    VELNOR_FUZZ_CHECK(isCleanAddress(QUrl(taken.toString(), QUrl::StrictMode)));
}

void checkClientValue(const QString& taken, const QString& builtIn) {
    if (taken == builtIn) {
        return;
    }
    VELNOR_FUZZ_CHECK(!taken.isEmpty() && taken == taken.trimmed() && taken.size() <= 1024);
    VELNOR_FUZZ_CHECK(std::none_of(taken.begin(), taken.end(),
                                   [](QChar c) { return c.category() == QChar::Other_Control; }));
}

// The web-font loader takes the base or refuses it (the program then keeps the built-in
// one); an address it fetches is on the base's origin.
void checkFonts(const QString& base) {
    static WebFontLoader loader(qtTimerSource());
    if (!loader.setBaseUrl(base)) {
        VELNOR_FUZZ_CHECK(!loader.fontUrl(QStringLiteral("Cairo")).has_value());
        return;
    }
    const QUrl baseUrl(loader.baseUrl(), QUrl::StrictMode);
    VELNOR_FUZZ_CHECK(isCleanAddress(baseUrl));
    for (const WebFontSource& source : webFontSources()) {
        const std::optional<QUrl> url = loader.fontUrl(source.family);
        VELNOR_FUZZ_CHECK(url.has_value());
        VELNOR_FUZZ_CHECK(isCleanAddress(*url) && !url->hasQuery());
        VELNOR_FUZZ_CHECK(isSameOrigin(*url, baseUrl));
    }
}

// The site's files are asked for at its root: the address has the site's origin and the
// path given, or there is none.
void checkSite(const QString& site) {
    for (const QString& path : {QStringLiteral("/features.json"),
                                QStringLiteral("/minversion.json"), QStringLiteral("/")}) {
        const QUrl url = siteFileUrl(site, path);
        if (url.isEmpty()) {
            VELNOR_FUZZ_CHECK(!isAcceptedEndpointUrl(QUrl(site, QUrl::StrictMode)));
            continue;
        }
        VELNOR_FUZZ_CHECK(isCleanAddress(url) && !url.hasQuery());
        VELNOR_FUZZ_CHECK(url.path() == path);
        VELNOR_FUZZ_CHECK(isSameOrigin(url, QUrl(site, QUrl::StrictMode)));
    }
}

}  // namespace velnor::fuzz::endpoints_file

VELNOR_FUZZ_TARGET(endpoints_file) {
    using namespace velnor::fuzz::endpoints_file;
    using velnor::CloudConfig;
    const QJsonObject stored = velnor::settingsObjectOf(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const velnor::EndpointSettings settings = velnor::endpointSettingsOf(stored);
    const CloudConfig builtIn = velnor::cloudConfigFromBuild();
    const CloudConfig& cloud = settings.cloud;

    checkAddress(cloud.googleAuthorizeUrl, builtIn.googleAuthorizeUrl);
    checkAddress(cloud.googleTokenUrl, builtIn.googleTokenUrl);
    checkAddress(cloud.googleTokenProxyUrl, builtIn.googleTokenProxyUrl);
    checkAddress(cloud.googleApiUrl, builtIn.googleApiUrl);
    checkAddress(cloud.microsoftAuthorizeUrl, builtIn.microsoftAuthorizeUrl);
    checkAddress(cloud.microsoftTokenUrl, builtIn.microsoftTokenUrl);
    checkAddress(cloud.graphUrl, builtIn.graphUrl);
    checkClientValue(cloud.googleClientId, builtIn.googleClientId);
    checkClientValue(cloud.googleClientSecret, builtIn.googleClientSecret);
    checkClientValue(cloud.microsoftClientId, builtIn.microsoftClientId);

    // The OAuth clients the cloud service makes of it go to the same addresses.
    for (const velnor::OAuthClientConfig& client :
         {velnor::googleOAuthConfig(cloud), velnor::microsoftOAuthConfig(cloud)}) {
        VELNOR_FUZZ_CHECK(isCleanAddress(client.authorizeUrl));
        VELNOR_FUZZ_CHECK(isCleanAddress(client.tokenUrl));
        VELNOR_FUZZ_CHECK(!client.tokenProxyUrl || isCleanAddress(*client.tokenProxyUrl));
    }
    // A file's address on the Graph host stays on that host, its name one path segment.
    const QUrl item = velnor::oneDriveItemUrl(cloud.graphUrl, u"board-1.whiteboard.json");
    VELNOR_FUZZ_CHECK(isCleanAddress(item));
    VELNOR_FUZZ_CHECK(velnor::isSameOrigin(item, cloud.graphUrl));
    VELNOR_FUZZ_CHECK(
        item.path().endsWith(u"/v1.0/me/drive/special/approot:/board-1.whiteboard.json:/content"));

    checkFonts(settings.fontBaseUrl);
    checkSite(settings.siteUrl);
}
