/*
 * Lists, reads, writes and deletes the app's files on Google Drive and OneDrive over their REST
 * interfaces. The free functions build addresses and turn answers into names, versions, texts or
 * exceptions; the two clients add the access token and run the requests. Drive addresses files by
 * id and may hold several of one name, so lookups ask for the newest first and a create is
 * followed by a cleanup. OneDrive addresses files by path and needs neither. Large texts go
 * through an upload session that continues from the offset the service reports.
 */
#include "cloud/drive_clients.h"

#include "base/endpoint_url.h"
#include "base/safe_name.h"
#include "base/translation.h"
#include "model/board_json.h"
#include "store/store_errors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <algorithm>
#include <cstdint>
#include <exception>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velnor {

namespace {

// Marked as not returning, so callers can use a value right after the check that throws for its
// absence.
[[noreturn]] void throwSyncFailed() {
    throw CloudError(translate(u"تعذرت المزامنة"));
}

// The file operations call this before they ask for a token, so a refused name causes no request.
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

// The parent puts the new file into the space that the lookups and listings search; without it
// they would not find the file again. The writer escapes the name, so quotes in it cannot break
// the JSON.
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
    // The metadata and the text are both JSON, so one head serves both parts. The empty line at
    // its end separates the part's headers from its content, and the two dashes after the last
    // boundary close the body.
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
    // The path must be percent-encoded already: toLatin1 cannot represent characters beyond
    // Latin-1.
    address += encodedPath.toLatin1();
    if (!encodedQuery.isEmpty()) {
        address += '?' + encodedQuery;
    }
    // Strict parsing gives an invalid address for malformed text instead of quietly repairing it
    // into another one.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

// Slashes are encoded as well, so a name or id stays one path segment: "a/b" becomes "a%2Fb".
QString encodedSegment(QStringView text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text.toString()));
}

// Lookups that may find the duplicates of a name.
constexpr int duplicateLookupSize = 100;

// An address an answer named for the bytes of an upload, before its host is checked.
bool isSessionAddress(const QUrl& url) {
    // User info and fragments are refused because an upload address has no use for either.
    return url.isValid() && isAcceptedEndpointUrl(url) && url.userInfo().isEmpty() &&
           !url.hasFragment();
}

// Both ends are inclusive: first 0, last 99 and total 100 give "bytes 0-99/100".
QByteArray uploadContentRange(qint64 first, qint64 last, qint64 total) {
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
           QByteArray::number(total);
}

bool isUploadDone(const CloudHttpResponse& response) {
    return response.status == 200 || response.status == 201;
}

// The failure an answer of that status stands for (checkCloudResponse's).
std::exception_ptr uploadStatusFailure(const CloudHttpResponse& response) {
    // The empty accepted list makes the check throw for whatever status the answer has. The
    // exception is kept instead of raised, so that the upload can first ask the session how far it
    // got and StallCount can raise it later.
    try {
        checkCloudResponse(response, {});
    } catch (const CloudError&) {
        return std::current_exception();
    }
    return {};
}

// Counts interruptions of an upload session that brought no progress.
class StallCount {
public:
    // Takes the session's new position; throws `failure` (or the sync failure) once too many
    // interruptions in a row moved nothing.
    void next(qint64 from, qint64 to, const std::exception_ptr& failure) {
        // Any advance clears the count. Standing still and falling back both count as a stall:
        // from 100 to 150 resets it, from 100 to 100 or to 40 adds one.
        if (to > from) {
            stalls_ = 0;
            return;
        }
        // The failure raised is that of the latest interruption. There is none when the service
        // answered normally but took no bytes, and then the general sync failure stands in.
        if (++stalls_ >= uploadStallLimit) {
            if (failure) {
                std::rethrow_exception(failure);
            }
            throwSyncFailed();
        }
    }

private:
    int stalls_ = 0;
};

}  // namespace

// The accepted statuses are tested first, so a caller that lists a status gets it back without an
// exception, whatever it means elsewhere.
void checkCloudResponse(const CloudHttpResponse& response, std::initializer_list<int> accepted) {
    for (int status : accepted) {
        if (response.status == status) {
            return;
        }
    }
    // An expired sign-in has an exception type of its own, so callers can tell it from other
    // failures without reading the message.
    if (response.status == 401) {
        throw CloudAuthExpiredError(
            QStringLiteral("انتهت صلاحية تسجيل الدخول، يرجى تسجيل الدخول مجدداً"));
    }
    throw CloudError(QStringLiteral("فشل الاتصال بالخدمة السحابية (%1)").arg(response.status));
}

// The limit is 120 characters plus the length of the board suffix, and it is the same for names
// that do not end in that suffix.
bool isSafeCloudFileName(QStringView name) {
    return isSafeName(name, 120 + boardFileSuffix.size());
}

// Quotes the name for Drive's search language, where a backslash escapes the next character. The
// name a'b becomes name = 'a\'b' and trashed = false; unescaped, its quote would end the literal
// early and change the query.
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

// The origin must match because uploadResumable sends the access token to this address with each
// request.
bool isDriveSessionUrl(const QUrl& url, const QUrl& apiUrl) {
    return isSessionAddress(url) && isSameOrigin(url, apiUrl);
}

bool isOneDriveUploadUrl(const QUrl& url, const QUrl& graphUrl) {
    if (!isSessionAddress(url)) {
        return false;
    }
    // Graph names the host that takes the bytes (personal accounts' content lives on hosts
    // of its own), and the address carries its own authorisation: no token goes there. This
    // machine's own servers only for a Graph that is one of them.
    if (isLoopbackHost(url.host())) {
        return isLoopbackHost(graphUrl.host());
    }
    return url.scheme() == u"https";
}

// The colons switch between path and API: the first starts a path relative to the app folder, the
// second ends it, and what follows acts on the item found there. No lookup by id is needed.
QUrl oneDriveItemUrl(const QUrl& graphUrl, QStringView name) {
    return withPath(graphUrl,
                    QStringLiteral("/v1.0/me/drive/special/approot:/") + encodedSegment(name) +
                        QStringLiteral(":/content"),
                    {});
}

// Without the trailing ":/content" the address means the item's description, not its bytes, and
// the selection cuts that down to the version.
QUrl oneDriveItemVersionUrl(const QUrl& graphUrl, QStringView name) {
    return withPath(graphUrl,
                    QStringLiteral("/v1.0/me/drive/special/approot:/") + encodedSegment(name),
                    "$select=eTag");
}

// Does not look at the status: callers that care check it first. Text that cannot be decoded,
// broken JSON and JSON that is not an object all end in the same sync failure.
QJsonObject cloudAnswerObject(const CloudHttpResponse& response) {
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

// Appends to `names`, so one list can gather several pages. The empty version key leaves the
// versions unread.
std::optional<QString> readListingPage(const CloudHttpResponse& response, QStringView listKey,
                                       QStringView nextKey, QStringList& names) {
    QList<CloudFileEntry> files;
    std::optional<QString> next = readListingEntries(response, listKey, nextKey, {}, files);
    for (CloudFileEntry& file : files) {
        names << std::move(file.name);
    }
    return next;
}

// Appends the page's files and returns the pointer to the next page, a token for Drive and a whole
// address for OneDrive, or none on the last page.
std::optional<QString> readListingEntries(const CloudHttpResponse& response, QStringView listKey,
                                          QStringView nextKey, QStringView versionKey,
                                          QList<CloudFileEntry>& files) {
    checkCloudResponse(response, {200});
    const QJsonObject page = cloudAnswerObject(response);
    // A missing or wrongly typed list reads as an empty array, so such a page adds no files and is
    // no failure.
    for (const QJsonValue& item : page.value(listKey).toArray()) {
        const QJsonObject file = item.toObject();
        const QJsonValue name = file.value(u"name");
        // Entries without a text name are skipped, and the rest of the page still counts.
        if (name.isString()) {
            files.append({name.toString(),
                          versionKey.isEmpty() ? std::nullopt : fileVersionOf(file, versionKey)});
        }
    }
    const QJsonValue next = page.value(nextKey);
    return next.isString() ? std::optional(next.toString()) : std::nullopt;
}

std::optional<QString> fileVersionOf(const QJsonObject& file, QStringView key) {
    const QJsonValue version = file.value(key);
    // An empty version becomes none, so that two files without a usable version are not taken for
    // equal ones.
    if (!version.isString() || version.toString().isEmpty()) {
        return std::nullopt;
    }
    return version.toString();
}

// Relies on the request asking for the newest file first. None stands for two cases the caller
// cannot tell apart: no file of the name, and a file without a checksum.
std::optional<QString> driveNewestVersionOf(const CloudHttpResponse& response) {
    checkCloudResponse(response, {200});
    const QJsonArray found = cloudAnswerObject(response).value(u"files").toArray();
    if (found.isEmpty()) {
        return std::nullopt;
    }
    // The checksum depends on the content alone, so writing the same bytes again leaves the
    // version as it was.
    return fileVersionOf(found.first().toObject(), u"md5Checksum");
}

std::optional<QString> oneDriveItemVersionOf(const CloudHttpResponse& response) {
    // A missing file is an ordinary result here, not a failure; as with Drive, an item without a
    // version gives none too.
    if (response.status == 404) {
        return std::nullopt;
    }
    checkCloudResponse(response, {200});
    return fileVersionOf(cloudAnswerObject(response), u"eTag");
}

// Called once the upload has succeeded, so an answer that cannot be read costs only the version.
// Throwing here would report a stored file as failed.
std::optional<QString> uploadAnswerVersion(const CloudHttpResponse& response, QStringView key) {
    try {
        return fileVersionOf(cloudAnswerObject(response), key);
    } catch (const CloudError&) {
        return std::nullopt;
    }
}

// None means that the file does not exist. Content that cannot be decoded throws instead, so that
// a damaged file is not mistaken for a missing one.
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

// Turns the Range header of an unfinished Drive session into the count of bytes it holds, which is
// also the next offset. The header's end is inclusive: "bytes=0-99" with a total of 200 gives 100.
std::optional<qint64> driveReceivedBytes(const CloudHttpResponse& response, qint64 total) {
    const QByteArray range = response.header("range");
    // Drive leaves the header out while it has stored nothing, so its absence means starting from
    // zero.
    if (range.isEmpty()) {
        return 0;
    }
    // Only a run from the first byte can be continued with a single offset.
    if (!range.startsWith("bytes=0-")) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 last = range.mid(8).toLongLong(&ok);
    // The last valid position is total - 1, which gives the total itself: the bytes are all there,
    // though the session has not reported the file as stored.
    if (!ok || last < 0 || last >= total) {
        return std::nullopt;
    }
    return last + 1;
}

// Reads where a OneDrive session wants to go on. The first entry of the list counts, and only the
// number before its dash: "600-" and "600-999" both give 600. A missing, empty or malformed list
// gives none.
std::optional<qint64> firstMissingByte(const CloudHttpResponse& response, qint64 total) {
    const QJsonObject state = cloudAnswerObject(response);
    const QJsonValue first = state.value(u"nextExpectedRanges").toArray().at(0);
    const QString range = first.toString();
    // The dash must follow at least one digit's place, so a text without a dash or starting with
    // one is refused before the number is read.
    const qsizetype dash = range.indexOf(u'-');
    if (!first.isString() || dash <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 start = range.left(dash).toLongLong(&ok);
    // A start at or past the total would leave nothing to send, so the upload loop can rely on a
    // result that is below the total.
    if (!ok || start < 0 || start >= total) {
        return std::nullopt;
    }
    return start;
}

// Keeps the order of the answer, which findDriveFile and keepNewestOnly depend on to know the
// newest file.
QStringList driveFileIdsOf(const CloudHttpResponse& response) {
    checkCloudResponse(response, {200});
    QStringList ids;
    for (const QJsonValue& file : cloudAnswerObject(response).value(u"files").toArray()) {
        const QJsonValue id = file.toObject().value(u"id");
        // An empty id would turn the address of one file into that of the whole collection, so one
        // bad entry fails the whole answer.
        if (!id.isString() || id.toString().isEmpty()) {
            throwSyncFailed();
        }
        ids << id.toString();
    }
    return ids;
}

// Drive names the session in the Location header. Without that header the address is empty, hence
// invalid, and is refused like a foreign one.
QUrl driveSessionUrlOf(const CloudHttpResponse& opened, const QUrl& apiUrl) {
    checkCloudResponse(opened, {200});
    const QUrl session = QUrl::fromEncoded(opened.header("location"), QUrl::StrictMode);
    if (!isDriveSessionUrl(session, apiUrl)) {
        throwSyncFailed();
    }
    return session;
}

QUrl oneDriveUploadUrlOf(const CloudHttpResponse& created, const QUrl& graphUrl) {
    checkCloudResponse(created, {200});
    const QJsonValue address = cloudAnswerObject(created).value(u"uploadUrl");
    // A value that is not text reads as an empty string here; the type test below turns it into
    // the sync failure.
    const QUrl uploadUrl(address.toString(), QUrl::StrictMode);
    if (!address.isString() || !isOneDriveUploadUrl(uploadUrl, graphUrl)) {
        throwSyncFailed();
    }
    return uploadUrl;
}

// The link is taken whole, because its query carries the position in the listing.
QUrl oneDriveNextPageUrl(const QString& nextLink, const QUrl& graphUrl) {
    // The token goes only to the configured Graph host.
    const QUrl address(nextLink, QUrl::StrictMode);
    if (!address.isValid() || !isSameOrigin(address, graphUrl) || !address.userInfo().isEmpty()) {
        throwSyncFailed();
    }
    return address;
}

ProviderCloudClient::ProviderCloudClient(std::unique_ptr<ProviderAuth> auth)
    : auth_(std::move(auth)) {}

QCoro::Task<> ProviderCloudClient::signIn() {
    co_await auth_->signInWithBrowser();
}

// Removes the record stored on this device; no request goes to the provider from here.
QCoro::Task<> ProviderCloudClient::signOut() {
    co_await auth_->tokenStore().deleteTokenRecord(auth_->providerId());
}

// Asks whether a readable record is stored, not whether its token is still valid. A storage
// failure therefore counts as signed out.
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

// One result is enough because the lookup puts the newest file first.
QCoro::Task<std::optional<QString>> GoogleDriveClient::findDriveFile(QString token, QString name,
                                                                     AbortSignal abort) {
    const QStringList ids = co_await findDriveFiles(std::move(token), std::move(name), 1, abort);
    co_return ids.isEmpty() ? std::nullopt : std::optional(ids.first());
}

// Gives the ids of the files with that name, newest first. One page is read, so `most` bounds the
// result, and an empty list means that no such file exists.
QCoro::Task<QStringList> GoogleDriveClient::findDriveFiles(QString token, QString name, int most,
                                                           AbortSignal abort) {
    requireSafeFileName(name);
    const FormFields query{{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                           {QStringLiteral("q"), driveNameQuery(name)},
                           {QStringLiteral("fields"), QStringLiteral("files(id)")},
                           {QStringLiteral("pageSize"), QString::number(most)},
                           {QStringLiteral("orderBy"), QStringLiteral("modifiedTime desc")}};
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("GET"),
        authorized(googleApiUri(QStringLiteral("/drive/v3/files"), query), token), QByteArray(),
        abort);
    co_return driveFileIdsOf(response);
}

// Cleans up after a create. A CloudError from the lookup or from a deletion ends the cleanup
// quietly, so the outcome of the upload before it stays what the caller sees.
QCoro::Task<> GoogleDriveClient::keepNewestOnly(QString token, QString name) {
    try {
        const QStringList ids = co_await findDriveFiles(token, name, duplicateLookupSize);
        // Starts at 1 because the file at 0 is the newest, the one to keep. For the ids c, b, a it
        // deletes b and a.
        for (qsizetype i = 1; i < ids.size(); ++i) {
            const CloudHttpResponse response = co_await http().sendFollowingRedirects(
                QByteArray("DELETE"), authorized(googleApiUri(QStringLiteral("/drive/v3/files/") +
                                                              encodedSegment(ids[i])),
                                                 token));
            // A 404 is accepted: a duplicate that is already gone is the wanted result.
            checkCloudResponse(response, {200, 204, 404});
        }
    } catch (const CloudError&) {
        // Readers take the newest file of a name, so a duplicate left here does no harm.
    }
}

// Reads the pages one after another with a single token until a page names no successor.
// Duplicates of a name stay in the result; the two callers each deal with them in their own way.
QCoro::Task<QList<CloudFileEntry>> GoogleDriveClient::listEntries(AbortSignal abort,
                                                                  bool withVersions) {
    const QString token = co_await requireAccessToken();
    QList<CloudFileEntry> files;
    std::optional<QString> pageToken;
    for (;;) {
        FormFields query{{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                         {QStringLiteral("q"), QStringLiteral("trashed = false")},
                         {QStringLiteral("fields"),
                          withVersions ? QStringLiteral("nextPageToken,files(name,md5Checksum)")
                                       : QStringLiteral("nextPageToken,files(name)")},
                         {QStringLiteral("pageSize"), QStringLiteral("1000")}};
        // The other fields are rebuilt unchanged for each page, since a page token belongs to the
        // query that produced it.
        if (pageToken) {
            query.append({QStringLiteral("pageToken"), *pageToken});
        }
        const CloudHttpResponse response = co_await http().sendFollowingRedirects(
            QByteArray("GET"),
            authorized(googleApiUri(QStringLiteral("/drive/v3/files"), query), token), QByteArray(),
            abort);
        // Adds this page to `files` and replaces the token, so a stale token cannot request the
        // same page again.
        pageToken = readListingEntries(response, u"files", u"nextPageToken",
                                       withVersions ? u"md5Checksum" : QStringView(), files);
        if (!pageToken) {
            co_return files;
        }
    }
}

QCoro::Task<QStringList> GoogleDriveClient::listNamesUntil(AbortSignal abort) {
    QStringList names;
    for (CloudFileEntry& file : co_await listEntries(std::move(abort), false)) {
        names << std::move(file.name);
    }
    // A name with two files is one file to the callers.
    names.removeDuplicates();
    co_return names;
}

// Gives one entry for each name. A listing of A with version 1, B with 2 and A with 3 becomes A
// without a version and B with 2, in the order of first appearance.
QCoro::Task<QList<CloudFileEntry>> GoogleDriveClient::listFilesUntil(AbortSignal abort) {
    QList<CloudFileEntry> files;
    // Maps a name to its position in `files`.
    QHash<QString, qsizetype> seen;
    for (CloudFileEntry& file : co_await listEntries(std::move(abort), true)) {
        const auto it = seen.constFind(file.name);
        if (it != seen.constEnd()) {
            // Readers take the newest of the files, and the listing does not say which.
            files[*it].version.reset();
            continue;
        }
        // Must come before the append: the current size is the position the entry is about to get,
        // and the name can no longer be relied on once the entry has been moved.
        seen.insert(file.name, files.size());
        files.append(std::move(file));
    }
    co_return files;
}

// Asks for the description of the newest file only, so the version is known without downloading
// the content.
QCoro::Task<std::optional<QString>> GoogleDriveClient::fileVersion(QString cloudFileName) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const FormFields query{{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                           {QStringLiteral("q"), driveNameQuery(cloudFileName)},
                           {QStringLiteral("fields"), QStringLiteral("files(id,md5Checksum)")},
                           {QStringLiteral("pageSize"), QStringLiteral("1")},
                           {QStringLiteral("orderBy"), QStringLiteral("modifiedTime desc")}};
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("GET"),
        authorized(googleApiUri(QStringLiteral("/drive/v3/files"), query), token));
    co_return driveNewestVersionOf(response);
}

// Needs two requests, one to find the id and one for the content. A file deleted between the two
// answers 404 and gives none, just like a name that was not found.
QCoro::Task<std::optional<QString>> GoogleDriveClient::downloadTextUntil(QString cloudFileName,
                                                                         AbortSignal abort) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const std::optional<QString> id = co_await findDriveFile(token, cloudFileName, abort);
    if (!id) {
        co_return std::nullopt;
    }
    // Without this field Drive answers with the file's description instead of its content.
    const FormFields query{{QStringLiteral("alt"), QStringLiteral("media")}};
    const QNetworkRequest request = authorized(
        googleApiUri(QStringLiteral("/drive/v3/files/") + encodedSegment(*id), query), token);
    const CloudHttpResponse response =
        co_await http().sendFollowingRedirects(QByteArray("GET"), request, QByteArray(), abort);
    co_return downloadedText(response);
}

QCoro::Task<> GoogleDriveClient::uploadText(QString cloudFileName, QString text) {
    co_await upload(std::move(cloudFileName), std::move(text), false);
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::uploadTextForVersion(QString cloudFileName,
                                                                            QString text) {
    co_return co_await upload(std::move(cloudFileName), std::move(text), true);
}

// Replaces the newest file of the name when there is one and creates a file otherwise; either way
// the size decides between a single request and a session. Only the create needs a cleanup
// afterwards, because a replacement addressed by id leaves one file even when it is sent twice.
QCoro::Task<std::optional<QString>> GoogleDriveClient::upload(QString cloudFileName, QString text,
                                                              bool askVersion) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const std::optional<QString> id = co_await findDriveFile(token, cloudFileName);
    QByteArray body = text.toUtf8();
    text = QString();  // a large board is held once, not twice, while it goes up
    // The answers give the stored file with the fields asked for.
    const auto uploadQuery = [askVersion](const char16_t* type) {
        FormFields query{{QStringLiteral("uploadType"), QString::fromUtf16(type)}};
        if (askVersion) {
            query.append({QStringLiteral("fields"), QStringLiteral("id,md5Checksum")});
        }
        return query;
    };
    if (id) {
        if (body.size() > simpleUploadLimit) {
            co_return co_await uploadResumable(token, id, cloudFileName, std::move(body),
                                               askVersion);
        }
        QNetworkRequest request =
            authorized(googleApiUri(QStringLiteral("/upload/drive/v3/files/") + encodedSegment(*id),
                                    uploadQuery(u"media")),
                       token);
        request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
        const CloudHttpResponse response =
            co_await http().sendFollowingRedirects(QByteArray("PATCH"), request, body);
        checkCloudResponse(response, {200});
        // When the caller asked for no version, the field was not requested and this normally
        // gives none.
        co_return uploadAnswerVersion(response, u"md5Checksum");
    }
    // Qt sends a request again on a new connection when the old one drops before the answer,
    // so a create the service had already stored may make a second file of the name, also
    // when the answer says success; a create that failed may have stored one too.
    std::exception_ptr failure;
    std::optional<QString> version;
    try {
        if (body.size() > simpleUploadLimit) {
            version = co_await uploadResumable(token, std::nullopt, cloudFileName, std::move(body),
                                               askVersion);
        } else {
            // A text that holds the boundary line would end its part early: take a later stamp.
            std::int64_t stamp = auth().tokenStore().clock().nowMicros();
            QByteArray boundary = "wb" + QByteArray::number(stamp);
            // If the text contains "--wb5" for a stamp of 5, the boundary becomes "wb6", and so on
            // until the text no longer holds it.
            while (body.contains("--" + boundary)) {
                boundary = "wb" + QByteArray::number(++stamp);
            }
            QNetworkRequest request = authorized(
                googleApiUri(QStringLiteral("/upload/drive/v3/files"), uploadQuery(u"multipart")),
                token);
            request.setRawHeader("Content-Type", "multipart/related; boundary=" + boundary);
            const CloudHttpResponse response = co_await http().sendFollowingRedirects(
                QByteArray("POST"), request,
                multipartBody(boundary, driveMetadataJson(cloudFileName), body));
            checkCloudResponse(response, {200});
            version = uploadAnswerVersion(response, u"md5Checksum");
        }
    } catch (const CloudError&) {
        // Only kept here, because a co_await is not allowed inside a catch handler and the cleanup
        // has to be awaited before the failure goes on.
        failure = std::current_exception();
    }
    // The file the answer names is the newest of its name, which this keeps; its version
    // stands.
    co_await keepNewestOnly(token, cloudFileName);
    // Raised after the cleanup, so the caller still learns of the failed create even if the
    // cleanup succeeded.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return version;
}

// Opens a session, sends all remaining bytes in one request and, when that is interrupted,
// continues from the position the session reports. With a total of 1000, a dropped connection and
// a reported "bytes=0-399", the next request sends bytes 400 to 999. Ends with the version once
// Drive says the file is stored.
QCoro::Task<std::optional<QString>> GoogleDriveClient::uploadResumable(
    QString token, std::optional<QString> id, QString name, QByteArray bytes, bool askVersion) {
    const qint64 total = bytes.size();
    // The session's final answer gives the file with the fields its opening asked for.
    FormFields query{{QStringLiteral("uploadType"), QStringLiteral("resumable")}};
    if (askVersion) {
        query.append({QStringLiteral("fields"), QStringLiteral("id,md5Checksum")});
    }
    // With an id the session replaces that file; without one it creates a new file.
    QNetworkRequest open =
        authorized(googleApiUri(QStringLiteral("/upload/drive/v3/files") +
                                    (id ? QStringLiteral("/") + encodedSegment(*id) : QString()),
                                query),
                   token);
    open.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    // These two headers announce the content that will follow, while the plain Content-Type above
    // describes the metadata in this opening request.
    open.setRawHeader("X-Upload-Content-Type", "application/json; charset=UTF-8");
    open.setRawHeader("X-Upload-Content-Length", QByteArray::number(total));
    // Named, not temporaries of the co_await expression, which GCC 12 destroys twice.
    QByteArray method = id ? QByteArray("PATCH") : QByteArray("POST");
    // A replacement sends empty metadata, so the file's name and parent stay as they are.
    QByteArray metadata = id ? QByteArray("{}") : driveMetadataJson(name);
    const CloudHttpResponse opened =
        co_await http().send(std::move(method), open, std::move(metadata));
    // The address is checked before the first request carries the token to it.
    const QUrl session = driveSessionUrlOf(opened, apiUrl_);

    qint64 offset = 0;
    StallCount stalls;
    for (;;) {
        // The bytes from `offset` on, or with all of them there the question how many came.
        QNetworkRequest put = authorized(session, token);
        QByteArray chunk;
        // The offset can equal the total when the session holds all bytes but has not yet
        // confirmed the file. There is no range left to send then, so the request only asks for
        // the state.
        if (offset < total) {
            put.setRawHeader("Content-Type", "application/json; charset=UTF-8");
            // For offset 400 and total 1000 this is "bytes 400-999/1000".
            put.setRawHeader("Content-Range", uploadContentRange(offset, total - 1, total));
            // The first round shares the buffer of `bytes`; a copy of the rest is made only when
            // resuming. The full body must stay in place because a later round may need any part
            // of it.
            chunk = offset == 0 ? bytes : bytes.sliced(offset);
        } else {
            put.setRawHeader("Content-Range", "bytes */" + QByteArray::number(total));
        }
        std::exception_ptr failure;
        CloudHttpResponse answer;
        try {
            // Drive uses 308 to say that the session is unfinished, so the answer has to come back
            // here instead of being followed as a redirect.
            answer = co_await http().send(QByteArray("PUT"), put, std::move(chunk));
        } catch (const CloudNetworkError&) {
            failure = std::current_exception();
        }
        if (!failure && answer.status != 308) {
            if (isUploadDone(answer)) {
                co_return uploadAnswerVersion(answer, u"md5Checksum");
            }
            // The accepted statuses were handled above, so this check throws: a status below 500
            // is final and resuming would not help. From 500 on the loop treats it as an
            // interruption.
            if (answer.status < 500) {
                checkCloudResponse(answer, {200, 201});
            }
            failure = uploadStatusFailure(answer);
        }
        if (failure) {
            // Interrupted: the session says how far it got.
            QNetworkRequest ask = authorized(session, token);
            ask.setRawHeader("Content-Range", "bytes */" + QByteArray::number(total));
            // Not guarded like the upload itself: a failure of this question ends the upload and
            // goes to the caller.
            answer = co_await http().send(QByteArray("PUT"), ask);
            // The file may have been stored completely with only the answer lost, so the question
            // can also bring the final result.
            if (isUploadDone(answer)) {
                co_return uploadAnswerVersion(answer, u"md5Checksum");
            }
            // Anything but 308 means that the session cannot be continued.
            if (answer.status != 308) {
                checkCloudResponse(answer, {200, 201});
            }
        }
        // Serves both ways of getting here: a plain 308 to the bytes, and the 308 to the question
        // after an interruption.
        const std::optional<qint64> received = driveReceivedBytes(answer, total);
        if (!received) {
            throwSyncFailed();
        }
        // Compares the old offset with the new one, so it must run before the assignment below. It
        // is also what ends the loop when the service keeps answering without taking bytes.
        stalls.next(offset, *received, failure);
        offset = *received;
    }
}

// Succeeds without a deletion when no file has the name. A refused deletion throws, leaving the
// remaining files for a later call.
QCoro::Task<> GoogleDriveClient::deleteFile(QString cloudFileName) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    // Every file of the name: an older duplicate left behind would bring the name back.
    for (const QString& id : co_await findDriveFiles(token, cloudFileName, duplicateLookupSize)) {
        const CloudHttpResponse response = co_await http().sendFollowingRedirects(
            QByteArray("DELETE"),
            authorized(googleApiUri(QStringLiteral("/drive/v3/files/") + encodedSegment(id)),
                       token));
        checkCloudResponse(response, {200, 204, 404});
    }
}

OneDriveClient::OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl)
    : ProviderCloudClient(std::move(auth)), graphUrl_(std::move(graphUrl)) {}

// Follows the pages by their complete next address, so the query below is written only for the
// first one.
QCoro::Task<QList<CloudFileEntry>> OneDriveClient::listEntries(AbortSignal abort,
                                                               bool withVersions) {
    const QString token = co_await requireAccessToken();
    QList<CloudFileEntry> files;
    QUrl address = withPath(graphUrl_, QStringLiteral("/v1.0/me/drive/special/approot/children"),
                            withVersions ? "$select=name,eTag&$top=200" : "$select=name&$top=200");
    for (;;) {
        const CloudHttpResponse response = co_await http().sendFollowingRedirects(
            QByteArray("GET"), authorized(address, token), QByteArray(), abort);
        // A 404 means that there is no app folder to list, which counts as an empty listing rather
        // than a failure.
        if (response.status == 404) {
            co_return files;
        }
        const std::optional<QString> next = readListingEntries(
            response, u"value", u"@odata.nextLink", withVersions ? u"eTag" : QStringView(), files);
        if (!next) {
            co_return files;
        }
        // Checked before the next round, because that round sends the token to the address.
        address = oneDriveNextPageUrl(*next, graphUrl_);
    }
}

// Duplicates need no removal here, since a OneDrive folder holds one item for a name.
QCoro::Task<QStringList> OneDriveClient::listNamesUntil(AbortSignal abort) {
    QStringList names;
    for (CloudFileEntry& file : co_await listEntries(std::move(abort), false)) {
        names << std::move(file.name);
    }
    co_return names;
}

QCoro::Task<QList<CloudFileEntry>> OneDriveClient::listFilesUntil(AbortSignal abort) {
    co_return co_await listEntries(std::move(abort), true);
}

QCoro::Task<std::optional<QString>> OneDriveClient::fileVersion(QString cloudFileName) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    const CloudHttpResponse response = co_await http().sendFollowingRedirects(
        QByteArray("GET"), authorized(oneDriveItemVersionUrl(graphUrl_, cloudFileName), token));
    co_return oneDriveItemVersionOf(response);
}

// A single request is enough: the path leads straight to the content, and a missing file answers
// 404, which downloadedText turns into none.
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
    co_await uploadTextForVersion(std::move(cloudFileName), std::move(text));
}

QCoro::Task<std::optional<QString>> OneDriveClient::uploadTextForVersion(QString cloudFileName,
                                                                         QString text) {
    requireSafeFileName(cloudFileName);
    const QString token = co_await requireAccessToken();
    QByteArray body = text.toUtf8();
    text = QString();  // a large board is held once, not twice, while it goes up
    // A PUT by path replaces the content: sent twice, it leaves the same one file.
    if (body.size() > simpleUploadLimit) {
        co_return co_await uploadInSession(token, cloudFileName, std::move(body));
    }
    QNetworkRequest request = authorized(oneDriveItemUrl(graphUrl_, cloudFileName), token);
    request.setRawHeader("Content-Type", "application/json");
    const CloudHttpResponse response =
        co_await http().sendFollowingRedirects(QByteArray("PUT"), request, body);
    // OneDrive answers 201 for a new file and 200 for a replaced one; both mean that the text is
    // stored.
    checkCloudResponse(response, {200, 201});
    // The answer is the stored driveItem.
    co_return uploadAnswerVersion(response, u"eTag");
}

// Sends the bytes in fragments, one request each, and lets the session's answer set the next
// offset instead of adding up what was sent. After an interruption the session is asked for its
// state, so a fragment that arrived but lost its answer is not sent again.
QCoro::Task<std::optional<QString>> OneDriveClient::uploadInSession(QString token, QString name,
                                                                    QByteArray bytes) {
    const qint64 total = bytes.size();
    QNetworkRequest create =
        authorized(withPath(graphUrl_,
                            QStringLiteral("/v1.0/me/drive/special/approot:/") +
                                encodedSegment(name) + QStringLiteral(":/createUploadSession"),
                            {}),
                   token);
    create.setRawHeader("Content-Type", "application/json");
    // The conflict setting makes the finished upload take the place of an existing file of the
    // name, instead of failing or storing it under another name.
    const CloudHttpResponse created = co_await http().send(
        QByteArray("POST"), create, R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})");
    const QUrl uploadUrl = oneDriveUploadUrlOf(created, graphUrl_);
    // The uploadUrl authorizes by itself; Graph refuses the token there.
    const QNetworkRequest session(uploadUrl);
    // Whole units, below Graph's 60 MiB per request.
    const qint64 fragment =
        std::clamp<qint64>(fragmentBytes / oneDriveFragmentUnit, 1, 191) * oneDriveFragmentUnit;

    qint64 offset = 0;
    StallCount stalls;
    for (;;) {
        // The last fragment takes what is left. The size stays above zero because firstMissingByte
        // refuses a start at or past the total.
        const qint64 size = std::min(fragment, total - offset);
        QNetworkRequest put = session;
        // With fragments of 600 bytes and a total of 1000, the second round has offset 600 and
        // size 400 and sends "bytes 600-999/1000".
        put.setRawHeader("Content-Range", uploadContentRange(offset, offset + size - 1, total));
        std::exception_ptr failure;
        CloudHttpResponse answer;
        try {
            answer = co_await http().send(QByteArray("PUT"), put, bytes.mid(offset, size));
        } catch (const CloudNetworkError&) {
            failure = std::current_exception();
        }
        // 202 means that the fragment was accepted and more are expected; its body names the next
        // range, so no further question is needed.
        if (!failure && answer.status != 202) {
            if (isUploadDone(answer)) {
                // The last fragment's answer is the stored driveItem.
                co_return uploadAnswerVersion(answer, u"eTag");
            }
            // 416: a range the session has already; 5xx: the service asks to go on.
            if (answer.status != 416 && answer.status < 500) {
                // The success statuses have returned already, so this throws for what resuming
                // cannot mend, such as a session that no longer exists.
                checkCloudResponse(answer, {200, 201});
            }
            // Keeps the failure for StallCount; the state asked for below decides whether the
            // upload has moved on after all.
            failure = uploadStatusFailure(answer);
        }
        if (failure) {
            // Interrupted: the session says which bytes it still misses.
            answer = co_await http().send(QByteArray("GET"), session);
            // If the session cannot give its state, there is no position to resume from, and the
            // upload fails.
            checkCloudResponse(answer, {200});
        }
        // A 202 and the answer to the question hold the same field, so one reader serves both.
        const std::optional<qint64> next = firstMissingByte(answer, total);
        if (!next) {
            throwSyncFailed();
        }
        // Must see the old offset. A 416 for bytes the session holds already usually shows
        // progress here and clears the count; repeated rounds without progress end in an
        // exception.
        stalls.next(offset, *next, failure);
        offset = *next;
    }
}

// One request by path is enough, as the name stands for a single item. An item that is already
// gone answers 404 and counts as deleted.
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
