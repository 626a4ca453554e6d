#include "cloud/cloud_config.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(CloudConfig, DefaultsAreTheProvidersHttpsEndpointsWithoutClients) {
    const CloudConfig config;
    EXPECT_EQ(config.googleAuthorizeUrl.toString(),
              QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    EXPECT_EQ(config.googleTokenUrl.toString(),
              QStringLiteral("https://oauth2.googleapis.com/token"));
    EXPECT_EQ(config.googleApiUrl.toString(), QStringLiteral("https://www.googleapis.com"));
    EXPECT_EQ(config.microsoftAuthorizeUrl.toString(),
              QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
    EXPECT_EQ(config.microsoftTokenUrl.toString(),
              QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    EXPECT_EQ(config.graphUrl.toString(), QStringLiteral("https://graph.microsoft.com"));
    EXPECT_TRUE(config.googleTokenProxyUrl.isEmpty());
    EXPECT_TRUE(config.googleClientId.isEmpty());
    EXPECT_TRUE(config.microsoftClientId.isEmpty());
    EXPECT_TRUE(config.googleClientSecret.isEmpty());

    const OAuthClientConfig google = googleOAuthConfig(config);
    EXPECT_EQ(google.scopes,
              QStringList{QStringLiteral("https://www.googleapis.com/auth/drive.appdata")});
    EXPECT_EQ(google.clientSecret, std::nullopt);
    EXPECT_EQ(google.tokenProxyUrl, std::nullopt);
    const OAuthClientConfig microsoft = microsoftOAuthConfig(config);
    EXPECT_EQ(microsoft.scopes, (QStringList{"Files.ReadWrite.AppFolder", "offline_access"}));
    EXPECT_EQ(microsoft.clientSecret, std::nullopt);
    EXPECT_EQ(microsoft.extraParams, (FormFields{{"prompt", "select_account"}}));
}

TEST(CloudConfig, EndpointsFileOverridesOnlyWithAcceptableValues) {
    struct Case {
        const char* key;
        QJsonValue value;
        bool accepted;
    };
    const Case cases[] = {
        {"googleTokenUrl", "https://tokens.example/token", true},
        {"googleTokenUrl", "http://127.0.0.1:8080/token", true},
        {"googleTokenUrl", "http://localhost:8080/token", true},
        {"googleTokenUrl", "http://[::1]:8080/token", true},
        {"googleTokenUrl", "http://tokens.example/token", false},
        {"googleTokenUrl", "http://127.0.0.1.example/token", false},
        {"googleTokenUrl", "https://user:pw@tokens.example/token", false},
        {"googleTokenUrl", "https://tokens.example/token#x", false},
        {"googleTokenUrl", "ftp://tokens.example/token", false},
        {"googleTokenUrl", "", false},
        {"googleTokenUrl", 42, false},
        {"googleTokenProxyUrl", "https://proxy.example/google/token", true},
        {"googleTokenProxyUrl", "http://proxy.example/google/token", false},
        {"googleAuthorizeUrl", "https://auth.example/a", true},
        {"googleApiUrl", "https://api.example", true},
        {"microsoftAuthorizeUrl", "https://ms.example/authorize", true},
        {"microsoftTokenUrl", "http://localhost:1/token", true},
        {"graphUrl", "https://graph.example", true},
        {"graphUrl", "http://graph.example", false},
        {"googleClientId", "123-abc.apps.example", true},
        {"googleClientId", "   ", false},
        {"googleClientId", "id\nwith a break", false},
        {"googleClientId", QJsonValue(), false},
        {"microsoftClientId", "00000000-0000-0000-0000-000000000000", true},
        {"googleClientSecret", "GOCSPX-own", true},
        {"googleClientSecret", true, false},
    };
    const auto valueOf = [](const CloudConfig& c, const QString& key) -> QString {
        const QMap<QString, QString> all{
            {"googleAuthorizeUrl", c.googleAuthorizeUrl.toString()},
            {"googleTokenUrl", c.googleTokenUrl.toString()},
            {"googleTokenProxyUrl", c.googleTokenProxyUrl.toString()},
            {"googleApiUrl", c.googleApiUrl.toString()},
            {"microsoftAuthorizeUrl", c.microsoftAuthorizeUrl.toString()},
            {"microsoftTokenUrl", c.microsoftTokenUrl.toString()},
            {"graphUrl", c.graphUrl.toString()},
            {"googleClientId", c.googleClientId},
            {"microsoftClientId", c.microsoftClientId},
            {"googleClientSecret", c.googleClientSecret},
        };
        EXPECT_TRUE(all.contains(key)) << key.toStdString();
        return all.value(key);
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(c.key + (": " + c.value.toString().toStdString()));
        CloudConfig config;
        const QString before = valueOf(config, key);
        applyCloudEndpointSettings(config, QJsonObject{{key, c.value}});
        EXPECT_EQ(valueOf(config, key), c.accepted ? c.value.toString() : before);
    }

    // A user's own client with a secret and no proxy: the secret reaches the OAuth client.
    CloudConfig own;
    applyCloudEndpointSettings(
        own, QJsonObject{{"googleClientId", "mine"}, {"googleClientSecret", "own-secret"}});
    EXPECT_EQ(googleOAuthConfig(own).clientId, QStringLiteral("mine"));
    EXPECT_EQ(googleOAuthConfig(own).clientSecret, QStringLiteral("own-secret"));
    applyCloudEndpointSettings(own, QJsonObject{{"googleTokenProxyUrl", "https://p.example/t"}});
    EXPECT_EQ(googleOAuthConfig(own).tokenProxyUrl, QUrl(QStringLiteral("https://p.example/t")));
}

TEST(CloudConfig, TheBuildCarriesNoSecret) {
    EXPECT_TRUE(cloudConfigFromBuild().googleClientSecret.isEmpty());
}

}  // namespace
}  // namespace velnor
