/*
 * Keeps each provider's sign-in as JSON text in the secret storage and decides when its access
 * token needs renewing. Saving turns the record into text and writes it under the provider's key;
 * loading reads the same key and parses the text back. Loading treats a storage failure, a missing
 * entry and a damaged entry alike, while saving and deleting let storage failures through. Times
 * are microseconds in memory and ISO text in storage.
 */
#include "cloud/cloud_token_store.h"

#include "base/iso_time.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velnor {

namespace {

QString tokenKey(const QString& providerId) {
    return QStringLiteral("tokens_") + providerId;
}

// The length is passed along, so a zero character inside the text does not cut it short.
void writeString(rapidjson::Writer<rapidjson::StringBuffer>& writer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

}  // namespace

QByteArray tokenRecordToJson(const CloudTokenRecord& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("accessToken");
    writeString(writer, record.accessToken);
    writer.Key("refreshToken");
    if (record.refreshToken) {
        writeString(writer, *record.refreshToken);
    } else {
        writer.Null();
    }
    writer.Key("expiresAt");
    writeString(writer, formatIsoUtc(record.expiresAt));
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// All or nothing: one field of the wrong kind rejects the whole record, so no caller sees a
// half-filled sign-in.
std::optional<CloudTokenRecord> tokenRecordFromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(u"accessToken");
    const QJsonValue refresh = object.value(u"refreshToken");
    const QJsonValue expires = object.value(u"expiresAt");
    // An absent key reads as undefined, not null, so both are tested; either leaves the refresh
    // token empty.
    if (!access.isString() || !expires.isString() ||
        !(refresh.isString() || refresh.isNull() || refresh.isUndefined())) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> expiresAt = parseIsoTime(expires.toString());
    if (!expiresAt) {
        return std::nullopt;
    }
    CloudTokenRecord record;
    record.accessToken = access.toString();
    if (refresh.isString()) {
        record.refreshToken = refresh.toString();
    }
    record.expiresAt = *expiresAt;
    return record;
}

CloudTokenStore::CloudTokenStore(const SecretStore& secrets, const Clock& clock)
    : secrets_(secrets), clock_(clock) {}

// Ends the life before the members go, so a coroutine that resumes later and asks its watch learns
// that the store is gone.
CloudTokenStore::~CloudTokenStore() {
    life_.end();
}

QCoro::Task<> CloudTokenStore::saveTokenRecord(QString providerId, CloudTokenRecord record) const {
    co_await secrets_.write(tokenKey(providerId), QString::fromUtf8(tokenRecordToJson(record)));
}

QCoro::Task<std::optional<CloudTokenRecord>> CloudTokenStore::loadStoredTokens(
    QString providerId) const {
    std::optional<QString> stored;
    try {
        stored = co_await secrets_.read(tokenKey(providerId));
    } catch (const SecureStorageError&) {
        co_return std::nullopt;  // reading never fails: the provider counts as signed out
    }
    if (!stored) {
        co_return std::nullopt;
    }
    co_return tokenRecordFromJson(stored->toUtf8());
}

QCoro::Task<> CloudTokenStore::deleteTokenRecord(QString providerId) const {
    co_await secrets_.remove(tokenKey(providerId));
}

// With expiresAt at 1'000'000'000 and the margin of 120'000'000, a clock at 880'000'000 still
// counts as valid and one at 880'000'001 as expired.
bool CloudTokenStore::isTokenExpired(const CloudTokenRecord& record) const {
    return clock_.nowMicros() > record.expiresAt - tokenRefreshMarginMicros;
}

}  // namespace velnor
