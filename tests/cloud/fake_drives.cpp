#include "cloud/fake_drives.h"

#include "support/run_sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace velnor::test {

namespace {

using Request = HttpTestServer::Request;
using Response = HttpTestServer::Response;

Response json(int status, const QJsonObject& object) {
    return Response{status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                    "application/json; charset=UTF-8"};
}

// The text of a Drive query literal that starts at `from` (after its quote): "\x" is x, and
// the literal ends at an unescaped quote. Nothing when it does not end.
std::optional<std::pair<QString, qsizetype>> readLiteral(const QString& q, qsizetype from) {
    QString text;
    for (qsizetype i = from; i < q.size(); ++i) {
        if (q[i] == u'\\' && i + 1 < q.size()) {
            text += q[++i];
        } else if (q[i] == u'\'') {
            return std::pair{text, i + 1};
        } else {
            text += q[i];
        }
    }
    return std::nullopt;
}

}  // namespace

std::function<bool(const Request&)> requestsWith(QString method, QString piece) {
    return [method, piece](const Request& request) {
        if (!method.isEmpty() && request.method != method) {
            return false;
        }
        if (request.path.contains(piece)) {
            return true;
        }
        for (const auto& [name, value] : request.query) {
            if (value.contains(piece)) {
                return true;
            }
        }
        return false;
    };
}

FakeDrive::FakeDrive() {
    server.setRequestHandler([this](const Request& request) -> std::optional<Response> {
        if (std::optional<Response> fault = faultFor(request)) {
            return fault;
        }
        if (request.header("authorization") != "Bearer " + token.toUtf8()) {
            return HttpTestServer::jsonError(401, "token");
        }
        return answer(request);
    });
}

QList<Request> FakeDrive::requests(const QString& method, const QString& piece) const {
    QList<Request> found;
    for (const Request& request : server.log()) {
        if ((method.isEmpty() || request.method == method) && request.path.contains(piece)) {
            found << request;
        }
    }
    return found;
}

std::optional<Response> FakeDrive::faultFor(const Request& request) {
    for (DriveFault& fault : faults) {
        if (fault.count == 0 || !fault.when(request)) {
            continue;
        }
        if (fault.count > 0) {
            --fault.count;
        }
        Response response{200, "{}", "application/json"};
        if (fault.status) {
            response = HttpTestServer::jsonError(*fault.status, "told to fail");
        }
        response.delayMs = fault.delayMs;
        response.hang = fault.hang;
        response.drop = fault.drop;
        if (fault.badUtf8) {
            response.body = "{\"files\":[],\"name\":\"\xff\xfe\"}";
        }
        if (fault.badJson) {
            response.body = "{\"files\": [";
        }
        return response;
    }
    return std::nullopt;
}

void FakeGoogleDrive::put(const QString& name, const QByteArray& bytes) {
    for (File& file : files) {
        if (file.name == name) {
            file.bytes = bytes;
            return;
        }
    }
    files.push_back(File{name, QStringLiteral("id-%1").arg(++made_), bytes});
}

const FakeGoogleDrive::File* FakeGoogleDrive::find(const QString& name) const {
    for (const File& file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

FakeGoogleDrive::File* FakeGoogleDrive::findById(const QString& id) {
    for (File& file : files) {
        if (file.id == id) {
            return &file;
        }
    }
    return nullptr;
}

Response FakeGoogleDrive::answer(const Request& request) {
    const QString filesPath = QStringLiteral("/drive/v3/files");
    const QString uploadPath = QStringLiteral("/upload/drive/v3/files");
    if (request.method == u"GET" && request.path == filesPath) {
        if (request.queryValue(u"spaces") != u"appDataFolder") {
            return HttpTestServer::jsonError(400, "spaces");
        }
        const QString q = request.queryValue(u"q").value_or(QString());
        if (q == u"trashed = false") {
            const int size = request.queryValue(u"pageSize").value_or(QString()).toInt();
            if (size < 1 || size > 1000) {
                return HttpTestServer::jsonError(400, "pageSize");
            }
            const qsizetype from =
                request.queryValue(u"pageToken").value_or(QStringLiteral("t0")).mid(1).toInt();
            QJsonArray page;
            for (qsizetype i = from; i < qsizetype(files.size()) && i < from + size; ++i) {
                page.append(QJsonObject{{"name", files[std::size_t(i)].name}});
            }
            QJsonObject body{{"files", page}};
            if (from + size < qsizetype(files.size())) {
                body.insert("nextPageToken", QStringLiteral("t%1").arg(from + size));
            }
            return json(200, body);
        }
        const QString head = QStringLiteral("name = '");
        const auto literal = q.startsWith(head) ? readLiteral(q, head.size()) : std::nullopt;
        if (!literal || q.mid(literal->second) != u" and trashed = false") {
            return HttpTestServer::jsonError(400, "q");
        }
        QJsonArray found;
        if (const File* file = find(literal->first)) {
            found.append(QJsonObject{{"id", file->id}});
        }
        return json(200, {{"files", found}});
    }
    if (request.path.startsWith(filesPath + u'/')) {
        File* file = findById(request.path.mid(filesPath.size() + 1));
        if (request.method == u"GET" && request.queryValue(u"alt") == u"media") {
            return file ? Response{200, file->bytes, "application/json"}
                        : HttpTestServer::jsonError(404, "file");
        }
        if (request.method == u"DELETE") {
            if (!file) {
                return HttpTestServer::jsonError(404, "file");
            }
            std::erase_if(files, [&](const File& f) { return &f == file; });
            return Response{204, {}, "text/plain"};
        }
    }
    if (request.method == u"PATCH" && request.path.startsWith(uploadPath + u'/') &&
        request.queryValue(u"uploadType") == u"media") {
        File* file = findById(request.path.mid(uploadPath.size() + 1));
        if (!file) {
            return HttpTestServer::jsonError(404, "file");
        }
        file->bytes = request.body;
        return json(200, {{"id", file->id}});
    }
    if (request.method == u"POST" && request.path == uploadPath &&
        request.queryValue(u"uploadType") == u"multipart") {
        return create(request);
    }
    return HttpTestServer::jsonError(400, "unknown request");
}

Response FakeGoogleDrive::create(const Request& request) {
    const QByteArray type = request.header("content-type");
    const QByteArray prefix = "multipart/related; boundary=";
    if (!type.startsWith(prefix)) {
        return HttpTestServer::jsonError(400, "content type");
    }
    const QByteArray boundary = type.mid(prefix.size());
    const QByteArray& body = request.body;
    const QByteArray open = "--" + boundary + "\r\n";
    const QByteArray between = "\r\n--" + boundary + "\r\n";
    const QByteArray close = "\r\n--" + boundary + "--";
    if (!body.startsWith(open) || !body.endsWith(close)) {
        return HttpTestServer::jsonError(400, "multipart frame");
    }
    const QByteArray inner = body.mid(open.size(), body.size() - open.size() - close.size());
    const qsizetype split = inner.indexOf(between);
    if (split < 0) {
        return HttpTestServer::jsonError(400, "multipart parts");
    }
    const auto content = [](const QByteArray& part) -> std::optional<QByteArray> {
        const qsizetype end = part.indexOf("\r\n\r\n");
        if (end < 0 || !part.left(end).toLower().contains("content-type: application/json")) {
            return std::nullopt;
        }
        return part.mid(end + 4);
    };
    const std::optional<QByteArray> metadata = content(inner.left(split));
    const std::optional<QByteArray> text = content(inner.mid(split + between.size()));
    if (!metadata || !text) {
        return HttpTestServer::jsonError(400, "multipart headers");
    }
    const QJsonObject meta = QJsonDocument::fromJson(*metadata).object();
    if (!meta.value("name").isString() ||
        meta.value("parents").toArray() != QJsonArray{"appDataFolder"}) {
        return HttpTestServer::jsonError(400, "metadata");
    }
    files.push_back(
        File{meta.value("name").toString(), QStringLiteral("id-%1").arg(++made_), *text});
    return json(200, {{"id", files.back().id}});
}

FakeGraph::FakeGraph() = default;

void FakeGraph::put(const QString& name, const QByteArray& bytes) {
    for (auto& [n, b] : files) {
        if (n == name) {
            b = bytes;
            return;
        }
    }
    files.emplace_back(name, bytes);
}

std::optional<QByteArray> FakeGraph::bytesOf(const QString& name) const {
    for (const auto& [n, b] : files) {
        if (n == name) {
            return b;
        }
    }
    return std::nullopt;
}

Response FakeGraph::answer(const Request& request) {
    const QString children = QStringLiteral("/v1.0/me/drive/special/approot/children");
    const QString item = QStringLiteral("/v1.0/me/drive/special/approot:/");
    if (request.method == u"GET" && request.path == children) {
        if (request.queryValue(u"$select") != u"name") {
            return HttpTestServer::jsonError(400, "$select");
        }
        const int top = request.queryValue(u"$top").value_or(QString()).toInt();
        if (top < 1) {
            return HttpTestServer::jsonError(400, "$top");
        }
        const qsizetype from = request.queryValue(u"$skiptoken").value_or(QString()).toInt();
        QJsonArray page;
        for (qsizetype i = from; i < qsizetype(files.size()) && i < from + top; ++i) {
            page.append(QJsonObject{{"name", files[std::size_t(i)].first}});
        }
        QJsonObject body{{"value", page}};
        if (from + top < qsizetype(files.size())) {
            body.insert(
                "@odata.nextLink",
                (nextLinkBase.isEmpty() ? server.url() : nextLinkBase) + children +
                    QStringLiteral("?$select=name&$top=%1&$skiptoken=%2").arg(top).arg(from + top));
        }
        return json(200, body);
    }
    if (!request.path.startsWith(item)) {
        return HttpTestServer::jsonError(400, "unknown request");
    }
    QString rest = request.path.mid(item.size());
    const bool content = rest.endsWith(u":/content");
    if (content) {
        rest.chop(9);
    }
    const QString name = QUrl::fromPercentEncoding(rest.toLatin1());
    const std::optional<QByteArray> bytes = bytesOf(name);
    if (content && request.method == u"GET") {
        if (!bytes) {
            return HttpTestServer::jsonError(404, "itemNotFound");
        }
        const QString blob = QStringLiteral("/blob/%1").arg(++blobs_);
        contentHost.route(blob, Response{200, *bytes, "application/octet-stream"});
        Response moved{302, {}, "text/plain"};
        moved.headers = {{"Location", (contentHost.url() + blob).toUtf8()}};
        return moved;
    }
    if (content && request.method == u"PUT") {
        put(name, request.body);
        return json(bytes ? 200 : 201, {{"name", name}});
    }
    if (!content && request.method == u"DELETE") {
        if (!bytes) {
            return HttpTestServer::jsonError(404, "itemNotFound");
        }
        std::erase_if(files, [&](const auto& file) { return file.first == name; });
        return Response{204, {}, "text/plain"};
    }
    return HttpTestServer::jsonError(400, "unknown request");
}

void storeFakeDriveTokens(const CloudTokenStore& tokens) {
    for (const char* provider : {"google", "microsoft"}) {
        runSync(tokens.saveTokenRecord(provider, {QStringLiteral("drive-token"), std::nullopt,
                                                  tokens.clock().nowMicros() + 86'400'000'000LL}));
    }
}

std::unique_ptr<ProviderAuth> fakeDriveAuth(const QString& provider, const CloudTokenStore& tokens,
                                            std::shared_ptr<CloudHttp> http) {
    OAuthClientConfig config;
    config.clientId = QStringLiteral("client-1");
    config.tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(unusedLocalPort()));
    return std::make_unique<ProviderAuth>(provider, config, tokens, std::move(http));
}

}  // namespace velnor::test
