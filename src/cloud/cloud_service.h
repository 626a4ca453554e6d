#pragma once

#include "base/notifier.h"
#include "platform/secure_storage.h"
#include "store/cloud_provider_client.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace velnor {

// A cloud provider's client as the cloud service holds it.
class CloudClient : public CloudProviderClient {
public:
    // Whether stored sign-in tokens exist for this provider.
    virtual QCoro::Task<bool> isSignedIn() = 0;
};

// The app-wide cloud object: the provider clients, the active provider and the ready flag
// that the start gate waits for. Lives as long as the program. UI thread.
class CloudService {
public:
    explicit CloudService(const SecretStore& secrets);

    // The id of the active provider ("google", "microsoft"), or nothing.
    ValueNotifier<std::optional<QString>> activeProvider;
    // False until the stored active provider has been restored (or that failed).
    ValueNotifier<bool> ready{false};
    QMap<QString, std::shared_ptr<CloudClient>> clients;

    // The client of the active provider, or null: a provider counts as active only when
    // its id is set and a client exists for it.
    CloudClient* activeCloudClient() const;
    const SecretStore& secrets() const { return secrets_; }

private:
    const SecretStore& secrets_;
};

std::unique_ptr<CloudService> createCloudService(const SecretStore& secrets);

// The provider id the cloud code last stored as active, or nothing. Secure-storage
// failures reach the caller.
QCoro::Task<std::optional<QString>> readActiveProviderSetting(const SecretStore& secrets);

// Makes the stored provider active when its client is signed in; sets `ready` in every
// case, then passes any failure on.
QCoro::Task<> restoreActiveProvider(CloudService& cloud);

}  // namespace velnor
