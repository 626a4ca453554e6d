#include "cloud/cloud_service.h"

namespace velnor {

CloudService::CloudService(const SecretStore& secrets) : secrets_(secrets) {}

CloudClient* CloudService::activeCloudClient() const {
    const std::optional<QString>& id = activeProvider.value();
    if (!id) {
        return nullptr;
    }
    const auto it = clients.constFind(*id);
    return it == clients.constEnd() ? nullptr : it->get();
}

std::unique_ptr<CloudService> createCloudService(const SecretStore& secrets) {
    return std::make_unique<CloudService>(secrets);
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
