#pragma once

#include "base/clock.h"
#include "base/life_token.h"
#include "base/notifier.h"
#include "base/task_race.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_token_store.h"
#include "model/enums.h"
#include "platform/secure_storage.h"
#include "store/cloud_provider_client.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>

#include <memory>
#include <optional>

namespace velnor {

// A file of the provider's folder as a listing names it.
struct CloudFileEntry {
    QString name;
    // What the provider says of the stored content (Drive's md5Checksum, Graph's eTag), the
    // same text its lookups and upload answers give; none when the listing does not tell.
    std::optional<QString> version;

    friend bool operator==(const CloudFileEntry&, const CloudFileEntry&) = default;
};

// A cloud provider's client as the cloud service holds it.
class CloudClient : public CloudProviderClient {
public:
    // "Google Drive" or "OneDrive".
    virtual QString displayName() const = 0;
    // Interactive sign-in through the system browser.
    virtual QCoro::Task<> signIn() = 0;
    // Deletes the provider's stored sign-in.
    virtual QCoro::Task<> signOut() = 0;
    // Whether stored sign-in tokens exist for this provider.
    virtual QCoro::Task<bool> isSignedIn() = 0;
    // The names of every file in the application's folder of the account.
    virtual QCoro::Task<QStringList> listNames() = 0;
    // The file as UTF-8 text, or none when it does not exist.
    virtual QCoro::Task<std::optional<QString>> downloadText(QString cloudFileName) = 0;
    // A file that does not exist is no error.
    virtual QCoro::Task<> deleteFile(QString cloudFileName) = 0;
    // listNames and downloadText whose requests end as network failures once `abort` fires,
    // for callers with a time limit. A client without requests of its own ignores it.
    virtual QCoro::Task<QStringList> listNamesUntil(AbortSignal abort) {
        (void)abort;
        return listNames();
    }
    virtual QCoro::Task<std::optional<QString>> downloadTextUntil(QString cloudFileName,
                                                                  AbortSignal abort) {
        (void)abort;
        return downloadText(std::move(cloudFileName));
    }
    // Every file with its version; by default the names of listNamesUntil without versions.
    virtual QCoro::Task<QList<CloudFileEntry>> listFilesUntil(AbortSignal abort);
    // The version of the stored file, read from its metadata alone (never its content);
    // none when the file does not exist or the provider does not tell (the default).
    virtual QCoro::Task<std::optional<QString>> fileVersion(QString cloudFileName);
    // uploadText that gives the version of what it stored, as the service's answer to the
    // upload names it; none when the answer does not tell (the default).
    virtual QCoro::Task<std::optional<QString>> uploadTextForVersion(QString cloudFileName,
                                                                     QString text);
};

// A board of this device the user is told of until it is resolved: its cloud copy changed
// on another device while it changed here too, or pictures of it stay on this device.
struct CloudBoardNotice {
    QString boardId;
    // Translated, with the board's title.
    QString text;

    friend bool operator==(const CloudBoardNotice&, const CloudBoardNotice&) = default;
};

// The app-wide cloud object: the provider clients, the active provider and the ready flag
// that the start gate waits for. Lives as long as the program. UI thread.
class CloudService {
public:
    // `secrets` and `tokenClock` must outlive the service.
    explicit CloudService(const SecretStore& secrets, const Clock& tokenClock = systemClock());
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;
    // Ends with the service: a sign-in, a sign-out or a transfer that resumes later asks it
    // before touching the service.
    LifeWatch lifeWatch() const { return life_.watch(); }

    // The token records of every provider and the stored active provider.
    CloudTokenStore tokenStore;

    // State of the last cloud operation.
    ValueNotifier<SyncStatus> status{SyncStatus::idle};
    // The id of the active provider ("google", "microsoft"), or nothing.
    ValueNotifier<std::optional<QString>> activeProvider;
    // Text of the last failure, shown by the cloud chip's menu and the account-link screen.
    ValueNotifier<std::optional<QString>> lastError;
    // The board the last failure concerns; none for a failure of the cloud as a whole.
    std::optional<QString> lastErrorBoard;
    // The boards the user is told of in the chip's menu, in library order.
    ValueNotifier<QList<CloudBoardNotice>> boardNotices;
    // A text told once in a snack bar by the screen shown: the screen that shows it sets it
    // back to none.
    ValueNotifier<std::optional<QString>> announcement;
    // False until the stored active provider has been restored (or that failed).
    ValueNotifier<bool> ready{false};
    // When the last successful transfer finished: UTC microseconds, shown in local time.
    ValueNotifier<std::optional<std::int64_t>> lastSync;
    QMap<QString, std::shared_ptr<CloudClient>> clients;

    // The client of the active provider, or null: a provider counts as active only when
    // its id is set and a client exists for it.
    CloudClient* activeCloudClient() const;
    // Whether any provider can be signed in to: a build without client ids offers none.
    bool signInOffered() const { return !clients.isEmpty(); }
    // The ids of the providers that can be signed in to, in the order of `clients`.
    QStringList offeredProviders() const { return clients.keys(); }
    const SecretStore& secrets() const { return secrets_; }

    // Signs in with a provider and makes it the active one; failures go to handleSyncError.
    // An id without a client changes nothing.
    QCoro::Task<> switchCloudProvider(QString providerId);
    // Signs out of the active provider; failures reach the caller.
    QCoro::Task<> signOutCloud();
    // Writes the provider id as the stored active provider, or deletes the entry.
    QCoro::Task<> saveActiveProvider(std::optional<QString> providerId);
    void setLastSyncedNow();
    // Maps a failure of a cloud operation onto status, lastError and activeProvider:
    // an expired sign-in clears the active provider and its stored setting, a network
    // failure makes the status offline and keeps the last error text, anything else is an
    // error with its message ("تعذرت المزامنة" for failures of foreign types, whose texts
    // may carry addresses).
    // A failure of a board's transfer names the board: only that board's next good transfer
    // clears it (clearLastError).
    void handleSyncError(std::exception_ptr failure, std::optional<QString> boardId = std::nullopt);
    // After a good transfer of `boardId` (none: a listing), the last failure goes unless it
    // concerns another board.
    void clearLastError(const std::optional<QString>& boardId);
    // Waits for the removal of the stored setting that an expired sign-in started, if one
    // is still pending. Its failure goes to the error sink.
    QCoro::Task<> settingRemovalFinished();

    // Told a provider id when a sign-in to it has succeeded and when it has been signed out:
    // what this device knows of that provider's folder may belong to another account.
    std::function<void(const QString& providerId)> onAccountChanged;

    // Time source of setLastSyncedNow; the system clock unless a test sets one.
    const Clock* clock = nullptr;
    const Clock& timeSource() const { return clock ? *clock : systemClock(); }

private:
    const SecretStore& secrets_;
    std::optional<QCoro::Task<>> settingRemoval_;
    LifeToken life_;
};

// What a device-only build says wherever it would ask the user to sign in.
inline constexpr char16_t signInUnavailableText[] =
    u"تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز.";

// The display names of `providerIds` as a text names them, translated: "Google Drive",
// "Google Drive أو OneDrive". Unknown ids are left out.
QString offeredProvidersText(const QStringList& providerIds);

// `ask`, a text that asks the user to sign in, translated, with {0} naming the offered
// providers (offeredProvidersText); or, when none is offered, the text saying that signing
// in is not available in this version.
QString signInAsk(const QStringList& offeredProviders, QStringView ask);
inline QString signInAsk(const CloudService& cloud, QStringView ask) {
    return signInAsk(cloud.offeredProviders(), ask);
}

// The service with a client for each provider that has a client id in `config`, over one
// token store and one HTTP client.
std::unique_ptr<CloudService> createCloudService(const SecretStore& secrets,
                                                 CloudConfig config = {});

// The provider id the cloud code last stored as active, or nothing. Secure-storage
// failures reach the caller.
QCoro::Task<std::optional<QString>> readActiveProviderSetting(const SecretStore& secrets);

// Makes the stored provider active when its client is signed in; sets `ready` in every
// case, then passes any failure on.
QCoro::Task<> restoreActiveProvider(CloudService& cloud);

}  // namespace velnor
