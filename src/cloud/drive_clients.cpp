#include "cloud/drive_clients.h"

#include "base/safe_name.h"
#include "base/translation.h"
#include "model/board_json.h"
#include "store/store_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <cstdint>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velnor {

namespace {

[[noreturn]] void throwSyncFailed() {
    throw CloudError(translate(u"تعذرت المزامنة"));
}

void requireSafeFileName(const QString& name) {
    if (!isSafeCloudFileName(name)) {
        throwSyncFailed();
    }
}

QNetworkRequest authorized(const QUrl& url, const QString& token) {
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// A listing page or lookup answer: a JSON object in the charset the answer declares.
QJsonObject listingObject(const CloudHttpResponse& response) {
    const std::optional<QString> text = response.declaredText();
    if (!text) {
        throwSyncFailed();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throwSyncFailed();
    }
    return document.object();
}

// Appends the "name" texts of a listing page's items (under `listKey`) in order, and gives
// the page's continuation (under `nextKey`) when it is a text.
std::optional<QString> readListingPage(const CloudHttpResponse& response, QStringView listKey,
                                       QStringView nextKey, QStringList& names) {
    checkCloudResponse(response, {200});
    const QJsonObject page = listingObject(response);
    for (const QJsonValue& item : page.value(listKey).toArray()) {
        const QJsonValue name = item.toObject().value(u"name");
        if (name.isString()) {
            names << name.toString();
        }
    }
    const QJsonValue next = page.value(nextKey);
    return next.isString() ? std::optional(next.toString()) : std::nullopt;
}

// A download's answer: none for 404 (the file is gone), else strict UTF-8 text of a 200.
std::optional<QString> downloadedText(const CloudHttpResponse& response) {
    if (response.status == 404) {
        return std::nullopt;
    }
    checkCloudResponse(response, {200});
    std::optional<QString> text = response.bodyText();
    if (!text) {
        throwSyncFailed();
    }
    return text;
}

QByteArray driveMetadataJson(const QString& name) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const QByteArray utf8 = name.toUtf8();
    writer.StartObject();
    writer.Key("name");
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
    writer.Key("parents");
    writer.StartArray();
    writer.String("appDataFolder");
    writer.EndArray();
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

QByteArray multipartBody(const QByteArray& boundary, const QByteArray& metadata,
                         const QByteArray& text) {
    const QByteArray partHead =
        "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    return partHead + metadata + "\r\n" + partHead + text + "\r\n--" + boundary + "--";
}

// The address with the path of `base`, without a trailing slash, followed by `encodedPath`.
QUrl withPath(const QUrl& base, const QString& encodedPath, const QByteArray& encodedQuery) {
    QByteArray address = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    while (address.endsWith('/')) {
        address.chop(1);
    }
    address += encodedPath.toLatin1();
    if (!encodedQuery.isEmpty()) {
        address += '?' + encodedQuery;
    }
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

QString encodedSegment(QStringView text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text.toString()));
}

}  // namespace

void checkCloudResponse(const CloudHttpResponse& response, std::initializer_list<int> accepted) {
    for (int status : accepted) {
        if (response.status == status) {
            return;
        }
    }
    if (response.status == 401) {
        throw CloudAuthExpiredError(
            QStringLiteral("انتهت صلاحية تسجيل الدخول، يرجى تسجيل الدخول مجدداً"));
    }
    throw CloudError(QStringLiteral("فشل الاتصال بالخدمة السحابية (%1)").arg(response.status));
}

bool isSafeCloudFileName(QStringView name) {
    return isSafeName(name, 120 + boardFileSuffix.size());
}

QString driveNameQuery(QStringView name) {
    QString literal;
    literal.reserve(name.size());
    for (QChar c : name) {
        if (c == u'\\' || c == u'\'') {
            literal += u'\\';
        }
        literal += c;
    }
    return QStringLiteral("name = '") + literal + QStringLiteral("' and trashed = false");
}

QUrl oneDriveItemUrl(const QUrl& graphUrl, QStringView name) {
    return withPath(graphUrl,
                    QStringLiteral("/v1.0/me/drive/special/approot:/") + encodedSegment(name) +
                        QStringLiteral(":/content"),
                    {});
}

ProviderCloudClient::ProviderCloudClient(std::unique_ptr<ProviderAuth> auth)
    : auth_(std::move(auth)) {}

QCoro::Task<> ProviderCloudClient::signIn() {
    co_await auth_->signInWithBrowser();
}

QCoro::Task<> ProviderCloudClient::signOut() {
    co_await auth_->tokenStore().deleteTokenRecord(auth_->providerId());
}

QCoro::Task<bool> ProviderCloudClient::isSignedIn() {
    co_return (co_await auth_->tokenStore().loadStoredTokens(auth_->providerId())).has_value();
}

QCoro::Task<QString> ProviderCloudClient::requireAccessToken() {
    co_return co_await auth_->requireAccessToken();
}

QCoro::Task<QStringList> ProviderCloudClient::listNames() {
    co_return co_await listNamesUntil({});
}

QCoro::Task<std::optional<QString>> ProviderCloudClient::downloadText(QString cloudFileName) {
    co_return co_await downloadTextUntil(std::move(cloudFileName), {});
}

GoogleDriveClient::GoogleDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl apiUrl)
    : ProviderCloudClient(std::move(auth)), apiUrl_(std::move(apiUrl)) {}

QUrl GoogleDriveClient::googleApiUri(const QString& encodedPath, const FormFields& query) const {
    return withPath(apiUrl_, encodedPath, formEncode(query));
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::findDriveFile(QString token, QString name,
                                                                     AbortSignal abort) {
    requireSafeFileName(name);
    const FormFields query{{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                           {QStringLiteral("q"), driveNameQuery(name)},
                           {QStringLiteral("fields"), QStringLiteral("files(id)")},
                           {QStringLiteral("pageSize"), QStringLiteral("1")}};
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("GET"),
        authorized(googleApiUri(QStringLiteral("/drive/v3/files"), query), token), QByteArray(),
        abort);
    checkCloudResponse(response, {200});
    const QJsonArray files = listingObject(response).value(u"files").toArray();
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    const QJsonValue id = files.first().toObject().value(u"id");
    if (!id.isString() || id.toString().isEmpty()) {
        throwSyncFailed();
    }
    co_return id.toString();
}

QCoro::Task<QStringList> GoogleDriveClient::listNamesUntil(AbortSignal abort) {
    const QString token = co_await requireAccessToken();
    QStringList names;
    std::optional<QString> pageToken;
    for (;;) {
        FormFields query{{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                         {QStringLiteral("q"), QStringLiteral("trashed = false")},
                         {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(name)")},
                         {QStringLiteral("pageSize"), QStringLiteral("1000")}};
        if (pageToken) {
            query.append({QStringLiteral("pageToken"), *pageToken});
        }
        const CloudHttpResponse response = co_await http().sendFollowingRedirects(
            QByteArray("GET"),
            authorized(googleApiUri(QStringLiteral("/drive/v3/files"), query), token), QByteArray(),
            abort);
        pageToken = readListingPage(response, u"files", u"nextPageToken", names);
        if (!pageToken) {
            co_return names;
        }
    }
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::downloadTextUntil(QString cloudFileName,
                                                                         AbortSignal abort) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const std::optional<QString> id = co_await findDriveFile(token, cloudFileName, abort);
    if (!id) {
        co_return std::nullopt;
    }
    const FormFields query{{QStringLiteral("alt"), QStringLiteral("media")}};
    const QNetworkRequest request = authorized(
        googleApiUri(QStringLiteral("/drive/v3/files/") + encodedSegment(*id), query), token);
    const CloudHttpResponse response =
        co_await http().sendFollowingRedirects(QByteArray("GET"), request, QByteArray(), abort);
    co_return downloadedText(response);
}

QCoro::Task<> GoogleDriveClient::uploadText(QString cloudFileName, QString text) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const std::optional<QString> id = co_await findDriveFile(token, cloudFileName);
    CloudHttpResponse response;
    if (id) {
        QNetworkRequest request =
            authorized(googleApiUri(QStringLiteral("/upload/drive/v3/files/") + encodedSegment(*id),
                                    {{QStringLiteral("uploadType"), QStringLiteral("media")}}),
                       token);
        request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
        response =
            co_await http().sendFollowingRedirects(QByteArray("PATCH"), request, text.toUtf8());
    } else {
        const QByteArray body = text.toUtf8();
        // A text that holds the boundary line would end its part early: take a later stamp.
        std::int64_t stamp = auth().tokenStore().clock().nowMicros();
        QByteArray boundary = "wb" + QByteArray::number(stamp);
        while (body.contains("--" + boundary)) {
            boundary = "wb" + QByteArray::number(++stamp);
        }
        const FormFields query{{QStringLiteral("uploadType"), QStringLiteral("multipart")}};
        QNetworkRequest request =
            authorized(googleApiUri(QStringLiteral("/upload/drive/v3/files"), query), token);
        request.setRawHeader("Content-Type", "multipart/related; boundary=" + boundary);
        response = co_await http().sendFollowingRedirects(
            QByteArray("POST"), request,
            multipartBody(boundary, driveMetadataJson(cloudFileName), body));
    }
    checkCloudResponse(response, {200});
}

QCoro::Task<> GoogleDriveClient::deleteFile(QString cloudFileName) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const std::optional<QString> id = co_await findDriveFile(token, cloudFileName);
    if (!id) {
        co_return;
    }
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("DELETE"),
        authorized(googleApiUri(QStringLiteral("/drive/v3/files/") + encodedSegment(*id)), token));
    checkCloudResponse(response, {200, 204, 404});
}

OneDriveClient::OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl)
    : ProviderCloudClient(std::move(auth)), graphUrl_(std::move(graphUrl)) {}

QCoro::Task<QStringList> OneDriveClient::listNamesUntil(AbortSignal abort) {
    const QString token = co_await requireAccessToken();
    QStringList names;
    QUrl address = withPath(graphUrl_, QStringLiteral("/v1.0/me/drive/special/approot/children"),
                            "$select=name&$top=200");
    for (;;) {
        const CloudHttpResponse response = co_await http().sendFollowingRedirects(
            QByteArray("GET"), authorized(address, token), QByteArray(), abort);
        if (response.status == 404) {
            co_return names;
        }
        const std::optional<QString> next =
            readListingPage(response, u"value", u"@odata.nextLink", names);
        if (!next) {
            co_return names;
        }
        // The token goes only to the configured Graph host.
        address = QUrl(*next, QUrl::StrictMode);
        if (!address.isValid() || !isSameOrigin(address, graphUrl_) ||
            !address.userInfo().isEmpty()) {
            throwSyncFailed();
        }
    }
}

QCoro::Task<std::optional<QString>> OneDriveClient::downloadTextUntil(QString cloudFileName,
                                                                      AbortSignal abort) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("GET"), authorized(oneDriveItemUrl(graphUrl_, cloudFileName), token),
        QByteArray(), abort);
    co_return downloadedText(response);
}

QCoro::Task<> OneDriveClient::uploadText(QString cloudFileName, QString text) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    QNetworkRequest request = authorized(oneDriveItemUrl(graphUrl_, cloudFileName), token);
    request.setRawHeader("Content-Type", "application/json");
    const CloudHttpResponse response =
        co_await http().sendFollowingRedirects(QByteArray("PUT"), request, text.toUtf8());
    checkCloudResponse(response, {200, 201});
}

QCoro::Task<> OneDriveClient::deleteFile(QString cloudFileName) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const QUrl item = withPath(
        graphUrl_,
        QStringLiteral("/v1.0/me/drive/special/approot:/") + encodedSegment(cloudFileName), {});
    const CloudHttpResponse response =
        co_await http().sendFollowingRedirects(QByteArray("DELETE"), authorized(item, token));
    checkCloudResponse(response, {200, 204, 404});
}

}  // namespace velnor
