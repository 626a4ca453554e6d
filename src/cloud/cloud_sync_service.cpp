/*
 * Moves boards between the device's library and the active provider's cloud client, and merges
 * both sides into one board list. Three settings files carry state between runs: the index (last
 * transfer and kept conflict per board), the listing cache and the times of sent copies. A sync
 * compares the cloud copy's version and times with those records, then uploads, downloads, keeps
 * both copies or does nothing; a finished transfer rewrites the index entry first and refreshes
 * the board's notice from it afterwards. Methods that suspend hold a Lives token, because the
 * service may be destroyed before they resume.
 */
#include "cloud/cloud_sync_service.h"

#include "base/iso_time.h"
#include "base/safe_name.h"
#include "base/task_race.h"
#include "model/board_dates.h"
#include "model/board_json.h"
#include "platform/image_decode.h"
#include "render/thumbnail.h"
#include "store/app_data_dir.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace velnor {

// The library load's steps hand these to each other, so they are not the file's own.

// A board summary of the listing cache or of the cloud: its fields, and its JSON text with
// the keys in the order they came.
struct ListingSummary {
    // Parsed view for field lookups; it is empty when the text was "{}", which cloudOnlyEntries
    // treats as having no metadata.
    QJsonObject fields;
    // Kept beside the fields because QJsonObject sorts its keys; writeListingCache puts this text
    // back into the cache unchanged.
    QByteArray json;
};

// The listing cache as read: its entries in the file's order, a non-object entry as none.
struct ListingCache {
    // None when the file is missing, unparsable or holds something other than a text here. A cache
    // whose provider differs from the active one is dropped whole.
    std::optional<QString> provider;
    // Used only to fill in the last-sync time when the cloud service has none yet.
    std::optional<QString> syncedAt;
    std::vector<std::pair<QString, std::optional<ListingSummary>>> entries;
    // Maps an id to its position in `entries`. Positions stay right while the vector grows, which
    // pointers to its elements would not.
    QHash<QString, qsizetype> indexOf;

    // Tells two kinds of absence apart: null for an id the cache does not have, and a pointer to
    // an empty optional for an entry that was not an object. Callers therefore test both `old` and
    // `*old`. The pointer holds only while the cache is left unchanged.
    const std::optional<ListingSummary>* find(const QString& id) const {
        const auto it = indexOf.constFind(id);
        return it == indexOf.constEnd() ? nullptr : &entries[std::size_t(*it)].second;
    }
};

namespace {

// Appended to the bare board id, so board "x" has its metadata in "x.meta.json", next to the file
// that boardFileName names.
const QString kMetaSuffix = QStringLiteral(".meta.json");

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes the members in the order the value holds them. The bytes are copied into the result with
// their explicit length, since the buffer is gone on return.
QByteArray compactJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    value.Accept(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// Expects an object; for another kind of value the text would be kept but the fields would come
// out empty.
ListingSummary listingSummaryOf(const rapidjson::Value& object) {
    ListingSummary summary;
    summary.json = compactJson(object);
    summary.fields = QJsonDocument::fromJson(summary.json).object();
    return summary;
}

// The summary in a text, or nothing when the text is not one JSON object.
std::optional<ListingSummary> listingSummaryFromJson(const QByteArray& text) {
    rapidjson::Document document;
    // RapidJSON checks the UTF-8 of strings only with this flag; here a badly encoded text becomes
    // a parse error. Anything but whitespace after the object is an error too.
    document.Parse<rapidjson::kParseValidateEncodingFlag>(text.constData(),
                                                          std::size_t(text.size()));
    if (document.HasParseError() || !document.IsObject()) {
        return std::nullopt;
    }
    return listingSummaryOf(document);
}

// The value must be a string, as RapidJSON asserts it. Passing the length keeps a zero character
// inside the text from cutting it short.
QString textOf(const rapidjson::Value& value) {
    return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
}

// Reads the parts independently, so a damaged provider or time costs just that field. A missing or
// unparsable file gives an empty cache, which matches no provider and is then ignored.
ListingCache readListingCache(const JsonSettingsFile& file) {
    ListingCache cache;
    const std::optional<QByteArray> bytes = file.readBytes();
    if (!bytes) {
        return cache;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes->constData(),
                                                          std::size_t(bytes->size()));
    if (document.HasParseError() || !document.IsObject()) {
        return cache;
    }
    if (const auto it = document.FindMember("provider");
        it != document.MemberEnd() && it->value.IsString()) {
        cache.provider = textOf(it->value);
    }
    if (const auto it = document.FindMember("syncedAt");
        it != document.MemberEnd() && it->value.IsString()) {
        cache.syncedAt = textOf(it->value);
    }
    const auto entries = document.FindMember("entries");
    if (entries == document.MemberEnd() || !entries->value.IsObject()) {
        return cache;
    }
    for (const auto& member : entries->value.GetObject()) {
        const QString id = textOf(member.name);
        if (cache.indexOf.contains(id)) {
            continue;  // a repeated key: the first one counts
        }
        // The size before the append is the position the new entry will get: 0 for the first one,
        // 1 for the second.
        cache.indexOf.insert(id, qsizetype(cache.entries.size()));
        // A non-object entry keeps its place as an empty optional, because the id alone still says
        // that the cloud held this board.
        cache.entries.emplace_back(id, member.value.IsObject()
                                           ? std::optional(listingSummaryOf(member.value))
                                           : std::nullopt);
    }
    return cache;
}

void writeText(JsonWriter& writer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

// Uses the same keys as the cloud metadata apart from "id", so that an entry reads alike whichever
// side it came from. If the board later leaves the device, this entry can still describe its cloud
// copy when no fresh listing is at hand.
QByteArray localSummaryJson(const BoardSummary& board) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("title");
    writeText(writer, board.title);
    writer.Key("modifiedAt");
    writeText(writer, formatIsoUtc(board.modifiedAt));
    writer.Key("notebook");
    writeText(writer, board.notebook);
    writer.Key("section");
    writeText(writer, board.section);
    writer.Key("pages");
    writer.Int(board.pageCount);
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// The entry texts go in as they are, so each must already be a complete JSON object and the ids
// must be unique. One board without details gives an "entries" value of {"b1":{}}.
QByteArray listingCacheJson(const QString& provider, std::int64_t syncedAt,
                            const std::vector<std::pair<QString, QByteArray>>& entries) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("provider");
    writeText(writer, provider);
    writer.Key("syncedAt");
    writeText(writer, formatIsoUtc(syncedAt));
    writer.Key("entries");
    writer.StartObject();
    for (const auto& [id, json] : entries) {
        const QByteArray key = id.toUtf8();
        writer.Key(key.constData(), rapidjson::SizeType(key.size()));
        // RawValue copies the text without checking it; the type argument only tells the writer
        // what kind of value has been written.
        writer.RawValue(json.constData(), std::size_t(json.size()), rapidjson::kObjectType);
    }
    writer.EndObject();
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// A field that is there but not a text counts as missing: a damaged file costs one entry
// its field, never the whole library.
std::optional<QString> textField(const QJsonObject& object, const QString& key) {
    // A missing key gives an undefined value, which fails the same test as a number or null would.
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The board's cloud index entry when its last transfer was with that provider.
std::optional<QJsonObject> providerEntry(const QJsonObject& index, const QString& boardId,
                                         const QString& provider) {
    // toObject turns a missing or non-object entry into an empty object, which names no provider
    // and so does not match one. Records made with another provider are thereby ignored, not
    // misread as this provider's.
    const QJsonObject entry = index.value(boardId).toObject();
    if (entry.value(QStringLiteral("provider")).toString() != provider) {
        return std::nullopt;
    }
    return entry;
}

// The placeholder is compared exactly as spelled here, without trimming and in this one language.
bool isUntitled(const QString& title) {
    return title.trimmed().isEmpty() || title == QStringView(u"بدون عنوان");
}

// The time of an id "b" + microseconds since the epoch; nothing for other ids, and for
// digits that do not fit in 64 bits or name a time too far off to show.
std::optional<std::int64_t> timeOfBoardId(const QString& id) {
    // Compiled once and reused. Both anchors and the minimum of 13 digits keep short or mixed ids
    // out: "b1700000000000000" is read as 1,700,000,000 seconds after the epoch, while "b123" and
    // "b1700000000000000x" give nothing.
    static const QRegularExpression pattern(QStringLiteral("^b([0-9]{13,})$"));
    const QRegularExpressionMatch match = pattern.match(id);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // The pattern sets no upper limit on digits, so the conversion can overflow:
    // 9223372036854775808 is one more than 64 signed bits hold and leaves `ok` false.
    const qlonglong micros = match.capturedView(1).toLongLong(&ok);
    if (!ok || !isShowableTime(micros)) {
        return std::nullopt;
    }
    return micros;
}

// Falls back to one page for a missing, non-numeric or out-of-range count. The range is tested
// before the cast because converting a double that does not fit an int is undefined. 2.7 gives 2,
// while 0.5 and 3000000000 both give 1.
int pageCountField(const QJsonObject& meta) {
    const QJsonValue pages = meta.value(QStringLiteral("pages"));
    if (!pages.isDouble()) {
        return 1;
    }
    const double count = pages.toDouble();
    if (!(count >= 1) || count > double(std::numeric_limits<int>::max())) {
        return 1;
    }
    return int(count);
}

// The metadata of a cloud-only board into `fetched`, when it comes in time and is an object;
// any failure leaves the board out of `fetched`.
QCoro::Task<> fetchListingMeta(TimerSource& timers, std::chrono::milliseconds limit,
                               std::shared_ptr<CloudClient> client, QString id,
                               QHash<QString, ListingSummary>& fetched) {
    // A fetch that runs out of time is ended, so it holds no connection.
    const AbortSignal abort;
    // Everything is caught here because these tasks run in groups, and one board's failure must
    // not end the listing. `fetched` is a reference into the library load, so the caller has to
    // await the task before that load goes away.
    try {
        std::optional<QString> text;
        try {
            text = co_await withTimeout(timers, limit,
                                        client->downloadTextUntil(id + kMetaSuffix, abort));
        } catch (const TimeoutError&) {
            // Signals the client's call to stop before the exception goes on to the outer handler,
            // which absorbs it like other failures.
            abort.abort();
            throw;
        }
        if (text) {
            // A text that is not an object adds nothing, so the later steps fall back on the
            // cached summary just as they do after a failed download.
            if (std::optional<ListingSummary> meta = listingSummaryFromJson(text->toUtf8())) {
                fetched.insert(id, std::move(*meta));
            }
        }
    } catch (...) {
        // The board keeps its cached summary, or shows without one.
    }
}

const char16_t kSignInFirst[] = u"سجّل الدخول إلى السحابة أولاً من زر المزامنة";

// The picture and PDF asset names of a board's image elements, page 1 first, each once.
// Names that are not safe names are left out: they come from a board text, which may have
// come from anywhere, and must never reach a path or a request.
QStringList collectBoardAssetNames(const BoardDocument& board) {
    // The list keeps the order of first appearance while the set answers the duplicate test.
    // Upload, download and deletion all take their asset names from here, so the three agree on
    // which files belong to a board.
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString& name) {
        if (isSafeName(name) && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    };
    for (const ElementPtr& element : elementsOfAllPages(board)) {
        if (element->kind() != ElementKind::image) {
            continue;
        }
        const auto& image = static_cast<const ImageElement&>(*element);
        // The PDF name goes in before the picture's: an element with PDF "a" and picture "b" adds
        // "a", then "b".
        if (image.pdfAsset) {
            add(*image.pdfAsset);
        }
        add(image.assetName);
    }
    return names;
}

// The time written here must be the board's own modifiedAt, because checkCloudCopy compares it
// with the times recorded for this device's copies. A different value would make an own upload
// look like someone else's.
QByteArray metadataJson(const BoardDocument& board) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("id");
    writeText(writer, board.id);
    writer.Key("title");
    writeText(writer, board.title);
    writer.Key("notebook");
    writeText(writer, board.notebook);
    writer.Key("section");
    writeText(writer, board.section);
    writer.Key("pages");
    writer.Int(boardPageCount(board));
    writer.Key("modifiedAt");
    writeText(writer, formatIsoUtc(board.modifiedAt));
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// A board text from the cloud, refused over the size limit before it is parsed.
BoardDocument readCloudBoard(const QString& text, qsizetype maxBytes) {
    // Every UTF-16 unit takes at least one UTF-8 byte.
    if (text.size() > maxBytes) {
        throw CloudError(translate(u"الملف كبير جداً"));
    }
    // The exact size needs the conversion, so the cheap test on units comes first. With a limit of
    // 10 bytes, six Arabic letters pass as 6 units and are then refused as 12 bytes.
    const QByteArray json = text.toUtf8();
    if (json.size() > maxBytes) {
        throw CloudError(translate(u"الملف كبير جداً"));
    }
    return boardFromJson(json);
}

// The bytes of an asset text, or none when it is too long or not strict base64.
std::optional<QByteArray> decodeAssetText(const QString& text, qsizetype maxChars) {
    // Measured before trimming, so whitespace around the text counts towards the limit.
    if (text.size() > maxChars) {
        return std::nullopt;
    }
    const QString trimmed = text.trimmed();
    // Non-ASCII text is refused before toLatin1, which cannot represent characters outside Latin-1
    // and would replace them.
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    // Uploads are always padded; the decoder would take a lone 6-bit group for whole bytes.
    if (trimmed.size() % 4 != 0) {
        // "QUI=" has four characters and decodes to "AB"; the same text without its padding has
        // three and ends here.
        return std::nullopt;
    }
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest, so a
    // damaged text would come back as wrong bytes instead of a failure.
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        trimmed.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

// The "modifiedAt" of a cloud copy's metadata text: none when the text has none or it is not
// a readable time. Throws CloudError when the text is not a JSON object or the field is not
// a text.
std::optional<std::int64_t> metadataTime(const QString& text) {
    // Both callers catch the CloudError and go on with other evidence, so broken metadata does not
    // stop a sync by itself.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw CloudError(translate(u"تعذرت المزامنة"));
    }
    const QJsonValue value = document.object().value(QStringLiteral("modifiedAt"));
    // Only a missing key counts as having no time. An explicit null is defined but not a string,
    // so it throws below.
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw CloudError(translate(u"تعذرت المزامنة"));
    }
    return parseIsoTime(value.toString());
}

// The JSON object of a settings file with its keys in the file's order; an empty object
// when the file is missing or is not an object.
rapidjson::Document readOrderedObject(const JsonSettingsFile& file) {
    // Read through RapidJSON because a QJsonObject would sort the keys, and the callers write the
    // document back after their edit.
    rapidjson::Document document;
    const std::optional<QByteArray> bytes = file.readBytes();
    if (bytes) {
        document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes->constData(),
                                                              std::size_t(bytes->size()));
    }
    if (!bytes || document.HasParseError() || !document.IsObject()) {
        // After a failed parse or a missing file the document holds no object, and looking up or
        // adding members would then fail an assertion.
        document.SetObject();
    }
    return document;
}

// Passing the allocator makes the value copy the text. Without it the value would point into
// `utf8`, which is destroyed on return.
rapidjson::Value jsonText(const QString& text, rapidjson::Document::AllocatorType& allocator) {
    const QByteArray utf8 = text.toUtf8();
    return rapidjson::Value(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
}

// Sent copies remembered per board. One let go can only make a later automatic upload
// refuse this device's own older copy, which the user's own upload then replaces.
constexpr qsizetype kSentCopiesKept = 16;

// The "modifiedAt" texts of the board's entry in the sent-copies file when it is for that
// provider, in the file's order.
QStringList sentTimeTexts(const rapidjson::Value& entry, const QString& providerId) {
    // A damaged entry, or one for another provider, gives an empty list. The first copy sent to a
    // new provider thus starts a new list instead of mixing two providers' times.
    QStringList times;
    if (!entry.IsObject()) {
        return times;
    }
    const auto provider = entry.FindMember("provider");
    const auto at = entry.FindMember("modifiedAt");
    // The end tests stand before the reads of the same iterator, because `provider->value` may be
    // read only when the member was found.
    if (provider == entry.MemberEnd() || !provider->value.IsString() ||
        textOf(provider->value) != providerId || at == entry.MemberEnd() || !at->value.IsArray()) {
        return times;
    }
    for (const auto& time : at->value.GetArray()) {
        if (time.IsString()) {
            times << textOf(time);
        }
    }
    return times;
}

// Called just before the board file is sent. If the connection breaks after the cloud has stored
// the copy, this time is what lets the next check recognise it as this device's own.
void rememberSentCopy(const JsonSettingsFile& file, const QString& boardId,
                      const QString& providerId, std::int64_t modifiedAt) {
    rapidjson::Document sent = readOrderedObject(file);
    auto& allocator = sent.GetAllocator();
    const QByteArray key = boardId.toUtf8();
    // This name refers to the bytes of `key` without copying them, so `key` has to outlive the
    // lookups. Names that are added to the document go through jsonText, which copies.
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    const auto it = sent.FindMember(name);
    QStringList times =
        it != sent.MemberEnd() ? sentTimeTexts(it->value, providerId) : QStringList();
    const QString time = formatIsoUtc(modifiedAt);
    // Removing an equal time before appending moves a copy sent again to the newest end, without
    // using up a second place.
    times.removeAll(time);
    times << time;
    // The oldest times stand first and go first: with 16 kept, a new time makes 17 and the first
    // one is dropped.
    while (times.size() > kSentCopiesKept) {
        times.removeFirst();
    }
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("provider", jsonText(providerId, allocator), allocator);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const QString& text : std::as_const(times)) {
        list.PushBack(jsonText(text, allocator), allocator);
    }
    entry.AddMember("modifiedAt", list, allocator);
    // `it` is still valid because nothing was added to `sent` since the lookup. RapidJSON
    // assignment moves, so `entry` is left null afterwards.
    if (it != sent.MemberEnd()) {
        it->value = entry;
    } else {
        sent.AddMember(jsonText(boardId, allocator), entry, allocator);
    }
    file.writeBytes(compactJson(sent));
}

// Called once the index holds the transfer's time, or when the board leaves the index. The file is
// written only if there was an entry to remove.
void forgetSentCopies(const JsonSettingsFile& file, const QString& boardId) {
    rapidjson::Document sent = readOrderedObject(file);
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    if (sent.HasMember(name)) {
        // EraseMember keeps the remaining members in order, where RemoveMember would move the last
        // one into the gap.
        sent.EraseMember(name);
        file.writeBytes(compactJson(sent));
    }
}

// The modification time of the board's cloud copy: the board file's own, else its
// metadata's; none when neither tells one. The board file goes up before its metadata, so
// after an upload cut off between the two only the board file shows what the cloud holds.
QCoro::Task<std::optional<std::int64_t>> cloudCopyTime(CloudClient& client, QString boardId,
                                                       qsizetype maxBoardBytes) {
    const std::optional<QString> text = co_await client.downloadText(boardFileName(boardId));
    // An oversized board file is not parsed and counts as telling no time; the metadata is asked
    // instead. The limit is applied to units first and then to bytes, as in readCloudBoard.
    if (text && text->size() <= maxBoardBytes) {
        const QByteArray json = text->toUtf8();
        if (json.size() <= maxBoardBytes) {
            if (const std::optional<BoardSummary> summary = tryBoardSummaryFromJson(json)) {
                co_return summary->modifiedAt;
            }
        }
    }
    // Reached when the board file is missing, too large or unreadable.
    const std::optional<QString> meta = co_await client.downloadText(boardId + kMetaSuffix);
    std::optional<std::int64_t> time;
    if (meta) {
        try {
            time = metadataTime(*meta);
        } catch (const CloudError&) {
            // Unreadable metadata tells nothing about the copy: it is replaced.
        }
    }
    co_return time;
}

// What a look at the board's cloud copy tells against this device's own copies.
enum class CloudCopy {
    // No cloud copy, or none that tells its time: nothing there to lose.
    absent,
    // The copy this device last transferred or sent.
    own,
    // Written elsewhere since.
    changed,
};

// The fields are independent: a copy recognised by its version is `own` with no time, and a
// version may be set while the state is `absent`, for instance when neither file tells a time.
struct CloudCopyCheck {
    CloudCopy state = CloudCopy::absent;
    // The board file's version, when the provider tells it.
    std::optional<QString> version;
    // The copy's time, when its content was read.
    std::optional<std::int64_t> time;
};

// The board file's version decides when it is the one recorded; only otherwise is the copy's
// content read, so that a sync of an unchanged cloud copy costs one metadata request.
QCoro::Task<CloudCopyCheck> checkCloudCopy(CloudClient& client, QString boardId,
                                           std::optional<QString> recordedVersion,
                                           QList<std::int64_t> ownTimes, qsizetype maxBoardBytes) {
    CloudCopyCheck check;
    // Asked before any content is read. If another device writes in between, the version held here
    // is the older one, and a later check will see a difference and read the content again.
    check.version = co_await client.fileVersion(boardFileName(boardId));
    // The first test is needed because two empty optionals compare equal: a provider that gives no
    // version, with none recorded, would otherwise look unchanged.
    if (check.version && check.version == recordedVersion) {
        check.state = CloudCopy::own;
        co_return check;
    }
    // A metadata time none of this device's own is a copy written elsewhere: the board
    // file went up before it. One that is this device's own may lag behind the board file.
    if (const std::optional<QString> meta = co_await client.downloadText(boardId + kMetaSuffix)) {
        std::optional<std::int64_t> metaTime;
        try {
            metaTime = metadataTime(*meta);
        } catch (const CloudError&) {
            // Unreadable: the board file tells.
        }
        // With own times 100 and 200, a metadata time of 300 settles it as changed without
        // fetching the board file. A time of 200 does not settle it: the board file may already
        // say 300.
        if (metaTime && !ownTimes.contains(*metaTime)) {
            check.state = CloudCopy::changed;
            check.time = metaTime;
            co_return check;
        }
    }
    check.time = co_await cloudCopyTime(client, boardId, maxBoardBytes);
    // No time leaves the state at `absent`, which callers take as permission to upload over
    // whatever is there.
    if (check.time) {
        check.state = ownTimes.contains(*check.time) ? CloudCopy::own : CloudCopy::changed;
    }
    co_return check;
}

// Edits the board's entry of an index-like file in place, the file's order kept; nothing
// when the board has no entry.
void editIndexEntry(
    JsonSettingsFile& file, const QString& boardId,
    const std::function<void(rapidjson::Value&, rapidjson::Document::AllocatorType&)>& edit) {
    // The read, the edit and the write happen without suspension, so another coroutine cannot
    // change the file in between and have its change lost.
    rapidjson::Document index = readOrderedObject(file);
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    const auto it = index.FindMember(name);
    // An entry that is not an object counts as missing, since the edits set members on it.
    if (it == index.MemberEnd() || !it->value.IsObject()) {
        return;
    }
    edit(it->value, index.GetAllocator());
    file.writeBytes(compactJson(index));
}

// The key is stored by reference, so it must be a literal or outlive the document. The value is
// taken by value because RapidJSON moves it into place.
void setMember(rapidjson::Value& object, const char* key, rapidjson::Value value,
               rapidjson::Document::AllocatorType& allocator) {
    if (const auto it = object.FindMember(key); it != object.MemberEnd()) {
        it->value = value;
    } else {
        object.AddMember(rapidjson::StringRef(key), value, allocator);
    }
}

QString shownTitle(const QString& title) {
    return title.trimmed().isEmpty() ? translate(u"بدون عنوان") : title;
}

// Used both when a conflict is found during an upload and when an earlier one is still unresolved,
// so the user reads the same reason each time.
CloudError changedElsewhereError(const QString& title) {
    return CloudError(trArgs(u"تغيّرت نسخة السبورة «{0}» في السحابة على جهاز آخر، فلم تُرفع تغييراتك",
                             shownTitle(title)));
}

}  // namespace

// Both notices can hold at once and then take two lines, the conflict first. With neither the text
// is empty, so the two fields are tested before a notice is made.
QString boardCloudNoticeText(const BoardLibraryEntry& entry) {
    static constexpr CountedText picturesStay{u"صورة واحدة من هذه السبورة تبقى على هذا الجهاز فقط",
                                              u"صورتان من هذه السبورة تبقيان على هذا الجهاز فقط",
                                              u"{0} صور من هذه السبورة تبقى على هذا الجهاز فقط",
                                              u"{0} صورة من هذه السبورة تبقى على هذا الجهاز فقط"};
    QStringList parts;
    if (entry.cloudConflict) {
        parts << (entry.conflictCopyTitle.isEmpty()
                      ? translate(u"تغيّرت نسخة السحابة على جهاز آخر ولم تُستبدل")
                      : trArgs(u"تغيّرت نسخة السحابة على جهاز آخر، فحُفظت بجانبها باسم «{0}»",
                               entry.conflictCopyTitle));
    }
    if (entry.picturesOnDevice > 0) {
        parts << trCount(picturesStay, entry.picturesOnDevice);
    }
    return parts.join(QStringLiteral("\n"));
}

// Ids come out in the listing's order, each once, and cloud-only boards keep that order until the
// library is sorted.
QStringList boardIdsInListing(const QStringList& names) {
    QStringList ids;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (!name.endsWith(boardFileSuffix)) {
            continue;
        }
        const QString id = name.chopped(boardFileSuffix.size());
        // Names from the cloud reach file names and requests only when safe.
        if (isSafeName(id) && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    return ids;
}

CloudSyncService::CloudSyncService(CloudService& cloud, LocalLibrary& local,
                                   std::function<QString()> dataDir)
    : cloud_(cloud),
      local_(local),
      boards_(local.boards()),
      assets_(local.assets()),
      cloudIndex_(QString::fromUtf16(productFolderName), QStringLiteral("cloud_index.json"),
                  dataDir),
      cloudListing_(QString::fromUtf16(productFolderName), QStringLiteral("cloud_listing.json"),
                    dataDir),
      sentCopies_(QString::fromUtf16(productFolderName), QStringLiteral("cloud_sent.json"),
                  dataDir),
      life_(cloud.lifeWatch()),
      localLife_(local.lifeWatch()) {
    // The cloud service may outlive this one.
    cloud_.onAccountChanged = [this, alive = lives()](const QString& providerId) {
        if (alive) {
            // The callback stays in the cloud service after this object is gone, when `this` would
            // dangle; the Lives token it captured is what stops it.
            forgetUploadedAssets(providerId);
        }
    };
}

CloudSyncService::~CloudSyncService() {
    // Suspended coroutines and the account callback learn from this that they must no longer touch
    // the service.
    life_.end();
}

namespace {

// The active provider's client, held for a whole transfer: the map may change meanwhile.
std::shared_ptr<CloudClient> activeClientOf(const CloudService& cloud) {
    // Gives null both when no provider is active and when the active id has no client. The shared
    // pointer keeps the client alive even if the map drops it during a transfer.
    const std::optional<QString>& id = cloud.activeProvider.value();
    return id ? cloud.clients.value(*id) : nullptr;
}

// Callers run this before they set the syncing status and enter their try block, so a missing
// sign-in reaches their caller without passing through handleSyncError.
std::shared_ptr<CloudClient> requireActiveClient(const CloudService& cloud) {
    std::shared_ptr<CloudClient> client = activeClientOf(cloud);
    if (!client) {
        throw CloudError(signInAsk(cloud, kSignInFirst));
    }
    return client;
}

// A transfer that ended well: no error shown, status synced; a transfer of a board also
// sets the time of the last sync.
void reportTransferDone(CloudService& cloud, bool boardMoved, const QString& boardId) {
    // A deletion passes false and so leaves the last-sync time as it was.
    if (boardMoved) {
        cloud.setLastSyncedNow();
    }
    cloud.clearLastError(boardId);
    cloud.status.setValue(SyncStatus::synced);
}

}  // namespace

// Sends assets first, then the board file, then its metadata, and writes the index last. Another
// device that finds the new board file can thus already find its pictures, and the index does not
// claim a transfer that failed halfway. With keepChangedCloudCopy the cloud copy is compared first
// and a foreign one is left in place.
QCoro::Task<> CloudSyncService::uploadBoardToCloud(QString boardId, UploadGuard guard) {
    const std::shared_ptr<CloudClient> client = requireActiveClient(cloud_);
    const Lives alive = lives();
    std::optional<BoardDocument> board;
    // An unsafe id is not looked up at all and ends as a missing board, so it cannot reach a file
    // name or a request.
    if (isSafeName(boardId)) {
        board = co_await boards_.loadBoard(boardId);
        if (!alive) {
            co_return;
        }
    }
    if (!board) {
        throw BoardMissingError(translate(u"السبورة غير موجودة على الجهاز"));
    }
    // Sent as this version writes it, the cloud copy would lose what a newer one wrote.
    refuseNewerVersion(*board);
    // Set after the board was found and accepted: the failures above leave the status alone, and
    // those below pass through handleSyncError.
    cloud_.status.setValue(SyncStatus::syncing);
    try {
        const QString provider = client->id();
        // Other guard values skip this whole comparison and replace the cloud copy unseen; that is
        // how a kept conflict can be settled in favour of this device.
        if (guard == UploadGuard::keepChangedCloudCopy) {
            // Both copies are kept already: only the user chooses which one the cloud holds.
            if (keptConflict(boardId, provider)) {
                throw changedElsewhereError(board->title);
            }
            const CloudCopyCheck check = co_await checkCloudCopy(
                *client, boardId, indexedVersion(boardId, provider),
                ownCopyTimes(boardId, provider, board->modifiedAt), maxBoardJsonBytes_);
            if (!alive) {
                co_return;
            }
            // The cloud's content is saved beside the local board before the error is thrown. The
            // conflict recorded on the way makes the next guarded upload stop at keptConflict,
            // without a request.
            if (check.state == CloudCopy::changed) {
                co_await keepBothCopies(client, *board, check.version);
                if (!alive) {
                    co_return;
                }
                throw changedElsewhereError(board->title);
            }
        }
        int keptHere = 0;
        for (const QString& name : collectBoardAssetNames(*board)) {
            const AssetUpload sent = co_await assets_.uploadAssetIfUnsynced(*client, name);
            if (!alive) {
                co_return;
            }
            // Assets that stay on the device do not fail the upload. Their number goes into the
            // index entry, from which the board's notice is made.
            keptHere += sent == AssetUpload::keptOnDevice;
        }
        // From here the cloud may hold this copy, whatever the answers say.
        rememberSentCopy(sentCopies_, boardId, provider, board->modifiedAt);
        // The version comes from the upload's own answer, so it belongs to the copy just sent and
        // not to one that another device may write a moment later.
        const std::optional<QString> version = co_await client->uploadTextForVersion(
            boardFileName(boardId), QString::fromUtf8(boardToJson(*board)));
        if (!alive) {
            co_return;
        }
        // Until the metadata is up, other devices' listings and syncs see the old time.
        const QString metadata = QString::fromUtf8(metadataJson(*board));
        // A flag carries the failure out of the handler because C++ does not allow co_await inside
        // a catch block.
        bool metadataSent = false;
        try {
            co_await client->uploadText(boardId + kMetaSuffix, metadata);
            metadataSent = true;
        } catch (...) {
            // Sent once more below; that failure is the one reported.
        }
        // If this second attempt fails too, the index keeps the old transfer. The time remembered
        // above still marks the new board file as this device's own.
        if (!metadataSent && alive) {
            co_await client->uploadText(boardId + kMetaSuffix, metadata);
        }
        if (!alive) {
            co_return;
        }
        // Replaces the whole entry, so an earlier conflict ends here too. It has to come before
        // refreshNotice, which reads the entry back from the file.
        recordSyncMeta(boardId, provider, board->modifiedAt, version, keptHere);
        refreshNotice(boardId, board->title);
        reportTransferDone(cloud_, true, boardId);
    } catch (...) {
        if (!alive) {
            co_return;  // nobody is left to tell
        }
        cloud_.handleSyncError(std::current_exception(), boardId);
        throw;
    }
}

// Weighs the cloud copy's state against changes on this device. An absent copy is uploaded to, an
// own copy is replaced only by local changes, and a changed copy is downloaded unless the local
// board changed too, in which case both are kept. A missing or blank local board takes whatever
// cloud copy exists. A failed comparison returns `none`, while a failed transfer throws.
QCoro::Task<BoardSyncResult> CloudSyncService::syncBoardWithCloud(QString boardId) {
    const std::shared_ptr<CloudClient> client = activeClientOf(cloud_);
    if (!client || !isSafeName(boardId)) {
        co_return BoardSyncResult::none;
    }
    const Lives alive = lives();
    const QString provider = client->id();
    const std::optional<BoardDocument> local = co_await boards_.loadBoard(boardId);
    if (!alive) {
        co_return BoardSyncResult::none;
    }
    // A blank board counts as nothing to lose: it is not uploaded, and a cloud copy may replace
    // it.
    const bool blank = local && isBoardDocumentEmpty(*local);
    // A difference in either direction counts as a local change, so a clock that was set back
    // hides nothing. With a recorded time of 100, a board at 100 is unchanged, and boards at 150
    // or 90 are changed.
    const std::optional<std::int64_t> synced = indexedModifiedAt(boardId, provider);
    // Without a record of this device's last transfer, its copy may hold anything.
    const bool localChanged = local && !blank && (!synced || *synced != local->modifiedAt);
    // Named first: GCC destroys a conditional's temporaries inside co_await twice.
    const std::optional<std::int64_t> localTime =
        local && !blank ? std::optional(local->modifiedAt) : std::nullopt;
    QList<std::int64_t> own = ownCopyTimes(boardId, provider, localTime);
    CloudCopyCheck check;
    try {
        check = co_await checkCloudCopy(*client, boardId, indexedVersion(boardId, provider),
                                        std::move(own), maxBoardJsonBytes_);
    } catch (...) {
        // The comparison's failure is reported but not rethrown: no transfer has begun, and the
        // result simply says that nothing moved.
        if (alive) {
            cloud_.handleSyncError(std::current_exception(), boardId);
        }
        co_return BoardSyncResult::none;
    }
    if (!alive) {
        co_return BoardSyncResult::none;
    }
    if (check.state == CloudCopy::absent) {
        if (local && !blank) {
            // The guarded upload loads the board and checks the cloud copy again, so a copy
            // another device wrote since the check above is still noticed.
            co_await uploadBoardToCloud(boardId, UploadGuard::keepChangedCloudCopy);
            co_return BoardSyncResult::uploaded;
        }
        co_return BoardSyncResult::none;
    }
    if (!local || blank) {
        co_await downloadBoardFromCloud(boardId);
        co_return BoardSyncResult::downloaded;
    }
    if (check.state == CloudCopy::own) {
        // Testing `synced` first keeps two empty times from counting as equal. When the version
        // already matched, `check.time` is empty and this step is skipped.
        if (check.version && synced && check.time == synced &&
            check.version != indexedVersion(boardId, provider)) {
            // The copy this device last transferred, read once: its version spares reading
            // it again.
            editIndexEntry(cloudIndex_, boardId, [&](rapidjson::Value& entry, auto& allocator) {
                // Only this member changes; the recorded time and a kept conflict stay in the
                // entry.
                setMember(entry, "cloudVersion", jsonText(*check.version, allocator), allocator);
            });
        }
        if (check.time == local->modifiedAt) {
            // Happens when the index has no usable time for this provider although both sides hold
            // the same copy. Once recorded, the version, if there is one, lets later syncs stop
            // without reading content.
            if (!synced) {
                // The same copy on both sides: from now on this is its last transfer.
                recordSyncMeta(boardId, provider, local->modifiedAt, check.version);
            }
            co_return BoardSyncResult::none;
        }
        // For example, the last transfer and the cloud copy are both at 100 and the local board is
        // at 150: the cloud holds nothing newer, so the upload loses nothing.
        if (localChanged) {
            co_await uploadBoardToCloud(boardId, UploadGuard::keepChangedCloudCopy);
            co_return BoardSyncResult::uploaded;
        }
        co_return BoardSyncResult::none;
    }
    // From here the cloud copy is a foreign one. With a last transfer at 100 and a cloud copy at
    // 200, a local board still at 100 is replaced, and one at 150 goes on to be kept beside the
    // cloud's.
    if (!localChanged) {
        co_await downloadBoardFromCloud(boardId);
        co_return BoardSyncResult::downloaded;
    }
    if (keptConflict(boardId, provider)) {
        co_return BoardSyncResult::none;  // both are here already: the user chooses
    }
    // Set only on this path, because uploadBoardToCloud and downloadBoardFromCloud report their
    // own status.
    cloud_.status.setValue(SyncStatus::syncing);
    try {
        co_await keepBothCopies(client, *local, check.version);
        if (!alive) {
            co_return BoardSyncResult::none;
        }
        cloud_.status.setValue(SyncStatus::synced);
    } catch (...) {
        if (alive) {
            cloud_.handleSyncError(std::current_exception(), boardId);
        }
        throw;
    }
    co_return BoardSyncResult::keptBoth;
}

// Compares without transferring and without touching the status; a failed request goes straight to
// the caller. A conflict that is already recorded answers at once, with no request.
QCoro::Task<bool> CloudSyncService::cloudCopyChangedElsewhere(QString boardId) {
    const std::shared_ptr<CloudClient> client = requireActiveClient(cloud_);
    const QString provider = client->id();
    if (keptConflict(boardId, provider)) {
        co_return true;
    }
    if (!isSafeName(boardId)) {
        co_return false;
    }
    const Lives alive = lives();
    const std::optional<BoardDocument> local = co_await boards_.loadBoard(boardId);
    if (!alive) {
        co_return false;
    }
    const std::optional<std::int64_t> localTime =
        local ? std::optional(local->modifiedAt) : std::nullopt;
    const CloudCopyCheck check =
        co_await checkCloudCopy(*client, boardId, indexedVersion(boardId, provider),
                                ownCopyTimes(boardId, provider, localTime), maxBoardJsonBytes_);
    // An absent copy answers false as well. After this await only local values are used, so the
    // Lives token need not be tested again.
    co_return check.state == CloudCopy::changed;
}

// The board and the client are taken by value so that the coroutine owns them across its awaits.
// Assets count as the same when their names match, so one already on the device is not fetched
// again.
QCoro::Task<> CloudSyncService::downloadMissingAssets(std::shared_ptr<CloudClient> client,
                                                      BoardDocument board) {
    const Lives alive = lives();
    const QString provider = client->id();
    for (const QString& name : collectBoardAssetNames(board)) {
        const std::optional<QByteArray> present = co_await assets_.readAsset(name);
        if (!alive) {
            co_return;
        }
        if (present) {
            continue;
        }
        const std::optional<QString> assetText =
            co_await client->downloadText(cloudAssetFileName(name));
        if (!alive) {
            co_return;
        }
        if (!assetText) {
            continue;  // the board shows no picture for it
        }
        // An asset text that cannot be decoded is passed over without a marker, and the board is
        // still stored.
        if (std::optional<QByteArray> bytes = decodeAssetText(*assetText, maxAssetTextChars_)) {
            co_await assets_.writeAsset(name, std::move(*bytes));
            if (!alive) {
                co_return;
            }
            // Marked only after the bytes are written. The marker says that this provider already
            // holds the asset, which spares sending it back on the next upload.
            assets_.markAssetSynced(name, provider);
        }
    }
}

// The order matters: a failed asset download throws before saveBoard, so an existing board is not
// replaced by one whose pictures were not fetched, and the thumbnail needs the assets to be stored
// already.
QCoro::Task<> CloudSyncService::storeDownloadedBoard(std::shared_ptr<CloudClient> client,
                                                     BoardDocument board) {
    const Lives alive = lives();
    co_await downloadMissingAssets(client, board);
    if (!alive) {
        co_return;
    }
    co_await boards_.saveBoard(board);
    if (!alive) {
        co_return;
    }
    std::optional<QByteArray> thumbnail = co_await buildDownloadedThumbnail(board);
    if (!alive) {
        co_return;
    }
    co_await boards_.writeThumbnail(board.id, std::move(thumbnail));
}

// Leaves the local board and the cloud file as they are, and stores the cloud's content as a
// further board under a new id. The conflict noted in the index then holds back automatic uploads
// until a full transfer replaces the entry.
QCoro::Task<> CloudSyncService::keepBothCopies(std::shared_ptr<CloudClient> client,
                                               BoardDocument local,
                                               std::optional<QString> cloudVersion) {
    const Lives alive = lives();
    const QString provider = client->id();
    const std::optional<QString> text = co_await client->downloadText(boardFileName(local.id));
    if (!alive || !text) {
        co_return;  // gone meanwhile: nothing to keep
    }
    const BoardDocument cloudCopy = readCloudBoard(*text, maxBoardJsonBytes_);
    // Takes the cloud copy's title, or the local one when that is blank, or the untitled
    // placeholder when both are.
    const QString copyTitle =
        trArgs(u"{0} (من جهاز آخر)",
               shownTitle(cloudCopy.title.trimmed().isEmpty() ? local.title : cloudCopy.title));
    // The new id keeps the save below from writing over the local board, which has the id the
    // cloud copy came with.
    const BoardDocument copy =
        copyBoardDocumentWith(cloudCopy, {.id = newBoardId(), .title = copyTitle});
    // Saved before the conflict is recorded, so the index does not point to a copy that is not
    // there. If saving fails, no conflict is noted and a later sync can try again.
    co_await storeDownloadedBoard(client, copy);
    if (!alive) {
        co_return;
    }
    // editIndexEntry does nothing without an entry, so a bare one is made first. It has no
    // "boardModifiedAt", so the local board still counts as changed since no known transfer.
    if (!indexedModifiedAt(local.id, provider) && !keptConflict(local.id, provider)) {
        // No transfer recorded here yet: the entry holds the conflict alone.
        rapidjson::Document index = readOrderedObject(cloudIndex_);
        auto& allocator = index.GetAllocator();
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("provider", jsonText(provider, allocator), allocator);
        const QByteArray key = local.id.toUtf8();
        const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
        if (const auto it = index.FindMember(name); it != index.MemberEnd()) {
            it->value = entry;
        } else {
            index.AddMember(jsonText(local.id, allocator), entry, allocator);
        }
        cloudIndex_.writeBytes(compactJson(index));
    }
    // The recorded time and version of the last transfer stay untouched. The foreign version goes
    // inside the conflict, because at the top level it would make the next check take that copy
    // for this device's own.
    editIndexEntry(cloudIndex_, local.id, [&](rapidjson::Value& entry, auto& allocator) {
        rapidjson::Value conflict(rapidjson::kObjectType);
        conflict.AddMember("copyId", jsonText(copy.id, allocator), allocator);
        conflict.AddMember("copyTitle", jsonText(copyTitle, allocator), allocator);
        if (cloudVersion) {
            conflict.AddMember("cloudVersion", jsonText(*cloudVersion, allocator), allocator);
        }
        // RapidJSON values cannot be copied implicitly, hence the move.
        setMember(entry, "conflict", std::move(conflict), allocator);
    });
    refreshNotice(local.id, local.title);
    cloud_.announcement.setValue(trArgs(
        u"تغيّرت السبورة «{0}» على هذا الجهاز وعلى جهاز آخر، فحُفظت نسخة السحابة بجانبها باسم «{1}»",
        shownTitle(local.title), copyTitle));
}

// Replaces the local board without comparing the two. The comparison is the caller's part:
// syncBoardWithCloud comes here only when the local board is missing, blank or unchanged since its
// last transfer.
QCoro::Task<> CloudSyncService::downloadBoardFromCloud(QString boardId) {
    const std::shared_ptr<CloudClient> client = requireActiveClient(cloud_);
    const Lives alive = lives();
    cloud_.status.setValue(SyncStatus::syncing);
    try {
        const QString provider = client->id();
        const QString notFound = translate(u"لم يتم العثور على السبورة في السحابة");
        if (!isSafeName(boardId)) {
            throw BoardMissingError(notFound);
        }
        // Read before the content: a copy written in between shows as changed next time,
        // never the other way round.
        const std::optional<QString> version = co_await client->fileVersion(boardFileName(boardId));
        if (!alive) {
            co_return;
        }
        const std::optional<QString> text = co_await client->downloadText(boardFileName(boardId));
        if (!alive) {
            co_return;
        }
        if (!text) {
            throw BoardMissingError(notFound);
        }
        // The requested id overrides the one inside the file; otherwise a file whose content names
        // another board would be saved over that board.
        const BoardDocument board =
            copyBoardDocumentWith(readCloudBoard(*text, maxBoardJsonBytes_), {.id = boardId});
        co_await storeDownloadedBoard(client, board);
        if (!alive) {
            co_return;
        }
        // Records the time the saved board carries, so the next sync finds it unchanged. Replacing
        // the entry also ends a kept conflict.
        recordSyncMeta(boardId, provider, board.modifiedAt, version);
        refreshNotice(boardId, board.title);
        reportTransferDone(cloud_, true, boardId);
    } catch (...) {
        if (!alive) {
            co_return;  // nobody is left to tell
        }
        cloud_.handleSyncError(std::current_exception(), boardId);
        throw;
    }
}

// Draws from `board.elements` and `board.strokes` alone, unlike collectBoardAssetNames, which goes
// through all pages. Pictures are decoded at thumbnail width to keep full-size images out of
// memory.
QCoro::Task<std::optional<QByteArray>> CloudSyncService::buildDownloadedThumbnail(
    BoardDocument board) {
    const Lives alive = lives();
    QHash<QString, QImage> decoded;
    QSet<QString> tried;
    for (const ElementPtr& element : std::as_const(board.elements)) {
        // Tested at the head of the loop, this covers the awaits of the previous round before
        // `assets_` is used again. After the last round only local data is needed.
        if (!alive) {
            co_return std::nullopt;
        }
        if (element->kind() != ElementKind::image) {
            continue;
        }
        const QString name = static_cast<const ImageElement&>(*element).assetName;
        if (tried.contains(name)) {
            continue;
        }
        // Entered before the read, so a missing or undecodable picture used by several elements is
        // tried once and not once per element.
        tried.insert(name);
        if (std::optional<QByteArray> bytes = co_await assets_.readAsset(name)) {
            try {
                decoded.insert(name,
                               co_await decodeImageWidth(std::move(*bytes), thumbnailPictureWidth));
            } catch (const ImageDecodeError&) {
                // Left out of the thumbnail.
            }
        }
    }
    co_return renderThumbnail(board.elements, decoded, board.paper, board.strokes);
}

// Removes the cloud files and their records and leaves the local board alone. Assets go before the
// board file: as long as that file exists, a run that was cut off can be repeated and still find
// the asset names in it.
QCoro::Task<> CloudSyncService::deleteBoardFromCloud(QString boardId) {
    const std::shared_ptr<CloudClient> client = requireActiveClient(cloud_);
    const Lives alive = lives();
    cloud_.status.setValue(SyncStatus::syncing);
    try {
        const QString provider = client->id();
        QSet<QString> usedElsewhere;
        const QList<BoardDocument> locals = co_await boards_.listBoards();
        if (!alive) {
            co_return;
        }
        for (const BoardDocument& other : locals) {
            // The board's own names are left out, or each of its pictures would count as still in
            // use and none would be deleted.
            if (other.id != boardId) {
                const QStringList names = collectBoardAssetNames(other);
                usedElsewhere.unite(QSet<QString>(names.begin(), names.end()));
            }
        }
        // A picture may be shared with a board that is only in the cloud, or whose copy on
        // another device differs: unless every other cloud copy could be read, no asset
        // file is deleted.
        bool othersKnown = true;
        // An unknown use of a picture may be the only one left, so a failure here gives up
        // deleting assets but not deleting the board. Unused asset files may then stay in the
        // cloud.
        try {
            const QStringList names = co_await client->listNames();
            for (const QString& name : names) {
                if (!name.endsWith(boardFileSuffix)) {
                    continue;
                }
                const QString id = name.chopped(boardFileSuffix.size());
                if (id == boardId) {
                    continue;
                }
                if (!isSafeName(id)) {
                    // This file is not requested, so its pictures stay unknown. That alone rules
                    // out deleting assets, and reading further boards would be wasted.
                    othersKnown = false;
                    break;
                }
                const std::optional<QString> text = co_await client->downloadText(name);
                if (!text) {
                    continue;
                }
                const QStringList used =
                    collectBoardAssetNames(readCloudBoard(*text, maxBoardJsonBytes_));
                usedElsewhere.unite(QSet<QString>(used.begin(), used.end()));
            }
        } catch (...) {
            othersKnown = false;
        }
        QStringList candidates;
        if (isSafeName(boardId)) {
            const std::optional<BoardDocument> local = co_await boards_.loadBoard(boardId);
            if (!alive) {
                co_return;
            }
            if (local) {
                // The local copy and the cloud copy can list different pictures, so the names of
                // both are joined, the local ones first.
                candidates = collectBoardAssetNames(*local);
            }
            const std::optional<QString> text =
                co_await client->downloadText(boardFileName(boardId));
            if (!alive) {
                co_return;
            }
            if (text) {
                try {
                    for (const QString& name :
                         collectBoardAssetNames(readCloudBoard(*text, maxBoardJsonBytes_))) {
                        if (!candidates.contains(name)) {
                            candidates << name;
                        }
                    }
                } catch (const std::exception&) {
                    // An unreadable cloud copy adds no names.
                }
            }
        }
        if (othersKnown) {
            for (const QString& name : std::as_const(candidates)) {
                if (usedElsewhere.contains(name)) {
                    continue;
                }
                co_await client->deleteFile(cloudAssetFileName(name));
                if (!alive) {
                    co_return;
                }
                // Dropped after the file is gone, so the asset is sent again when another board
                // needs it. If the deletion throws, the marker stays and still matches the cloud.
                assets_.deleteSyncedMarker(name, provider);
            }
        }
        co_await client->deleteFile(boardFileName(boardId));
        // The metadata goes last: boards are recognised by their board files, so a run cut off
        // between the two leaves a stray metadata file and not a board that cannot be opened.
        co_await client->deleteFile(boardId + kMetaSuffix);
        if (!alive) {
            co_return;
        }
        dropIndexEntry(boardId);
        // Without this the board would come back from the cache as a cloud board on the next load
        // that gets no fresh listing.
        dropListingEntry(boardId);
        reportTransferDone(cloud_, false, boardId);
    } catch (...) {
        if (!alive) {
            co_return;  // nobody is left to tell
        }
        cloud_.handleSyncError(std::current_exception(), boardId);
        throw;
    }
}

// None for a board not yet transferred, an entry of another provider, an unreadable time, or an
// entry that holds a conflict alone. Callers treat these alike: the last transfer is unknown.
std::optional<std::int64_t> CloudSyncService::indexedModifiedAt(const QString& boardId,
                                                                const QString& providerId) const {
    const std::optional<QJsonObject> entry = providerEntry(cloudIndex_.read(), boardId, providerId);
    if (!entry) {
        return std::nullopt;
    }
    const QJsonValue at = entry->value(QStringLiteral("boardModifiedAt"));
    return at.isString() ? parseIsoTime(at.toString()) : std::nullopt;
}

// Times that cannot be read are skipped, which at worst makes an own copy look foreign and so be
// kept rather than overwritten.
QList<std::int64_t> CloudSyncService::sentModifiedTimes(const QString& boardId,
                                                        const QString& providerId) const {
    QList<std::int64_t> times;
    const rapidjson::Document sent = readOrderedObject(sentCopies_);
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    if (const auto it = sent.FindMember(name); it != sent.MemberEnd()) {
        for (const QString& text : sentTimeTexts(it->value, providerId)) {
            if (const std::optional<std::int64_t> time = parseIsoTime(text)) {
                times << *time;
            }
        }
    }
    return times;
}

// Builds a new entry instead of editing the old one, so a conflict, picture count or version from
// before does not survive a completed transfer. Called only after the transfer has succeeded.
void CloudSyncService::recordSyncMeta(const QString& boardId, const QString& providerId,
                                      std::int64_t modifiedAt, std::optional<QString> cloudVersion,
                                      int picturesOnDevice) {
    rapidjson::Document index = readOrderedObject(cloudIndex_);
    auto& allocator = index.GetAllocator();
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("provider", jsonText(providerId, allocator), allocator);
    entry.AddMember("boardModifiedAt", jsonText(formatIsoUtc(modifiedAt), allocator), allocator);
    // Without a version the member is left out, and the next check has to compare the copy by its
    // times.
    if (cloudVersion) {
        entry.AddMember("cloudVersion", jsonText(*cloudVersion, allocator), allocator);
    }
    if (picturesOnDevice > 0) {
        entry.AddMember("picturesOnDevice", picturesOnDevice, allocator);
    }
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    if (const auto it = index.FindMember(name); it != index.MemberEnd()) {
        it->value = entry;
    } else {
        index.AddMember(jsonText(boardId, allocator), entry, allocator);
    }
    cloudIndex_.writeBytes(compactJson(index));
    // The index now tells the time, so the sent list is no longer needed. It is cleared second:
    // stopping between the two writes leaves a few times too many, not too few.
    forgetSentCopies(sentCopies_, boardId);
}

// None also when the last transfer gave no version; checkCloudCopy then falls back on reading
// content.
std::optional<QString> CloudSyncService::indexedVersion(const QString& boardId,
                                                        const QString& providerId) const {
    const std::optional<QJsonObject> entry = providerEntry(cloudIndex_.read(), boardId, providerId);
    if (!entry) {
        return std::nullopt;
    }
    return textField(*entry, QStringLiteral("cloudVersion"));
}

// Returns the id and the title of the stored copy. A damaged field comes back empty, but the
// conflict still counts, since the object's presence is what holds back uploads.
std::optional<std::pair<QString, QString>> CloudSyncService::keptConflict(
    const QString& boardId, const QString& providerId) const {
    const std::optional<QJsonObject> entry = providerEntry(cloudIndex_.read(), boardId, providerId);
    if (!entry) {
        return std::nullopt;
    }
    const QJsonValue conflict = entry->value(QStringLiteral("conflict"));
    if (!conflict.isObject()) {
        return std::nullopt;
    }
    return std::pair(
        textField(conflict.toObject(), QStringLiteral("copyId")).value_or(QString()),
        textField(conflict.toObject(), QStringLiteral("copyTitle")).value_or(QString()));
}

// Gathers the times at which a cloud copy may be this device's own. With 100 in the index, 150
// sent but unconfirmed and the local board at 200, a cloud copy at 150 is its own and one at 170
// is foreign. Duplicates do no harm, as the list is only searched.
QList<std::int64_t> CloudSyncService::ownCopyTimes(const QString& boardId,
                                                   const QString& providerId,
                                                   std::optional<std::int64_t> localTime) const {
    QList<std::int64_t> own = sentModifiedTimes(boardId, providerId);
    if (localTime) {
        own << *localTime;
    }
    if (const std::optional<std::int64_t> indexed = indexedModifiedAt(boardId, providerId)) {
        own << *indexed;
    }
    return own;
}

namespace {

// What the board's index entry says of it for the card and the chip.
void readNoticeFields(const QJsonObject& index, const QString& boardId, const QString& provider,
                      BoardLibraryEntry& entry) {
    // An entry made with another provider leaves the fields at their defaults, so notices concern
    // the active account alone.
    const std::optional<QJsonObject> indexed = providerEntry(index, boardId, provider);
    if (!indexed) {
        return;
    }
    const QJsonObject& fields = *indexed;
    if (const QJsonValue conflict = fields.value(QStringLiteral("conflict")); conflict.isObject()) {
        entry.cloudConflict = true;
        entry.conflictCopyTitle =
            textField(conflict.toObject(), QStringLiteral("copyTitle")).value_or(QString());
    }
    const QJsonValue pictures = fields.value(QStringLiteral("picturesOnDevice"));
    // The bounds are tested before the cast to int: 3 gives 3 pictures, while 0.5 and 1000000 are
    // ignored.
    if (pictures.isDouble() && pictures.toDouble() >= 1 && pictures.toDouble() < 1e6) {
        entry.picturesOnDevice = int(pictures.toDouble());
    }
}

CloudBoardNotice noticeOf(const BoardLibraryEntry& entry) {
    return {entry.id, trArgs(u"«{0}»: {1}", entry.title, boardCloudNoticeText(entry))};
}

}  // namespace

// Updates one board's notice between library loads. It reads the index from its file, so the
// caller has to write the entry first. Without an active client no notice applies and an existing
// one is removed.
void CloudSyncService::refreshNotice(const QString& boardId, const QString& title) {
    QList<CloudBoardNotice> notices = cloud_.boardNotices.value();
    BoardLibraryEntry entry;
    entry.id = boardId;
    entry.title = shownTitle(title);
    if (const std::shared_ptr<CloudClient> client = activeClientOf(cloud_)) {
        readNoticeFields(cloudIndex_.read(), boardId, client->id(), entry);
    }
    const bool shown = entry.cloudConflict || entry.picturesOnDevice > 0;
    const auto it = std::find_if(notices.begin(), notices.end(),
                                 [&](const CloudBoardNotice& n) { return n.boardId == boardId; });
    // An existing notice is replaced where it stands, so the order does not jump. A new one goes
    // to the end until the next load publishes the notices in library order.
    if (it != notices.end()) {
        if (shown) {
            *it = noticeOf(entry);
        } else {
            notices.erase(it);
        }
    } else if (shown) {
        notices.append(noticeOf(entry));
    }
    cloud_.boardNotices.setValue(std::move(notices));
}

// Rebuilds the whole list and so also clears notices of boards that have left the library. The
// order is that of `library`, which must therefore be sorted already.
void CloudSyncService::publishNotices(const QList<BoardLibraryEntry>& library) {
    QList<CloudBoardNotice> notices;
    for (const BoardLibraryEntry& entry : library) {
        if (entry.onDevice && (entry.cloudConflict || entry.picturesOnDevice > 0)) {
            notices.append(noticeOf(entry));
        }
    }
    cloud_.boardNotices.setValue(std::move(notices));
}

// The sent times go even when the board has no index entry, since an upload cut off before its
// first record leaves only those.
void CloudSyncService::dropIndexEntry(const QString& boardId) {
    rapidjson::Document index = readOrderedObject(cloudIndex_);
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    if (index.HasMember(name)) {
        index.EraseMember(name);
        cloudIndex_.writeBytes(compactJson(index));
    }
    forgetSentCopies(sentCopies_, boardId);
}

void CloudSyncService::dropListingEntry(const QString& boardId) {
    rapidjson::Document listing = readOrderedObject(cloudListing_);
    const auto entries = listing.FindMember("entries");
    if (entries == listing.MemberEnd() || !entries->value.IsObject()) {
        // Nothing is written here, so a missing or damaged cache file is left as it is.
        return;
    }
    const QByteArray key = boardId.toUtf8();
    const rapidjson::Value name(key.constData(), rapidjson::SizeType(key.size()));
    if (entries->value.HasMember(name)) {
        entries->value.EraseMember(name);
        cloudListing_.writeBytes(compactJson(listing));
    }
}

// The markers say what the previous account held, and the new one may hold none of it. Without
// them the next upload sends the assets again instead of skipping them.
void CloudSyncService::forgetUploadedAssets(const QString& providerId) {
    for (const QString& name : assets_.syncedAssetNames(providerId)) {
        assets_.deleteSyncedMarker(name, providerId);
    }
    assets_.forgetKeptAssets(providerId);
}

QCoro::Task<std::optional<QByteArray>> CloudSyncService::readBoardThumbnail(QString boardId) {
    co_return co_await local_.readThumbnail(boardId);
}

// Working state of one library load, owned by loadBoardLibrary and passed to its steps by
// reference. Each step reads what earlier ones filled in, so their order is fixed.
struct CloudSyncService::LibraryLoad {
    bool refreshRemote = true;
    QList<BoardSummary> locals;
    QSet<QString> localIds;
    // A snapshot taken at the start of the load; a transfer that finishes during the load does not
    // show in it.
    QJsonObject index;
    // Held for the whole load: the client may be replaced meanwhile.
    std::shared_ptr<CloudClient> client;
    // Set only together with `client`, so an active id without a client is treated like no
    // provider.
    std::optional<QString> provider;
    // Stays empty when the file was written for another provider.
    ListingCache cached;
    // Holds metadata of boards that are not on the device; for the others the local summary is
    // used.
    QHash<QString, ListingSummary> fetched;
    // The boards of a fresh remote listing; none without one.
    std::optional<QStringList> remoteIds;
    // The board files' versions that listing gave.
    QHash<QString, QString> listedVersions;
};

// Local boards come first, because the remote step fetches metadata only for boards missing from
// them, and the old cache is read before that step rewrites it. With `refreshRemote` false no
// listing is requested, and the index and the cache stand in for the cloud.
QCoro::Task<QList<BoardLibraryEntry>> CloudSyncService::loadBoardLibrary(bool refreshRemote) {
    // A load whose service or library went meanwhile gives nothing, for nobody to show.
    const Lives alive = lives();
    LibraryLoad load;
    load.refreshRemote = refreshRemote;
    co_await readLocalSummaries(load);
    if (!alive) {
        co_return {};
    }
    readIndexAndListingCache(load);
    co_await fetchRemoteListing(load);
    if (!alive) {
        co_return {};
    }
    QList<BoardLibraryEntry> library = co_await localEntries(load);
    if (!alive) {
        co_return {};
    }
    library.append(cloudOnlyEntries(load));
    // Sorted before the notices are published, so that both lists have the same order.
    sortNewestFirst(library);
    publishNotices(library);
    co_return library;
}

QCoro::Task<> CloudSyncService::readLocalSummaries(LibraryLoad& load) {
    try {
        load.locals = co_await local_.listSummaries();
    } catch (const StoreClosedError&) {
        co_return;  // the library went meanwhile, and the load ends with it
    }
    for (const BoardSummary& board : std::as_const(load.locals)) {
        load.localIds.insert(board.id);
    }
}

void CloudSyncService::readIndexAndListingCache(LibraryLoad& load) {
    load.index = cloudIndex_.read();
    if (const std::optional<QString>& id = cloud_.activeProvider.value()) {
        load.client = cloud_.clients.value(*id);
    }
    // Safe to dereference: a client is found only when the active provider has an id.
    load.provider = load.client ? std::optional(*cloud_.activeProvider.value()) : std::nullopt;
    if (!load.provider) {
        return;
    }
    ListingCache cache = readListingCache(cloudListing_);
    // Also true for a cache without a provider, since the load has one at this point.
    if (cache.provider != load.provider) {
        return;
    }
    load.cached = std::move(cache);
    // Only fills a gap, so an older time from the file does not replace one set during this run.
    if (load.cached.syncedAt && !cloud_.lastSync.value()) {
        if (const std::optional<std::int64_t> at = parseIsoTime(*load.cached.syncedAt)) {
            cloud_.lastSync.setValue(*at);
        }
    }
}

// Failures are reported but not thrown, so the library still loads from the index and the cache. A
// load without refresh returns before the last line and leaves `lastListingRemote_` as the
// previous load set it.
QCoro::Task<> CloudSyncService::fetchRemoteListing(LibraryLoad& load) {
    if (!load.refreshRemote) {
        co_return;
    }
    bool fresh = false;
    const Lives alive = lives();
    if (const std::shared_ptr<CloudClient> client = load.client) {
        try {
            QList<CloudFileEntry> files;
            const AbortSignal abort;
            try {
                files =
                    co_await withTimeout(*timers_, listingLimit_, client->listFilesUntil(abort));
            } catch (const TimeoutError&) {
                abort.abort();
                // Turns the timeout into a network error, so that the handler below reports it
                // like a lost connection.
                throw CloudNetworkError();
            }
            if (!alive) {
                co_return;
            }
            QStringList names;
            names.reserve(files.size());
            for (const CloudFileEntry& file : std::as_const(files)) {
                names << file.name;
                if (file.version && file.name.endsWith(boardFileSuffix)) {
                    load.listedVersions.insert(file.name.chopped(boardFileSuffix.size()),
                                               *file.version);
                }
            }
            const QSet<QString> nameSet(names.begin(), names.end());
            // A marker whose file is gone (deleted elsewhere, another account) would keep
            // the asset from ever being uploaded again.
            for (const QString& asset : assets_.syncedAssetNames(*load.provider)) {
                if (!nameSet.contains(cloudAssetFileName(asset))) {
                    assets_.deleteSyncedMarker(asset, *load.provider);
                }
            }
            const QStringList ids = boardIdsInListing(names);
            QStringList toFetch;
            for (const QString& id : ids) {
                // Metadata is requested only for boards missing on the device, and only when the
                // listing shows the file, which spares requests that could find nothing.
                if (!load.localIds.contains(id) && nameSet.contains(id + kMetaSuffix)) {
                    toFetch << id;
                }
            }
            // The next group starts after the whole previous one has finished, which limits the
            // requests running at once. With a group size of 4, ten boards go as 4, 4 and 2.
            for (qsizetype from = 0; from < toFetch.size(); from += metadataGroupSize) {
                std::vector<QCoro::Task<>> group;
                for (const QString& id : toFetch.mid(from, metadataGroupSize)) {
                    group.push_back(
                        fetchListingMeta(*timers_, metadataLimit_, client, id, load.fetched));
                }
                co_await whenAll(std::move(group));
                if (!alive) {
                    co_return;
                }
            }
            load.remoteIds = ids;
            fresh = true;
            // A failure of one board's transfer stays until that board goes through.
            cloud_.clearLastError(std::nullopt);
            // Comes after the metadata fetches, so that the new cache contains their results.
            writeListingCache(load, ids);
        } catch (...) {
            if (!alive) {
                co_return;
            }
            cloud_.handleSyncError(std::current_exception());
            // Without the ids, the steps that follow use the index for local boards and the cache
            // for cloud-only ones.
            load.remoteIds.reset();
        }
    }
    lastListingRemote_ = fresh;
}

// Rewrites the cache to match the fresh listing, so boards gone from the cloud drop out. Each
// board takes the best text at hand: the local summary, then the fetched metadata, then the cached
// text, then an empty object.
void CloudSyncService::writeListingCache(const LibraryLoad& load, const QStringList& remoteIds) {
    const QSet<QString> remote(remoteIds.begin(), remoteIds.end());
    std::vector<std::pair<QString, QByteArray>> entries;
    for (const BoardSummary& board : load.locals) {
        if (remote.contains(board.id)) {
            entries.emplace_back(board.id, localSummaryJson(board));
        }
    }
    for (const QString& id : remoteIds) {
        if (load.localIds.contains(id)) {
            continue;
        }
        if (const auto it = load.fetched.constFind(id); it != load.fetched.constEnd()) {
            entries.emplace_back(id, it->json);
        } else if (const std::optional<ListingSummary>* old = load.cached.find(id); old && *old) {
            entries.emplace_back(id, (*old)->json);
        } else {
            // Keeps the board known as a cloud board although nothing about it could be read;
            // cloudOnlyEntries names it from its id.
            entries.emplace_back(id, QByteArrayLiteral("{}"));
        }
    }
    // Taken once so that the file and the shown last-sync time agree.
    const std::int64_t now = cloud_.timeSource().nowMicros();
    cloudListing_.writeBytes(listingCacheJson(*load.provider, now, entries));
    cloud_.lastSync.setValue(now);
}

QCoro::Task<QList<BoardLibraryEntry>> CloudSyncService::localEntries(const LibraryLoad& load) {
    const Lives alive = lives();
    QList<BoardLibraryEntry> library;
    library.reserve(load.locals.size());
    for (const BoardSummary& board : load.locals) {
        // Covers the thumbnail await of the previous round before members are used again.
        if (!alive) {
            co_return {};
        }
        BoardLibraryEntry entry;
        entry.id = board.id;
        entry.onDevice = true;
        const QJsonValue indexed = load.index.value(board.id);
        // A fresh listing decides by itself. Without one, an index entry is taken as the sign that
        // the board has been in the cloud.
        entry.inCloud =
            load.remoteIds ? load.remoteIds->contains(board.id) : load.index.contains(board.id);
        if (entry.inCloud && indexed.isObject()) {
            const std::optional<QString> syncedText =
                textField(indexed.toObject(), QStringLiteral("boardModifiedAt"));
            const std::optional<std::int64_t> synced =
                syncedText ? parseIsoTime(*syncedText) : std::nullopt;
            // An index entry without a readable time counts as changed. With a recorded time of
            // 100, a board at 150 has changes and one at 100 has none.
            entry.hasLocalChanges = !synced || *synced < board.modifiedAt;
        }
        if (entry.inCloud && load.provider) {
            readNoticeFields(load.index, board.id, *load.provider, entry);
            const auto listed = load.listedVersions.constFind(board.id);
            const std::optional<QJsonObject> fields =
                providerEntry(load.index, board.id, *load.provider);
            // Needs a fresh listing, a version for this board in it and an entry made with this
            // provider; if one is missing, the version says nothing and the flag keeps its
            // default.
            if (load.remoteIds && listed != load.listedVersions.constEnd() && fields) {
                // Without a recorded version the copy is compared once by its content.
                entry.cloudChanged =
                    textField(*fields, QStringLiteral("cloudVersion")) != std::optional(*listed);
            }
        }
        // Only the shown title is replaced; the stored board stays untitled.
        entry.title = isUntitled(board.title) ? defaultBoardTitle(board.modifiedAt) : board.title;
        entry.thumbnail = co_await readBoardThumbnail(board.id);
        entry.modifiedAt = board.modifiedAt;
        entry.notebook = board.notebook;
        entry.section = board.section;
        entry.pageCount = board.pageCount;
        library.append(std::move(entry));
    }
    co_return library;
}

QList<BoardLibraryEntry> CloudSyncService::cloudOnlyEntries(const LibraryLoad& load) {
    // Without a fresh listing, the listing cache tells what the cloud held.
    QStringList remoteIds;
    if (load.remoteIds) {
        remoteIds = *load.remoteIds;
    } else if (load.client) {
        for (const auto& [id, summary] : load.cached.entries) {
            // These ids come from a file and are tested here; those of a fresh listing already
            // passed the same test in boardIdsInListing.
            if (isSafeName(id)) {
                remoteIds.append(id);
            }
        }
    }
    QList<BoardLibraryEntry> library;
    for (const QString& id : std::as_const(remoteIds)) {
        if (load.localIds.contains(id)) {
            continue;
        }
        std::optional<QJsonObject> meta;
        // Metadata fetched in this load wins over the cached one. A cached empty object counts as
        // no metadata, so the title then comes from the id.
        if (const auto it = load.fetched.constFind(id); it != load.fetched.constEnd()) {
            meta = it->fields;
        } else if (const std::optional<ListingSummary>* old = load.cached.find(id);
                   old && *old && !(*old)->fields.isEmpty()) {
            meta = (*old)->fields;
        }
        BoardLibraryEntry entry;
        entry.id = id;
        entry.inCloud = true;
        if (meta) {
            if (const std::optional<QString> at = textField(*meta, QStringLiteral("modifiedAt"))) {
                entry.modifiedAt = parseIsoTime(*at);
            }
            const std::optional<QString> title = textField(*meta, QStringLiteral("title"));
            // An untitled board is named after its modification time, or after the current time
            // when that is unknown.
            entry.title =
                title && !isUntitled(*title)
                    ? *title
                    : defaultBoardTitle(entry.modifiedAt.value_or(cloud_.timeSource().nowMicros()));
            entry.pageCount = pageCountField(*meta);
            entry.notebook = textField(*meta, QStringLiteral("notebook")).value_or(QString());
            entry.section = textField(*meta, QStringLiteral("section")).value_or(QString());
        } else {
            // An id such as "b1700000000000000" carries a time that can serve for the title;
            // another id is shown as it is. `modifiedAt` stays empty, because the id does not tell
            // when the board last changed.
            const std::optional<std::int64_t> made = timeOfBoardId(id);
            entry.title = made ? defaultBoardTitle(*made) : id;
        }
        library.append(std::move(entry));
    }
    return library;
}

// Boards without a time count as 0 and end up last: 300, none and 500 become 500, 300, none. The
// sort is stable, so for equal times boards on the device stay ahead of cloud-only ones, which
// were appended after them.
void CloudSyncService::sortNewestFirst(QList<BoardLibraryEntry>& library) {
    std::stable_sort(library.begin(), library.end(),
                     [](const BoardLibraryEntry& a, const BoardLibraryEntry& b) {
                         return a.modifiedAt.value_or(0) > b.modifiedAt.value_or(0);
                     });
}

}  // namespace velnor
