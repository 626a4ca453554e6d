// The answers of Google Drive, Microsoft Graph and their token endpoints, given to every
// reader the drive clients and the sign-in use. An input is an HTTP answer in short:
//   the status line ("200"), header lines ("Content-Type: ..."), an empty line, the body.
// A reader either refuses with a CloudError or gives values within what it promises: names
// as listed, board ids that are safe file names, byte positions inside the file, session
// addresses on the provider's own hosts and a token record that expires within ten years.
// File versions are non-empty texts, and an upload's answer never makes its upload fail.
#include "fuzz_target.h"

#include "base/endpoint_url.h"
#include "base/safe_name.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/drive_clients.h"
#include "cloud/provider_auth.h"
#include "model/board_json.h"
#include "store/store_errors.h"

#include <QSet>

#include <functional>

namespace velnor::fuzz::cloud_listing {

const QUrl& apiUrl() {
    static const QUrl url(QStringLiteral("https://www.googleapis.com"));
    return url;
}

const QUrl& graphUrl() {
    static const QUrl url(QStringLiteral("https://graph.microsoft.com"));
    return url;
}

CloudHttpResponse answerOf(QByteArrayView input) {
    CloudHttpResponse response;
    qsizetype end = input.indexOf('\n');
    if (end < 0) {
        end = input.size();
    }
    response.status = input.first(end).trimmed().toInt();
    input = input.sliced(std::min(end + 1, input.size()));
    while (!input.isEmpty()) {
        end = input.indexOf('\n');
        if (end < 0) {
            end = input.size();
        }
        const QByteArrayView line = input.first(end).trimmed();
        input = input.sliced(std::min(end + 1, input.size()));
        if (line.isEmpty()) {
            break;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            response.headers.append({line.first(colon).trimmed().toByteArray(),
                                     line.sliced(colon + 1).trimmed().toByteArray()});
        }
    }
    response.body = input.toByteArray();
    return response;
}

// Runs one reader; a refusal is a CloudError (any other exception is a finding). Gives
// whether it accepted.
bool accepted(const CloudHttpResponse& response, const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const CloudAuthExpiredError&) {
        VELNOR_FUZZ_CHECK(response.status == 401 || response.status == 400);
    } catch (const CloudError&) {
    }
    return false;
}

// The names of a listing reach the library only as the ids of safe board file names.
void checkNames(const QStringList& names) {
    const QStringList ids = boardIdsInListing(names);
    VELNOR_FUZZ_CHECK(QSet<QString>(ids.begin(), ids.end()).size() == ids.size());
    for (const QString& id : ids) {
        VELNOR_FUZZ_CHECK(isSafeName(id));
        VELNOR_FUZZ_CHECK(names.contains(boardFileName(id)));
    }
    for (const QString& name : names) {
        if (name.endsWith(boardFileSuffix) && isSafeName(name.chopped(boardFileSuffix.size()))) {
            VELNOR_FUZZ_CHECK(ids.contains(name.chopped(boardFileSuffix.size())));
        }
        // A name a client sends back is one path segment of its own folder.
        if (isSafeCloudFileName(name)) {
            const QUrl item = oneDriveItemUrl(graphUrl(), name);
            VELNOR_FUZZ_CHECK(isSameOrigin(item, graphUrl()));
            VELNOR_FUZZ_CHECK(item.path() == QStringLiteral("/v1.0/me/drive/special/approot:/") +
                                                 name + QStringLiteral(":/content"));
        }
    }
}

void checkVersion(const std::optional<QString>& version) {
    VELNOR_FUZZ_CHECK(!version || !version->isEmpty());
}

// A listing page read with versions: the same names and continuation as without.
void checkEntries(const CloudHttpResponse& response, QStringView listKey, QStringView nextKey,
                  QStringView versionKey, bool acceptedWithout, const QStringList& names,
                  const std::optional<QString>& next) {
    QList<CloudFileEntry> files;
    std::optional<QString> nextWith;
    const bool acceptedWith = accepted(response, [&] {
        nextWith = readListingEntries(response, listKey, nextKey, versionKey, files);
    });
    VELNOR_FUZZ_CHECK(acceptedWith == acceptedWithout);
    if (!acceptedWith) {
        return;
    }
    VELNOR_FUZZ_CHECK(nextWith == next && files.size() == names.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        VELNOR_FUZZ_CHECK(files[i].name == names[i]);
        checkVersion(files[i].version);
    }
}

void listings(const CloudHttpResponse& response) {
    QStringList names;
    std::optional<QString> next;
    bool read = accepted(
        response, [&] { next = readListingPage(response, u"files", u"nextPageToken", names); });
    if (read) {
        VELNOR_FUZZ_CHECK(response.status == 200);
        checkNames(names);
    }
    checkEntries(response, u"files", u"nextPageToken", u"md5Checksum", read, names, next);
    names.clear();
    read = accepted(response,
                    [&] { next = readListingPage(response, u"value", u"@odata.nextLink", names); });
    checkEntries(response, u"value", u"@odata.nextLink", u"eTag", read, names, next);
    if (read) {
        VELNOR_FUZZ_CHECK(response.status == 200);
        checkNames(names);
        if (next) {
            QUrl page;
            if (accepted(response, [&] { page = oneDriveNextPageUrl(*next, graphUrl()); })) {
                // The token goes with the next page's request: only to the Graph host.
                VELNOR_FUZZ_CHECK(isSameOrigin(page, graphUrl()) && page.userInfo().isEmpty());
            }
        }
    }
}

void lookups(const CloudHttpResponse& response) {
    QStringList ids;
    if (accepted(response, [&] { ids = driveFileIdsOf(response); })) {
        VELNOR_FUZZ_CHECK(response.status == 200);
        for (const QString& id : ids) {
            VELNOR_FUZZ_CHECK(!id.isEmpty());
        }
    }
    std::optional<QString> version;
    if (accepted(response, [&] { version = driveNewestVersionOf(response); })) {
        VELNOR_FUZZ_CHECK(response.status == 200);
        checkVersion(version);
    }
    if (accepted(response, [&] { version = oneDriveItemVersionOf(response); })) {
        VELNOR_FUZZ_CHECK(response.status == 200 || (response.status == 404 && !version));
        checkVersion(version);
    }
    std::optional<QString> text;
    if (accepted(response, [&] { text = downloadedText(response); })) {
        VELNOR_FUZZ_CHECK(text.has_value() == (response.status != 404));
        if (text) {
            // The text is the body as sent (a byte order mark aside).
            VELNOR_FUZZ_CHECK(text->toUtf8() == response.body ||
                              "\xEF\xBB\xBF" + text->toUtf8() == response.body);
        }
    }
}

void uploads(const CloudHttpResponse& response) {
    // Whatever the answer, never a refusal.
    checkVersion(uploadAnswerVersion(response, u"md5Checksum"));
    checkVersion(uploadAnswerVersion(response, u"eTag"));
    for (const qint64 total : {qint64(1), qint64(1000), qint64(5'000'001)}) {
        if (const std::optional<qint64> held = driveReceivedBytes(response, total)) {
            VELNOR_FUZZ_CHECK(*held >= 0 && *held <= total);
        }
        std::optional<qint64> missing;
        if (accepted(response, [&] { missing = firstMissingByte(response, total); }) && missing) {
            VELNOR_FUZZ_CHECK(*missing >= 0 && *missing < total);
        }
    }
    QUrl session;
    if (accepted(response, [&] { session = driveSessionUrlOf(response, apiUrl()); })) {
        VELNOR_FUZZ_CHECK(isAcceptedEndpointUrl(session) && session.userInfo().isEmpty());
        VELNOR_FUZZ_CHECK(isSameOrigin(session, apiUrl()));
    }
    if (accepted(response, [&] { session = oneDriveUploadUrlOf(response, graphUrl()); })) {
        VELNOR_FUZZ_CHECK(isAcceptedEndpointUrl(session) && session.userInfo().isEmpty());
        VELNOR_FUZZ_CHECK(isSameOrigin(session, graphUrl()) || session.scheme() == u"https");
        VELNOR_FUZZ_CHECK(!isLoopbackHost(session.host()) || isLoopbackHost(graphUrl().host()));
    }
}

void tokens(const CloudHttpResponse& response) {
    constexpr std::int64_t now = 1'700'000'000'000'000;
    for (const std::optional<QString>& kept :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("kept"))}) {
        CloudTokenRecord record;
        if (!accepted(response, [&] { record = tokenRecordOf(response, kept, now); })) {
            continue;
        }
        VELNOR_FUZZ_CHECK(response.status == 200);
        VELNOR_FUZZ_CHECK(!record.accessToken.isEmpty());
        VELNOR_FUZZ_CHECK(record.expiresAt >= now &&
                          record.expiresAt <= now + 315'360'000LL * 1'000'000);
        VELNOR_FUZZ_CHECK(record.refreshToken == kept ||
                          (record.refreshToken && !record.refreshToken->isEmpty()));
    }
}

}  // namespace velnor::fuzz::cloud_listing

VELNOR_FUZZ_TARGET(cloud_listing) {
    using namespace velnor::fuzz::cloud_listing;
    const velnor::CloudHttpResponse response =
        answerOf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    listings(response);
    lookups(response);
    uploads(response);
    tokens(response);
}
