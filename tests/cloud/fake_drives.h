#pragma once

#include "cloud/provider_auth.h"
#include "support/http_test_server.h"

#include <QByteArray>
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

// What both fake drives share: the server, the token they accept, the faults, the log.
class FakeDrive {
public:
    FakeDrive();
    virtual ~FakeDrive() = default;

    // Only "Bearer " + this is accepted; anything else is answered 401.
    QString token = QStringLiteral("drive-token");
    std::vector<DriveFault> faults;
    HttpTestServer server;

    void fail(DriveFault fault) { faults.push_back(std::move(fault)); }
    // Logged requests of that method ("" for any) whose path holds `piece`.
    QList<HttpTestServer::Request> requests(const QString& method = {},
                                            const QString& piece = {}) const;

protected:
    virtual HttpTestServer::Response answer(const HttpTestServer::Request& request) = 0;

private:
    std::optional<HttpTestServer::Response> faultFor(const HttpTestServer::Request& request);
};

// The files API of Google Drive over an in-memory application-data folder: the two query
// forms (a name with "\'" and "\\" escapes, or every file), pages with pageToken,
// multipart/related creation, media download and update, delete.
class FakeGoogleDrive final : public FakeDrive {
public:
    struct File {
        QString name;
        QString id;
        QByteArray bytes;
    };
    // In creation order, which is the listing order.
    std::vector<File> files;

    void put(const QString& name, const QByteArray& bytes);
    const File* find(const QString& name) const;

protected:
    HttpTestServer::Response answer(const HttpTestServer::Request& request) override;

private:
    File* findById(const QString& id);
    HttpTestServer::Response create(const HttpTestServer::Request& request);
    int made_ = 0;
};

// Microsoft Graph's application folder: children pages with $top and an absolute nextLink
// back to itself (or to `nextLinkBase` when set), content downloads answered 302 to a
// second server on another port, PUT (201 new, 200 replaced), DELETE (204, or 404).
class FakeGraph final : public FakeDrive {
public:
    FakeGraph();

    std::vector<std::pair<QString, QByteArray>> files;
    // Where nextLinks point; empty: this server.
    QString nextLinkBase;
    // Serves the downloads the content requests are redirected to.
    HttpTestServer contentHost;

    void put(const QString& name, const QByteArray& bytes);
    std::optional<QByteArray> bytesOf(const QString& name) const;

protected:
    HttpTestServer::Response answer(const HttpTestServer::Request& request) override;

private:
    int blobs_ = 0;
};

// The sign-in the fakes accept: stores a record of their token, valid for a day on the
// store's clock, for both providers. Waits on the event loop.
void storeFakeDriveTokens(const CloudTokenStore& tokens);
// A ProviderAuth over those records whose token URL refuses connections (nothing refreshes).
std::unique_ptr<ProviderAuth> fakeDriveAuth(const QString& provider, const CloudTokenStore& tokens,
                                            std::shared_ptr<CloudHttp> http);

}  // namespace velnor::test
