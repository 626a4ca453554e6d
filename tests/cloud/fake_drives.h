#pragma once

#include "cloud/provider_auth.h"
#include "support/http_test_server.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velnor::test {

// An answer a fake drive gives instead of its own to the requests `when` picks, `count`
// times (-1: always).
struct DriveFault {
    std::function<bool(const HttpTestServer::Request&)> when;
    int count = 1;
    std::optional<int> status;
    // Milliseconds before the answer goes out.
    int delayMs = 0;
    bool hang = false;
    bool drop = false;
    // 200 with a body that is not UTF-8, or not JSON.
    bool badUtf8 = false;
    bool badJson = false;
};

// Picks requests by method ("" for any) and a piece of the path or the decoded query.
std::function<bool(const HttpTestServer::Request&)> requestsWith(QString method, QString piece);

// A network that breaks during an upload: every byte PUT of an upload session whose range
// starts at `from` keeps only its first `keep` bytes and loses its connection, also when
// Qt sends it again, until the client goes on from where the session stopped.
struct UploadCut {
    qint64 from = 0;
    qint64 keep = 0;
};

// What an upload session has so far.
struct FakeUploadSession {
    // The file it replaces (Drive id or Graph name), or the name of a new Drive file (its
    // id once done).
    QString target;
    bool creates = false;
    qint64 total = -1;
    QByteArray received;
    bool done = false;
    // Drive: the "fields" its opening asked of the file in the final answer.
    QString fields;
};

// What both fake drives share: the server, the token they accept, the faults, the log.
class FakeDrive {
public:
    FakeDrive();
    virtual ~FakeDrive() = default;

    // Only "Bearer " + this is accepted; anything else is answered 401.
    QString token = QStringLiteral("drive-token");
    std::vector<DriveFault> faults;
    HttpTestServer server;
    std::optional<UploadCut> uploadCut;
    // By the session's id in its address.
    QMap<QString, FakeUploadSession> sessions;

    void fail(DriveFault fault) { faults.push_back(std::move(fault)); }
    // Logged requests of that method ("" for any) whose path holds `piece`.
    QList<HttpTestServer::Request> requests(const QString& method = {},
                                            const QString& piece = {}) const;
    // How many times the body of a file of that name was asked for and went out: Drive's
    // media GETs of its files, Graph's content GETs (answered with the redirect to the
    // bytes). Metadata, listings and uploads are no body reads.
    int bodyReads(const QString& name) const { return bodyReads_.value(name); }
    // Counts from nothing again.
    void clearBodyReads() { bodyReads_.clear(); }
    // What the service says of the name's stored content now, as its answers give it:
    // Drive's md5Checksum (hex md5) of the newest file of the name, Graph's eTag, which
    // changes with every write. None when no file has that name.
    virtual std::optional<QString> versionOf(const QString& name) const = 0;

protected:
    virtual HttpTestServer::Response answer(const HttpTestServer::Request& request) = 0;
    // Requests the service takes without the Authorization header.
    virtual bool needsNoToken(const HttpTestServer::Request&) const { return false; }
    // Adds a byte PUT to the session by its "Content-Range: bytes a-b/total": a range past
    // what the session has is refused (416), bytes it has already are skipped when
    // `overlapAllowed`, else refused too; every range but the last is a multiple of `unit`.
    // Gives the refusal, if any; `cut` tells whether the cut hit and the connection drops.
    std::optional<HttpTestServer::Response> receiveRange(FakeUploadSession& session,
                                                         const HttpTestServer::Request& request,
                                                         qint64 unit, bool overlapAllowed,
                                                         bool& cut);
    int sessionsOpened_ = 0;
    std::optional<HttpTestServer::Response> faultFor(const HttpTestServer::Request& request);
    QMap<QString, int> bodyReads_;
};

// The files API of Google Drive over an in-memory application-data folder: the two query
// forms (a name with "\'" and "\\" escapes, or every file), pages with pageToken, lookups
// newest first (orderBy "modifiedTime desc"), multipart/related creation, media download and
// update, delete, and resumable sessions: POST or PATCH of the metadata answered with the
// session in Location, byte PUTs, and "bytes */total" answered 308 with the Range it has.
// Files in listings, lookups and upload answers carry their md5Checksum when the request's
// "fields" name it (for a session, its opening's), as Drive gives only the fields asked for.
class FakeGoogleDrive final : public FakeDrive {
public:
    struct File {
        QString name;
        QString id;
        QByteArray bytes;
        // Later writes have larger stamps ("modifiedTime").
        int modified = 0;
    };
    // In creation order, which is the listing order.
    std::vector<File> files;
    // The next this many creates (multipart or the end of a resumable upload; -1: every
    // one) are stored and their connections then dropped, before the answer.
    int dropAfterCreate = 0;
    // Where resumable session addresses point; empty: this server.
    QString sessionBase;

    void put(const QString& name, const QByteArray& bytes);
    // Always a new file, also when the name exists; the newest one.
    void add(const QString& name, const QByteArray& bytes);
    const File* find(const QString& name) const;
    std::vector<const File*> filesNamed(const QString& name) const;
    std::optional<QString> versionOf(const QString& name) const override;
    // The md5Checksum Drive gives for those bytes.
    static QString md5Of(const QByteArray& bytes);

protected:
    HttpTestServer::Response answer(const HttpTestServer::Request& request) override;

private:
    File* findById(const QString& id);
    HttpTestServer::Response create(const HttpTestServer::Request& request);
    HttpTestServer::Response openSession(const HttpTestServer::Request& request,
                                         const QString& existingId);
    HttpTestServer::Response putToSession(const HttpTestServer::Request& request);
    int made_ = 0;
    int stamp_ = 0;
};

// Microsoft Graph's application folder: children pages with $top and an absolute nextLink
// back to itself (or to `nextLinkBase` when set), content downloads answered 302 to a
// second server on another port, PUT (201 new, 200 replaced), DELETE (204, or 404), and
// upload sessions: createUploadSession, then byte ranges PUT to the uploadUrl without the
// token (202 with nextExpectedRanges, the last 201 or 200), GET of the uploadUrl for the
// ranges still missing. Items carry an eTag ("{<item>},<writes>") that changes with every
// write of the file: in listings that $select it, in item metadata GETs (honouring $select)
// and in the driveItems that PUTs and the sessions' last fragments are answered with.
class FakeGraph final : public FakeDrive {
public:
    FakeGraph();

    std::vector<std::pair<QString, QByteArray>> files;
    // Where nextLinks point; empty: this server.
    QString nextLinkBase;
    // Where uploadUrls point; empty: this server.
    QString uploadUrlBase;
    // Serves the downloads the content requests are redirected to.
    HttpTestServer contentHost;

    // A write: the file's eTag changes.
    void put(const QString& name, const QByteArray& bytes);
    std::optional<QByteArray> bytesOf(const QString& name) const;
    std::optional<QString> versionOf(const QString& name) const override;

protected:
    HttpTestServer::Response answer(const HttpTestServer::Request& request) override;
    bool needsNoToken(const HttpTestServer::Request& request) const override;

private:
    HttpTestServer::Response uploadSession(const HttpTestServer::Request& request);
    // The driveItem of a stored file.
    QJsonObject itemOf(const QString& name) const;
    struct ItemTag {
        int item = 0;
        int writes = 0;
    };
    // By name; a file deleted through the API loses its item, as Graph makes a new one.
    QMap<QString, ItemTag> tags_;
    int items_ = 0;
    int blobs_ = 0;
};

// The sign-in the fakes accept: stores a record of their token, valid for a day on the
// store's clock, for both providers. Waits on the event loop.
void storeFakeDriveTokens(const CloudTokenStore& tokens);
// A ProviderAuth over those records whose token URL refuses connections (nothing refreshes).
std::unique_ptr<ProviderAuth> fakeDriveAuth(const QString& provider, const CloudTokenStore& tokens,
                                            std::shared_ptr<CloudHttp> http);

}  // namespace velnor::test
