#pragma once

#include "base/clock.h"
#include "base/encodings.h"
#include "base/timer.h"
#include "cloud/cloud_http.h"
#include "cloud/loopback_server.h"
#include "platform/url_opener.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace velnor {

// The providers the program knows, in the order the screens show them.
inline constexpr char16_t googleProviderId[] = u"google";
inline constexpr char16_t microsoftProviderId[] = u"microsoft";

// "Google Drive", "OneDrive", or empty for an unknown id.
QString providerDisplayName(QStringView providerId);

// How a ProviderAuth reaches the user during a browser sign-in.
struct SignInSettings {
    // Opens the sign-in page in the system browser; false when that failed. Empty:
    // openInSystemBrowser.
    UrlOpener openInBrowser;
    // Brings the application window to the front once the browser has answered. Empty:
    // nothing.
    std::function<void()> bringWindowToFront;
    // How long the browser has to come back.
    std::chrono::milliseconds wait{300'000};
    // Source of the wait's timer; null: the event loop's.
    TimerSource* timers = nullptr;
    LoopbackServer::Options loopback;
};

// One provider's OAuth client. The secret, when there is one, goes only to the token URL.
struct OAuthClientConfig {
    QString clientId;
    std::optional<QString> clientSecret;
    QUrl authorizeUrl;
    QUrl tokenUrl;
    // When set, token requests go here instead, never with the secret.
    std::optional<QUrl> tokenProxyUrl;
    QStringList scopes;
    // Added to the authorization request after the standard parameters, in this order.
    FormFields extraParams;
};

// Everything the cloud code is configured with: the provider addresses (production by
// default), the OAuth clients (from the build and "endpoints.json"), the limits and the
// ways to reach the user. A provider without a client id gets no client.
struct CloudConfig {
    QUrl googleAuthorizeUrl{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl googleTokenUrl{QStringLiteral("https://oauth2.googleapis.com/token")};
    // Empty: no proxy.
    QUrl googleTokenProxyUrl;
    QUrl googleApiUrl{QStringLiteral("https://www.googleapis.com")};
    QUrl microsoftAuthorizeUrl{
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")};
    QUrl microsoftTokenUrl{
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")};
    QUrl graphUrl{QStringLiteral("https://graph.microsoft.com")};

    QString googleClientId;
    // Only for a user's own OAuth client used without a proxy; empty: none. Never built in.
    QString googleClientSecret;
    QString microsoftClientId;

    CloudHttpSettings http;
    SignInSettings signIn;
    // Decides when tokens expire; null: the system clock. Must outlive the service.
    const Clock* clock = nullptr;
};

// The defaults plus the values the build was configured with (client ids, token proxy).
CloudConfig cloudConfigFromBuild();

// Takes the keys of "endpoints.json" that are set and acceptable: an address only when it
// passes isAcceptedEndpointUrl and carries no user name or fragment, a client id or secret
// only as a non-blank text without control characters. Anything else leaves the value.
void applyCloudEndpointSettings(CloudConfig& config, const QJsonObject& stored);

OAuthClientConfig googleOAuthConfig(const CloudConfig& config);
OAuthClientConfig microsoftOAuthConfig(const CloudConfig& config);

}  // namespace velnor
