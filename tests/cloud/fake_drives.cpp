#include "cloud/fake_drives.h"

#include "support/run_sync.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace velnor::test {

namespace {

using Request = HttpTestServer::Request;
using Response = HttpTestServer::Response;

Response droppedAnswer() {
    Response response;
    response.drop = true;
    return response;
}

Response json(int status, const QJsonObject& object) {
    return Response{status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                    "application/json; charset=UTF-8"};
}

// The text of a Drive query literal that starts at `from` (after its quote): "\x" is x, and
// the literal ends at an unescaped quote. Nothing when it does not end.
std::optional<std::pair<QString, qsizetype>> readLiteral(const QString& q, qsizetype from) {
    // In "name = 'a\'b' and trashed = false" reading starts at index 8 and gives a'b with index
    // 13, just past the closing quote, so the caller can check what follows the literal.
    QString text;
    for (qsizetype i = from; i < q.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as text, but
        // the literal then has no closing quote and the result is empty.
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

// Whether a Drive request's "fields" ask for the files' md5Checksum.
bool asksMd5(const QString& fields) {
    // A substring test, so both "md5Checksum" and a nested form such as "files(id,md5Checksum)"
    // count.
    return fields.contains(u"md5Checksum");
}
bool asksMd5(const Request& request) {
    return asksMd5(request.queryValue(u"fields").value_or(QString()));
}

// A Drive file resource as an answer gives it: the id, and the md5Checksum when asked for.
QJsonObject driveFileAnswer(const QString& id, const QByteArray& bytes, bool md5) {
    QJsonObject file{{"id", id}};
    if (md5) {
        file.insert("md5Checksum", FakeGoogleDrive::md5Of(bytes));
    }
    return file;
}

}  // namespace

// The piece is sought in the path and in the query values, not in the query names. An empty piece
// matches every request of the method. Both strings are captured by value because the returned
// function outlives this call.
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
        // Faults come before the token check, so a matching fault is given, and its count used up,
        // even for a request that would have been answered 401.
        if (std::optional<Response> fault = faultFor(request)) {
            return fault;
        }
        if (!needsNoToken(request) &&
            request.header("authorization") != "Bearer " + token.toUtf8()) {
            return HttpTestServer::jsonError(401, "token");
        }
        return answer(request);
    });
}

// Unlike requestsWith, this looks only at the path, so a piece that occurs only in the query finds
// nothing.
QList<Request> FakeDrive::requests(const QString& method, const QString& piece) const {
    QList<Request> found;
    for (const Request& request : server.log()) {
        if ((method.isEmpty() || request.method == method) && request.path.contains(piece)) {
            found << request;
        }
    }
    return found;
}

// The first fault in list order that still has a count and matches wins, and later ones keep their
// counts. Used-up faults stay in the list with count 0 and are skipped, so faults queued for the
// same request take effect one after another.
std::optional<Response> FakeDrive::faultFor(const Request& request) {
    for (DriveFault& fault : faults) {
        if (fault.count == 0 || !fault.when(request)) {
            continue;
        }
        // A negative count is left as it is and so never runs out.
        if (fault.count > 0) {
            --fault.count;
        }
        // A fault that sets only a delay, hang or drop keeps this plain 200 with an empty object,
        // and the drive's own answer is not computed, so the request changes nothing in the store.
        Response response{200, "{}", "application/json"};
        if (fault.status) {
            response = HttpTestServer::jsonError(*fault.status, "told to fail");
        }
        response.delayMs = fault.delayMs;
        response.hang = fault.hang;
        response.drop = fault.drop;
        if (fault.badUtf8) {
            // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, while the JSON around them is
            // well formed, so only the decoding can fail.
            response.body = "{\"files\":[],\"name\":\"\xff\xfe\"}";
        }
        // Checked last, so with both flags set the truncated JSON is the body that goes out.
        if (fault.badJson) {
            response.body = "{\"files\": [";
        }
        return response;
    }
    return std::nullopt;
}

// Checks run from the form of the header, through its agreement with the body and session, to its
// place in the session. A refusal leaves the received bytes untouched. An empty result means the
// bytes were taken, perhaps only in part when `cut` is set.
std::optional<Response> FakeDrive::receiveRange(FakeUploadSession& session, const Request& request,
                                                qint64 unit, bool overlapAllowed, bool& cut) {
    cut = false;
    static const QRegularExpression form(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match =
        form.match(QString::fromLatin1(request.header("content-range")));
    if (!match.hasMatch()) {
        return HttpTestServer::jsonError(400, "content range");
    }
    const qint64 first = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    const qint64 total = match.captured(3).toLongLong();
    // Both ends are inclusive, so "bytes 0-262143/614400" needs a body of 262144 bytes. With a
    // unit of 262144 that passes as one whole unit, and the rest, 524288-614399, may be 90112
    // bytes because it ends the file. As last must be below total, an empty file cannot be sent in
    // ranges.
    if (last < first || last >= total || last - first + 1 != request.body.size() ||
        (session.total >= 0 && total != session.total) ||
        (last + 1 < total && request.body.size() % unit != 0)) {
        return HttpTestServer::jsonError(400, "range");
    }
    // A session opened without a known size has total -1 and takes it from its first well-formed
    // range; later ranges must then state the same total.
    session.total = total;
    const qint64 have = session.received.size();
    if (first > have) {
        return HttpTestServer::jsonError(416, "range");
    }
    // Tested before the overlap rule, so that a resend of the same range is cut again instead of
    // being refused by a drive that allows no overlap.
    if (uploadCut && uploadCut->from == first) {
        cut = true;
        // With from 0 and keep 100, the first try stores 100 bytes. A resend finds 100 already
        // there and adds max(0, 0 + 100 - 100) = 0 more. A range starting at 100 no longer equals
        // `from` and goes through normally.
        session.received +=
            request.body.mid(have - first, qMax<qint64>(0, first + uploadCut->keep - have));
        return std::nullopt;
    }
    if (first < have && !overlapAllowed) {
        return HttpTestServer::jsonError(416, "range");
    }
    // Skips what the session already holds: with 262144 bytes received, a range from 0 to 524287
    // adds only its second half. A range that starts exactly at the end is added whole.
    session.received += request.body.mid(have - first);
    return std::nullopt;
}

// Rewrites the first file of that name in creation order, even when there are newer duplicates.
// Its fresh stamp then makes it the newest, while its id and its place in listings stay.
void FakeGoogleDrive::put(const QString& name, const QByteArray& bytes) {
    for (File& file : files) {
        if (file.name == name) {
            file.bytes = bytes;
            file.modified = ++stamp_;
            return;
        }
    }
    add(name, bytes);
}

void FakeGoogleDrive::add(const QString& name, const QByteArray& bytes) {
    // Ids come from a counter that is not wound back by deletes, so an id is not reused. Growing
    // the vector can move the files, so File pointers obtained earlier must not be used after
    // this.
    files.push_back(File{name, QStringLiteral("id-%1").arg(++made_), bytes, ++stamp_});
}

// The pointers lead into `files` and hold only until a file is added or deleted. They come in
// creation order, not by modification.
std::vector<const FakeGoogleDrive::File*> FakeGoogleDrive::filesNamed(const QString& name) const {
    std::vector<const File*> found;
    for (const File& file : files) {
        if (file.name == name) {
            found.push_back(&file);
        }
    }
    return found;
}

// With duplicates this gives the earliest created file, which need not be the one versionOf
// describes.
const FakeGoogleDrive::File* FakeGoogleDrive::find(const QString& name) const {
    for (const File& file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

QString FakeGoogleDrive::md5Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

std::optional<QString> FakeGoogleDrive::versionOf(const QString& name) const {
    const File* newest = nullptr;
    for (const File* file : filesNamed(name)) {
        // The strict comparison keeps the earlier created file if two stamps are equal, the same
        // choice the stable sort makes in a lookup.
        if (!newest || file->modified > newest->modified) {
            newest = file;
        }
    }
    return newest ? std::optional(md5Of(newest->bytes)) : std::nullopt;
}

FakeGoogleDrive::File* FakeGoogleDrive::findById(const QString& id) {
    for (File& file : files) {
        if (file.id == id) {
            return &file;
        }
    }
    return nullptr;
}

// Requests that match no branch, including known paths with an unexpected method, fall through to
// the 400 at the end, so a client mistake shows up as an error instead of an empty result.
Response FakeGoogleDrive::answer(const Request& request) {
    const QString filesPath = QStringLiteral("/drive/v3/files");
    const QString uploadPath = QStringLiteral("/upload/drive/v3/files");
    if (request.method == u"GET" && request.path == filesPath) {
        if (request.queryValue(u"spaces") != u"appDataFolder") {
            return HttpTestServer::jsonError(400, "spaces");
        }
        const QString q = request.queryValue(u"q").value_or(QString());
        if (q == u"trashed = false") {
            // A listing must state its page size: a missing value converts to 0 and is refused.
            // The lookup by name further down falls back to 100 instead.
            const int size = request.queryValue(u"pageSize").value_or(QString()).toInt();
            if (size < 1 || size > 1000) {
                return HttpTestServer::jsonError(400, "pageSize");
            }
            // A page token is "t" and the index of the next file. With five files and pageSize 2
            // the pages start at t0, t2 and t4, and the last has no token because 4 + 2 is not
            // below 5. Files deleted between pages shift the indexes.
            const qsizetype from =
                request.queryValue(u"pageToken").value_or(QStringLiteral("t0")).mid(1).toInt();
            QJsonArray page;
            for (qsizetype i = from; i < qsizetype(files.size()) && i < from + size; ++i) {
                const File& file = files[std::size_t(i)];
                QJsonObject item{{"name", file.name}};
                if (asksMd5(request)) {
                    item.insert("md5Checksum", md5Of(file.bytes));
                }
                page.append(item);
            }
            QJsonObject body{{"files", page}};
            if (from + size < qsizetype(files.size())) {
                body.insert("nextPageToken", QStringLiteral("t%1").arg(from + size));
            }
            return json(200, body);
        }
        const QString head = QStringLiteral("name = '");
        const auto literal = q.startsWith(head) ? readLiteral(q, head.size()) : std::nullopt;
        // The text after the literal must match to the end, so a name with a badly escaped quote,
        // which ends the literal early, is answered 400 rather than looked up wrongly.
        if (!literal || q.mid(literal->second) != u" and trashed = false") {
            return HttpTestServer::jsonError(400, "q");
        }
        std::vector<const File*> named = filesNamed(literal->first);
        const QString order = request.queryValue(u"orderBy").value_or(QString());
        // Without orderBy the matches stay in creation order, so a client that takes the first one
        // gets the oldest, not the newest.
        if (order == u"modifiedTime desc") {
            std::stable_sort(named.begin(), named.end(), [](const File* a, const File* b) {
                return a->modified > b->modified;
            });
        } else if (!order.isEmpty()) {
            return HttpTestServer::jsonError(400, "orderBy");
        }
        const int size = request.queryValue(u"pageSize").value_or(QStringLiteral("100")).toInt();
        if (size < 1 || size > 1000) {
            return HttpTestServer::jsonError(400, "pageSize");
        }
        QJsonArray found;
        for (const File* file : named) {
            // Matches beyond the page size are left out, and this answer carries no nextPageToken.
            if (found.size() < size) {
                found.append(driveFileAnswer(file->id, file->bytes, asksMd5(request)));
            }
        }
        return json(200, {{"files", found}});
    }
    if (request.path.startsWith(filesPath + u'/')) {
        File* file = findById(request.path.mid(filesPath.size() + 1));
        if (request.method == u"GET" && request.queryValue(u"alt") == u"media") {
            if (!file) {
                return HttpTestServer::jsonError(404, "file");
            }
            // Counted by name, so duplicates share one counter. Faulted, unauthorised and
            // unknown-id requests return earlier and are not counted.
            ++bodyReads_[file->name];
            return Response{200, file->bytes, "application/json"};
        }
        if (request.method == u"DELETE") {
            if (!file) {
                return HttpTestServer::jsonError(404, "file");
            }
            // Compares addresses so that exactly this entry goes, even if others share its name.
            // `file` must not be used afterwards.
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
        // Replaces the content in place: id and name stay, and the new stamp makes the file the
        // newest of its name.
        file->bytes = request.body;
        file->modified = ++stamp_;
        return json(200, driveFileAnswer(file->id, file->bytes, asksMd5(request)));
    }
    if (request.method == u"POST" && request.path == uploadPath &&
        request.queryValue(u"uploadType") == u"multipart") {
        Response response = create(request);
        // Only a successful create uses up a drop; the file is already stored when the connection
        // is lost, so a client that simply retries makes a duplicate.
        if (response.status == 200 && dropAfterCreate != 0) {
            // Subtracts 1 only from a positive count: 2 becomes 1, 1 becomes 0, and -1 stays for
            // good.
            dropAfterCreate -= dropAfterCreate > 0;
            response.drop = true;
        }
        return response;
    }
    if (request.queryValue(u"uploadType") == u"resumable") {
        if (request.method == u"POST" && request.path == uploadPath) {
            return openSession(request, {});
        }
        if (request.method == u"PATCH" && request.path.startsWith(uploadPath + u'/')) {
            return openSession(request, request.path.mid(uploadPath.size() + 1));
        }
        if (request.method == u"PUT" && request.path == uploadPath) {
            return putToSession(request);
        }
    }
    return HttpTestServer::jsonError(400, "unknown request");
}

// An empty existingId opens a session that will create a file named by the metadata; otherwise the
// session replaces the content of that id. Nothing is stored in `files` until the last byte
// arrives.
Response FakeGoogleDrive::openSession(const Request& request, const QString& existingId) {
    if (!request.header("x-upload-content-type").startsWith("application/json")) {
        return HttpTestServer::jsonError(400, "x-upload-content-type");
    }
    FakeUploadSession session;
    // The size is fixed here, so receiveRange refuses ranges that state another total.
    session.total = request.header("x-upload-content-length").toLongLong();
    session.fields = request.queryValue(u"fields").value_or(QString());
    if (existingId.isEmpty()) {
        const QJsonObject meta = QJsonDocument::fromJson(request.body).object();
        if (!meta.value("name").isString() ||
            meta.value("parents").toArray() != QJsonArray{"appDataFolder"}) {
            return HttpTestServer::jsonError(400, "metadata");
        }
        session.target = meta.value("name").toString();
        session.creates = true;
    } else if (findById(existingId)) {
        session.target = existingId;
    } else {
        return HttpTestServer::jsonError(404, "file");
    }
    const QString id = QStringLiteral("up%1").arg(++sessionsOpened_);
    sessions.insert(id, session);
    Response response{200, {}, "text/plain"};
    // The address repeats uploadType=resumable because answer recognises the later PUTs by it, and
    // upload_id is the key putToSession looks up.
    response.headers = {{"Location", ((sessionBase.isEmpty() ? server.url() : sessionBase) +
                                      QStringLiteral("/upload/drive/v3/files?uploadType="
                                                     "resumable&upload_id=") +
                                      id)
                                         .toUtf8()}};
    return response;
}

Response FakeGoogleDrive::putToSession(const Request& request) {
    const auto it = sessions.find(request.queryValue(u"upload_id").value_or(QString()));
    if (it == sessions.end()) {
        return HttpTestServer::jsonError(404, "upload session");
    }
    FakeUploadSession& session = *it;
    const auto incomplete = [&session] {
        Response response{308, {}, "text/plain"};
        // The Range end is inclusive, so 262144 received bytes read "bytes=0-262143". With nothing
        // received the header is left out, since no such range can express zero bytes.
        if (!session.received.isEmpty()) {
            response.headers = {
                {"Range", "bytes=0-" + QByteArray::number(session.received.size() - 1)}};
        }
        return response;
    };
    // The stored file, with the fields the session's opening asked for.
    const auto stored = [&session] {
        return json(200,
                    driveFileAnswer(session.target, session.received, asksMd5(session.fields)));
    };
    // Finished sessions stay in the map, so a client that lost the final answer can ask again and
    // get the file without storing it twice.
    if (session.done) {
        return stored();
    }
    const QByteArray range = request.header("content-range");
    if (range.startsWith("bytes */")) {
        if (!request.body.isEmpty() || range.mid(8).toLongLong() != session.total) {
            return HttpTestServer::jsonError(400, "status query");
        }
        return incomplete();
    }
    bool cut = false;
    if (std::optional<Response> refusal = receiveRange(session, request, 256 * 1024, true, cut)) {
        return *refusal;
    }
    // Runs even when the cut hit: if the kept bytes complete the file it is stored, and only the
    // answer is lost.
    if (session.received.size() == session.total) {
        session.done = true;
        if (session.creates) {
            add(session.target, session.received);
            // From here the target is an id instead of a name, because the answer built by
            // `stored` reports it as the file's id. add appends, so the new file is the last one.
            session.target = files.back().id;
            if (dropAfterCreate != 0) {
                dropAfterCreate -= dropAfterCreate > 0;
                cut = true;
            }
        } else if (File* file = findById(session.target)) {
            file->bytes = session.received;
            file->modified = ++stamp_;
        }
    }
    if (cut) {
        return droppedAnswer();
    }
    return session.done ? stored() : incomplete();
}

// Takes the body apart by exact framing: opening boundary, metadata part, separator, content part,
// closing boundary. Names are not checked for duplicates, so posting the same name twice gives two
// files.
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
    // Only the first separator splits, so whatever follows it up to the closing boundary belongs
    // to the content.
    const qsizetype split = inner.indexOf(between);
    if (split < 0) {
        return HttpTestServer::jsonError(400, "multipart parts");
    }
    // A part's headers end at the first blank line. They are lower-cased for the comparison only;
    // the bytes after the four line-break characters are returned unchanged.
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
    add(meta.value("name").toString(), *text);
    return json(200, driveFileAnswer(files.back().id, files.back().bytes, asksMd5(request)));
}

FakeGraph::FakeGraph() {
    // Upload sessions may also be served from the content host, as Graph's other hosts serve
    // personal accounts' ones (uploadUrlBase chooses).
    contentHost.setRequestHandler([this](const Request& request) -> std::optional<Response> {
        // Other paths are left alone here, as downloads on this host are answered from the /blob/
        // routes that the content GET adds.
        if (!request.path.startsWith(u"/upload/session/")) {
            return std::nullopt;
        }
        // Both hosts draw on the same fault list, so a fault's count is shared between them.
        if (std::optional<Response> fault = faultFor(request)) {
            return fault;
        }
        return uploadSession(request);
    });
}

// Item number 0 marks a name without an item, so real numbers start at 1. Writing a new drive's
// first file twice gives ITEM-1 with 2 writes; deleting and writing it again gives a new item
// number with 1 write.
void FakeGraph::put(const QString& name, const QByteArray& bytes) {
    ItemTag& tag = tags_[name];
    if (tag.item == 0) {
        tag.item = ++items_;
    }
    ++tag.writes;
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

std::optional<QString> FakeGraph::versionOf(const QString& name) const {
    if (!bytesOf(name)) {
        return std::nullopt;
    }
    const ItemTag tag = tags_.value(name);
    // The quotes and braces are part of the value. A file placed directly in `files` without put
    // has no tag and shows item 0 with 0 writes.
    return QStringLiteral("\"{ITEM-%1},%2\"").arg(tag.item).arg(tag.writes);
}

QJsonObject FakeGraph::itemOf(const QString& name) const {
    const ItemTag tag = tags_.value(name);
    return {{"id", QStringLiteral("ITEM-%1").arg(tag.item)},
            {"name", name},
            {"eTag", versionOf(name).value_or(QString())},
            {"size", bytesOf(name).value_or(QByteArray()).size()}};
}

bool FakeGraph::needsNoToken(const Request& request) const {
    return request.path.startsWith(u"/upload/session/");
}

Response FakeGraph::uploadSession(const Request& request) {
    // Graph refuses the token on an upload address.
    if (!request.header("authorization").isEmpty()) {
        return HttpTestServer::jsonError(401, "unauthenticated");
    }
    // The path holds no query, so what remains after the prefix is the session id alone.
    const auto it = sessions.find(request.path.mid(QStringLiteral("/upload/session/").size()));
    if (it == sessions.end()) {
        return HttpTestServer::jsonError(404, "itemNotFound");
    }
    FakeUploadSession& session = *it;
    // One open-ended range tells where to go on: after a first fragment of 327680 bytes it is
    // "327680-".
    const auto missing = [&session] {
        return QJsonObject{
            {"expirationDateTime", "2030-01-01T00:00:00Z"},
            {"nextExpectedRanges", QJsonArray{QStringLiteral("%1-").arg(session.received.size())}}};
    };
    if (request.method == u"GET") {
        return json(200, missing());
    }
    if (request.method == u"DELETE") {
        sessions.erase(it);
        return Response{204, {}, "text/plain"};
    }
    if (request.method != u"PUT") {
        return HttpTestServer::jsonError(400, "unknown request");
    }
    bool cut = false;
    // Fragments are multiples of 320 KiB here, and resending bytes the session already has is
    // refused with 416, unlike in the Drive fake.
    if (std::optional<Response> refusal = receiveRange(session, request, 320 * 1024, false, cut)) {
        return *refusal;
    }
    // The total is -1 until a first range sets it, so a fresh session cannot count as complete.
    if (session.received.size() == session.total) {
        // Copied, because `session` refers into the map entry that is erased before the name is
        // used for the answer.
        const QString name = session.target;
        // Must be asked before put, which makes the name exist; it decides between 200 for a
        // replacement and 201 for a new file.
        const bool existed = bytesOf(name).has_value();
        put(name, session.received);
        // A finished session is gone, so a later request to its address gets 404. After a dropped
        // last answer the client has to look at the file itself to learn that it was stored.
        sessions.erase(it);
        return cut ? droppedAnswer() : json(existed ? 200 : 201, itemOf(name));
    }
    return cut ? droppedAnswer() : json(202, missing());
}

Response FakeGraph::answer(const Request& request) {
    if (needsNoToken(request)) {
        return uploadSession(request);
    }
    const QString children = QStringLiteral("/v1.0/me/drive/special/approot/children");
    const QString item = QStringLiteral("/v1.0/me/drive/special/approot:/");
    if (request.method == u"GET" && request.path == children) {
        const QString select = request.queryValue(u"$select").value_or(QString());
        // Only these two exact forms are taken; even the same fields in another order are refused.
        if (select != u"name" && select != u"name,eTag") {
            return HttpTestServer::jsonError(400, "$select");
        }
        const int top = request.queryValue(u"$top").value_or(QString()).toInt();
        if (top < 1) {
            return HttpTestServer::jsonError(400, "$top");
        }
        const qsizetype from = request.queryValue(u"$skiptoken").value_or(QString()).toInt();
        QJsonArray page;
        for (qsizetype i = from; i < qsizetype(files.size()) && i < from + top; ++i) {
            const QString& name = files[std::size_t(i)].first;
            QJsonObject child{{"name", name}};
            if (select.contains(u"eTag")) {
                child.insert("eTag", versionOf(name).value_or(QString()));
            }
            page.append(child);
        }
        QJsonObject body{{"value", page}};
        if (from + top < qsizetype(files.size())) {
            // The link is absolute and repeats $select and $top, because the following request
            // passes the same checks. With five files and $top 2 the skip tokens are 2 and 4, and
            // the page from 4 has no link.
            body.insert("@odata.nextLink", (nextLinkBase.isEmpty() ? server.url() : nextLinkBase) +
                                               children +
                                               QStringLiteral("?$select=%1&$top=%2&$skiptoken=%3")
                                                   .arg(select)
                                                   .arg(top)
                                                   .arg(from + top));
        }
        return json(200, body);
    }
    if (!request.path.startsWith(item)) {
        return HttpTestServer::jsonError(400, "unknown request");
    }
    QString rest = request.path.mid(item.size());
    const QString createSession = QStringLiteral(":/createUploadSession");
    if (request.method == u"POST" && rest.endsWith(createSession)) {
        rest.chop(createSession.size());
        const QString name = QUrl::fromPercentEncoding(rest.toLatin1());
        const QJsonValue behaviour = QJsonDocument::fromJson(request.body)
                                         .object()
                                         .value("item")
                                         .toObject()
                                         .value("@microsoft.graph.conflictBehavior");
        // An existing file needs an explicit "replace"; for a new name the behaviour is not looked
        // at.
        if (bytesOf(name) && behaviour.toString() != u"replace") {
            return HttpTestServer::jsonError(409, "nameAlreadyExists");
        }
        const QString id = QString::number(++sessionsOpened_);
        // The size is not given at opening, so the total stays -1 until the first fragment states
        // it.
        FakeUploadSession session;
        session.target = name;
        sessions.insert(id, session);
        return json(200, {{"uploadUrl", (uploadUrlBase.isEmpty() ? server.url() : uploadUrlBase) +
                                            QStringLiteral("/upload/session/") + id +
                                            QStringLiteral("?tempauth=secret-") + id},
                          {"expirationDateTime", "2030-01-01T00:00:00Z"},
                          {"nextExpectedRanges", QJsonArray{"0-"}}});
    }
    const bool content = rest.endsWith(u":/content");
    if (content) {
        // Nine is the length of ":/content"; the suffix goes before decoding, so that what is left
        // is just the encoded name.
        rest.chop(9);
    }
    const QString name = QUrl::fromPercentEncoding(rest.toLatin1());
    // A copy taken before any write, so that after a PUT it still tells whether the file was there
    // before.
    const std::optional<QByteArray> bytes = bytesOf(name);
    if (content && request.method == u"GET") {
        if (!bytes) {
            return HttpTestServer::jsonError(404, "itemNotFound");
        }
        // Counted when the redirect is given, whether or not the client then fetches the bytes.
        ++bodyReads_[name];
        const QString blob = QStringLiteral("/blob/%1").arg(++blobs_);
        // A fresh path for each download holds the content as it was at this moment, so a later
        // write does not change what an earlier redirect leads to.
        contentHost.route(blob, Response{200, *bytes, "application/octet-stream"});
        Response moved{302, {}, "text/plain"};
        moved.headers = {{"Location", (contentHost.url() + blob).toUtf8()}};
        return moved;
    }
    if (content && request.method == u"PUT") {
        put(name, request.body);
        return json(bytes ? 200 : 201, itemOf(name));
    }
    if (!content && request.method == u"GET") {
        if (!bytes) {
            return HttpTestServer::jsonError(404, "itemNotFound");
        }
        QJsonObject metadata = itemOf(name);
        if (const std::optional<QString> select = request.queryValue(u"$select")) {
            const QStringList asked = select->split(u',');
            // keys() returns a separate list, so removing entries inside the loop does not disturb
            // it. Asking for "id,eTag" drops name and size.
            for (const QString& key : metadata.keys()) {
                if (!asked.contains(key)) {
                    metadata.remove(key);
                }
            }
        }
        return json(200, metadata);
    }
    if (!content && request.method == u"DELETE") {
        if (!bytes) {
            return HttpTestServer::jsonError(404, "itemNotFound");
        }
        std::erase_if(files, [&](const auto& file) { return file.first == name; });
        // Dropping the tag makes the next file of this name a new item, so its eTag differs from
        // those of the deleted one.
        tags_.remove(name);
        return Response{204, {}, "text/plain"};
    }
    return HttpTestServer::jsonError(400, "unknown request");
}

void storeFakeDriveTokens(const CloudTokenStore& tokens) {
    for (const char* provider : {"google", "microsoft"}) {
        // The token must equal the default of FakeDrive::token, or requests made with these
        // records get 401. The expiry is one day in microseconds: 24 * 60 * 60 * 1,000,000 =
        // 86,400,000,000.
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
