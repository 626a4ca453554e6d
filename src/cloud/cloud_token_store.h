#pragma once

#include "base/clock.h"
#include "base/life_token.h"
#include "platform/secure_storage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// One provider's sign-in as it survives between runs.
struct CloudTokenRecord {
    QString accessToken;
    std::optional<QString> refreshToken;
    // When the access token stops being valid: UTC microseconds since the epoch.
    std::int64_t expiresAt = 0;

    friend bool operator==(const CloudTokenRecord&, const CloudTokenRecord&) = default;
};

// The record as stored: {"accessToken":…,"refreshToken":… or null,"expiresAt":"…Z"} in that
// key order. The text is a secret: never log it or put it into an error.
QByteArray tokenRecordToJson(const CloudTokenRecord& record);
// Nothing for anything but an object with a text "accessToken", a text, null or absent
// "refreshToken" and an "expiresAt" text readable as an ISO-8601 time.
std::optional<CloudTokenRecord> tokenRecordFromJson(const QByteArray& json);

// How long before its expiry a token counts as expired, so a request started with it
// still finds it valid.
inline constexpr std::int64_t tokenRefreshMarginMicros = 120'000'000;

// The token records of every provider ("tokens_" + provider id) in the per-user secure
// storage, and the clock that decides whether one has expired. The stored active provider
// lives in the same storage. UI thread; `secrets` and `clock` must outlive the store.
class CloudTokenStore {
public:
    explicit CloudTokenStore(const SecretStore& secrets, const Clock& clock = systemClock());
    ~CloudTokenStore();
    CloudTokenStore(const CloudTokenStore&) = delete;
    CloudTokenStore& operator=(const CloudTokenStore&) = delete;
    // Ends with the store: a sign-in or refresh that resumes later asks it before using it.
    LifeWatch lifeWatch() const { return life_.watch(); }

    const SecretStore& secrets() const { return secrets_; }
    const Clock& clock() const { return clock_; }

    // Replaces the provider's record. Storage failures reach the caller.
    QCoro::Task<> saveTokenRecord(QString providerId, CloudTokenRecord record) const;
    // The provider's record, or nothing when it is missing, unreadable or the storage fails;
    // a damaged entry is left in place.
    QCoro::Task<std::optional<CloudTokenRecord>> loadStoredTokens(QString providerId) const;
    // Storage failures reach the caller; a missing record is no error.
    QCoro::Task<> deleteTokenRecord(QString providerId) const;
    // True once the clock is later than expiresAt minus the refresh margin.
    bool isTokenExpired(const CloudTokenRecord& record) const;

private:
    const SecretStore& secrets_;
    const Clock& clock_;
    LifeToken life_;
};

}  // namespace velnor
