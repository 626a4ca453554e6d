/*
 * Keeps at most one cloud provider active, stores its id in secure storage, and turns sign-ins,
 * sign-outs and failures into notifier values that the interface can watch. createCloudService
 * builds the service with its clients; restoreActiveProvider then reads the stored id and raises
 * `ready`. A switch or a sign-out awaits the client, updates the stored id and then settles the
 * notifiers, activeProvider last. The service may be gone after such a wait, so these coroutines
 * ask a LifeWatch before touching it again.
 */
#include "cloud/cloud_service.h"

#include "base/detach.h"
#include "base/translation.h"
#include "cloud/drive_clients.h"
#include "store/store_errors.h"

namespace velnor {

namespace {

const QString kActiveProviderEntry = QString::fromUtf16(secure_entries::activeProvider);

}  // namespace

CloudService::CloudService(const SecretStore& secrets, const Clock& tokenClock)
    : tokenStore(secrets, tokenClock), secrets_(secrets) {}

CloudService::~CloudService() {
    // Runs while the members still exist: a switch or sign-out that resumes later finds its watch
    // ended and returns before it reads a destroyed field.
    life_.end();
}

// The pointer is borrowed from `clients`, which keeps the ownership. Code that holds a client
// across a wait copies the shared_ptr instead, as switchCloudProvider does.
CloudClient* CloudService::activeCloudClient() const {
    const std::optional<QString>& id = activeProvider.value();
    if (!id) {
        return nullptr;
    }
    const auto it = clients.constFind(*id);
    return it == clients.constEnd() ? nullptr : it->get();
}

QString offeredProvidersText(const QStringList& providerIds) {
    QString text;
    for (const QString& id : providerIds) {
        const QString name = providerDisplayName(id);
        if (name.isEmpty()) {
            continue;
        }
        // Joins from the left, feeding the text so far back in as {0}: names A, B and C give "A أو
        // B", then "A أو B أو C".
        text = text.isEmpty() ? name : trArgs(u"{0} أو {1}", text, name);
    }
    return text;
}

QString signInAsk(const QStringList& offeredProviders, QStringView ask) {
    const QString names = offeredProvidersText(offeredProviders);
    // Tests the joined names, not the list, so a list of nothing but unknown ids also ends in the
    // unavailable text.
    return names.isEmpty() ? translate(signInUnavailableText) : trArgs(ask, names);
}

QCoro::Task<> CloudService::switchCloudProvider(QString providerId) {
    const auto it = clients.constFind(providerId);
    if (it == clients.constEnd()) {
        co_return;
    }
    // This copy keeps the client alive through the waits below, even if the service and its map go
    // away meanwhile; the iterator is not used after this line.
    const std::shared_ptr<CloudClient> client = *it;
    const LifeWatch alive = life_.watch();
    status.setValue(SyncStatus::syncing);
    try {
        co_await client->signIn();
        if (!alive) {
            co_return;
        }
        if (onAccountChanged) {
            onAccountChanged(providerId);
        }
        // Stored before the in-memory value changes: if the write throws, activeProvider still
        // names the earlier provider. onAccountChanged has already run by then, because the
        // sign-in itself did succeed.
        co_await saveActiveProvider(providerId);
        if (!alive) {
            co_return;
        }
        lastErrorBoard.reset();
        lastError.setValue(std::nullopt);
        status.setValue(SyncStatus::idle);
        // Last, so that listeners of the provider see the new state settled.
        activeProvider.setValue(providerId);
    } catch (const CloudAuthExpiredError& e) {
        // A refused sign-in to the new provider says nothing about the one in use, which
        // stays active with its stored setting.
        if (alive) {
            // Rewrapped because handleSyncError answers a CloudAuthExpiredError by clearing the
            // active provider and its stored entry.
            handleSyncError(std::make_exception_ptr(CloudError(e.message())));
        }
    } catch (...) {
        if (alive) {
            handleSyncError(std::current_exception());
        }
    }
}

QCoro::Task<> CloudService::signOutCloud() {
    const auto it =
        activeProvider.value() ? clients.constFind(*activeProvider.value()) : clients.constEnd();
    const LifeWatch alive = life_.watch();
    // With no active provider, or one without a client, there is nobody to sign out of, but the
    // stored entry and the notifiers below are still cleared.
    if (it != clients.constEnd()) {
        const std::shared_ptr<CloudClient> client = *it;
        // Nothing here catches: if this throws, the stored entry and the notifiers keep their
        // values and the caller gets the exception.
        co_await client->signOut();
        if (!alive) {
            co_return;
        }
        if (onAccountChanged) {
            onAccountChanged(client->id());
        }
    }
    co_await saveActiveProvider(std::nullopt);
    if (!alive) {
        co_return;
    }
    lastErrorBoard.reset();
    lastError.setValue(std::nullopt);
    lastSync.setValue(std::nullopt);
    boardNotices.setValue({});
    status.setValue(SyncStatus::idle);
    activeProvider.setValue(std::nullopt);
}

QCoro::Task<> CloudService::saveActiveProvider(std::optional<QString> providerId) {
    if (providerId) {
        co_await secrets_.write(kActiveProviderEntry, *providerId);
    } else {
        co_await secrets_.remove(kActiveProviderEntry);
    }
}

void CloudService::setLastSyncedNow() {
    lastSync.setValue(timeSource().nowMicros());
}

void CloudService::clearLastError(const std::optional<QString>& boardId) {
    // An error of board "a" survives a good transfer of "b" and also a listing (none), since both
    // differ from "a". An error without a board is cleared by whatever succeeds next.
    if (lastErrorBoard && lastErrorBoard != boardId) {
        return;
    }
    lastErrorBoard.reset();
    lastError.setValue(std::nullopt);
}

void CloudService::handleSyncError(std::exception_ptr failure, std::optional<QString> boardId) {
    try {
        // Rethrown to sort the failure by type, so `failure` must hold an exception. The handlers
        // are tried in order, which is why the special cases stand before the general ones.
        std::rethrow_exception(failure);
    } catch (const CloudAuthExpiredError& e) {
        // The provider's token record stays: only this device's link to it ends.
        settingRemoval_ = reportingFailures(saveActiveProvider(std::nullopt));
        lastErrorBoard.reset();
        lastError.setValue(e.message());
        status.setValue(SyncStatus::error);
        activeProvider.setValue(std::nullopt);
    } catch (const CloudNetworkError&) {
        // Leaves lastError and lastErrorBoard alone and drops `boardId`: being offline does not
        // replace what an earlier failure said.
        status.setValue(SyncStatus::offline);
    } catch (const UserFacingError& e) {
        // lastErrorBoard is a plain field that notifies nobody, so it is set before lastError; a
        // listener of the text then reads the matching board.
        lastErrorBoard = std::move(boardId);
        lastError.setValue(e.message());
        status.setValue(SyncStatus::error);
    } catch (...) {
        lastErrorBoard = std::move(boardId);
        lastError.setValue(translate(u"تعذرت المزامنة"));
        status.setValue(SyncStatus::error);
    }
}

QCoro::Task<QList<CloudFileEntry>> CloudClient::listFilesUntil(AbortSignal abort) {
    QList<CloudFileEntry> files;
    for (QString& name : co_await listNamesUntil(std::move(abort))) {
        files.append({std::move(name), std::nullopt});
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> CloudClient::fileVersion(QString cloudFileName) {
    (void)cloudFileName;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CloudClient::uploadTextForVersion(QString cloudFileName,
                                                                      QString text) {
    // A failed upload leaves as an exception, so none from here means that the text was stored and
    // its version is unknown.
    co_await uploadText(std::move(cloudFileName), std::move(text));
    co_return std::nullopt;
}

QCoro::Task<> CloudService::settingRemovalFinished() {
    // The task is taken out before the wait, leaving the field free for a later expiry to fill. A
    // second caller meanwhile finds nothing and returns at once.
    if (std::optional<QCoro::Task<>> removal = std::exchange(settingRemoval_, std::nullopt)) {
        co_await std::move(*removal);
    }
}

std::unique_ptr<CloudService> createCloudService(const SecretStore& secrets, CloudConfig config) {
    // Built first because the `auth` helper hands this service's tokenStore to every ProviderAuth.
    // A clock given in `config` must outlive the service.
    auto cloud =
        std::make_unique<CloudService>(secrets, config.clock ? *config.clock : systemClock());
    auto http = std::make_shared<CloudHttp>(config.http);
    const auto auth = [&](const char16_t* id, OAuthClientConfig oauth) {
        return std::make_unique<ProviderAuth>(QString::fromUtf16(id), std::move(oauth),
                                              cloud->tokenStore, http, config.signIn);
    };
    // An empty client id adds no client, which also removes the provider from offeredProviders and
    // from the chip's menu.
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
    co_return co_await secrets.read(kActiveProviderEntry);
}

QCoro::Task<> restoreActiveProvider(CloudService& cloud) {
    const LifeWatch alive = cloud.lifeWatch();
    std::exception_ptr failure;
    try {
        const std::optional<QString> stored = co_await readActiveProviderSetting(cloud.secrets());
        if (!alive) {
            co_return;
        }
        if (stored) {
            const auto it = cloud.clients.constFind(*stored);
            if (it != cloud.clients.constEnd()) {
                const std::shared_ptr<CloudClient> client = *it;
                const bool signedIn = co_await client->isSignedIn();
                if (!alive) {
                    co_return;
                }
                // When the client is not signed in, activeProvider stays none, while the stored
                // entry is left as it is.
                if (signedIn) {
                    cloud.activeProvider.setValue(*stored);
                }
            }
        }
    } catch (...) {
        // Held back instead of thrown at once, so that `ready` is still set below; otherwise a
        // storage failure would leave whoever waits for it waiting.
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;  // nobody waits for a service that is gone
    }
    // Comes after activeProvider, so a listener of `ready` already finds the restored provider.
    cloud.ready.setValue(true);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace velnor
