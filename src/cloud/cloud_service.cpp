#include "cloud/cloud_service.h"

#include "cloud/drive_clients.h"

namespace velnor {

CloudService::CloudService(const SecretStore& secrets, const Clock& tokenClock)
    : tokenStore(secrets, tokenClock), secrets_(secrets) {}

CloudClient* CloudService::activeCloudClient() const {
    const std::optional<QString>& id = activeProvider.value();
    if (!id) {
        return nullptr;
    }
    const auto it = clients.constFind(*id);
    return it == clients.constEnd() ? nullptr : it->get();
}

std::unique_ptr<CloudService> createCloudService(const SecretStore& secrets, CloudConfig config) {
    auto cloud =
        std::make_unique<CloudService>(secrets, config.clock ? *config.clock : systemClock());
    auto http = std::make_shared<CloudHttp>(config.http);
    const auto auth = [&](const char16_t* id, OAuthClientConfig oauth) {
        return std::make_unique<ProviderAuth>(QString::fromUtf16(id), std::move(oauth),
                                              cloud->tokenStore, http, config.signIn);
    };
    if (!config.googleClientId.isEmpty()) {
        cloud->clients.insert(
            QString::fromUtf16(googleProviderId),
            std::make_shared<GoogleDriveClient>(auth(googleProviderId, googleOAuthConfig(config)),
                                                config.googleApiUrl));
    }
    if (!config.microsoftClientId.isEmpty()) {
        cloud->clients.insert(
            QString::fromUtf16(microsoftProviderId),
            std::make_shared<OneDriveClient>(
                auth(microsoftProviderId, microsoftOAuthConfig(config)), config.graphUrl));
    }
    return cloud;
}

QCoro::Task<std::optional<QString>> readActiveProviderSetting(const SecretStore& secrets) {
    co_return co_await secrets.read(QString::fromUtf16(secure_entries::activeProvider));
}

QCoro::Task<> restoreActiveProvider(CloudService& cloud) {
    std::exception_ptr failure;
    try {
        const std::optional<QString> stored = co_await readActiveProviderSetting(cloud.secrets());
        if (stored) {
            const auto it = cloud.clients.constFind(*stored);
            if (it != cloud.clients.constEnd()) {
                const std::shared_ptr<CloudClient> client = *it;
                if (co_await client->isSignedIn()) {
                    cloud.activeProvider.setValue(*stored);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    cloud.ready.setValue(true);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace velnor
