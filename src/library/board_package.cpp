#include "library/board_package.h"

#include "base/iso_time.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "cloud/cloud_sync_service.h"
#include "library/board_package_limits.h"
#include "library/incoming_assets.h"
#include "model/board_dates.h"
#include "model/board_json.h"
#include "store/asset_store.h"
#include "store/board_store.h"
#include "store/store_errors.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <utility>

namespace velnor {

namespace {

[[noreturn]] void refuseFile() {
    throw BoardMissingError(translate(u"الملف غير صالح"));
}

[[noreturn]] void refuseTooLarge(const QString& title) {
    throw BoardTooLargeError(title);
}

// The asset names of a board in first-use order: each picture's asset, then its PDF.
QStringList assetNamesInOrder(const BoardDocument& board) {
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString& name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const ElementPtr& element : elementsOfAllPages(board)) {
        if (element->kind() != ElementKind::image) {
            continue;
        }
        const auto& picture = static_cast<const ImageElement&>(*element);
        add(picture.assetName);
        if (picture.pdfAsset) {
            add(*picture.pdfAsset);
        }
    }
    return names;
}

// The texts of a board's JSON that could name an asset, in text order, each once: what a
// newer version's elements refer to is unknown here, so every string value counts.
QStringList assetNameCandidates(const QByteArray& text) {
    struct Strings : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Strings> {
        QStringList names;
        QSet<QString> seen;
        bool String(const char* chars, rapidjson::SizeType length, bool) {
            if (length > rapidjson::SizeType(maxPackageAssetNameLength)) {
                return true;
            }
            QString name = QString::fromUtf8(chars, qsizetype(length));
            if (isPackageAssetName(name) && !seen.contains(name)) {
                seen.insert(name);
                names.append(std::move(name));
            }
            return true;
        }
    };
    Strings strings;
    rapidjson::MemoryStream stream(text.constData(), size_t(text.size()));
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, strings);
    return strings.names;
}

// A board a newer version wrote, as its file holds it: the text goes into the package
// unchanged, since this version would write it without what it does not know.
struct StoredBoard {
    BoardDocument board;
    QByteArray text;
    QStringList assetNames;  // first-use order, then whatever else the text names
};

// Reads the text of the board's file again and the assets folder's names, on a worker.
// Nothing when the file no longer reads as a board.
QCoro::Task<std::optional<StoredBoard>> loadStoredBoard(BoardStore& boards, AssetStore& assets,
                                                        QString boardId, LifeWatch services) {
    std::optional<QByteArray> text = co_await boards.loadBoardText(boardId);
    if (!services || !text) {
        co_return std::nullopt;
    }
    QString assetsDir;
    try {
        assetsDir = assets.assetsDir();
    } catch (const std::exception&) {
        // No folder, no assets: the board still goes whole.
    }
    QCoro::Task<std::optional<StoredBoard>> reading = runOnPool<std::optional<StoredBoard>>(
        QThreadPool::globalInstance(),
        [text = std::move(*text), assetsDir]() mutable -> std::optional<StoredBoard> {
            std::optional<BoardDocument> board = tryBoardFromJson(text);
            if (!board) {
                return std::nullopt;
            }
            QStringList names = assetNamesInOrder(*board);
            if (!assetsDir.isEmpty()) {
                const QStringList files = QDir(assetsDir).entryList(QDir::Files);
                const QSet<QString> present(files.begin(), files.end());
                const QSet<QString> known(names.begin(), names.end());
                for (const QString& name : assetNameCandidates(text)) {
                    if (present.contains(name) && !known.contains(name)) {
                        names.append(name);
                    }
                }
            }
            return StoredBoard{std::move(*board), std::move(text), std::move(names)};
        });
    co_return co_await std::move(reading);
}

// RapidJSON's output into one buffer sized up front (the exact size, so it never grows in
// practice; it still grows rather than overrun should the count be off).
class SizedOutput {
public:
    using Ch = char;
    explicit SizedOutput(qsizetype capacity) {
        bytes_.resize(std::max<qsizetype>(capacity, 16));
        at_ = bytes_.data();
        end_ = at_ + bytes_.size();
    }
    void Put(char c) {
        if (at_ == end_) {
            const qsizetype used = bytes_.size();
            bytes_.resize(used * 2);
            at_ = bytes_.data() + used;
            end_ = bytes_.data() + bytes_.size();
        }
        *at_++ = c;
    }
    void Flush() {}
    QByteArray take() {
        bytes_.truncate(at_ - bytes_.data());
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

struct PackageParts {
    QByteArray board;
    QList<std::pair<QByteArray, QByteArray>> assets;  // name, base64
};

constexpr std::string_view kPackageStart = R"({"format":"velnor","version":1,"board":)";
constexpr std::string_view kAssetsStart = R"(,"assets":{)";

qsizetype packageSize(const PackageParts& parts) {
    qsizetype size =
        qsizetype(kPackageStart.size()) + parts.board.size() + qsizetype(kAssetsStart.size()) + 2;
    for (const auto& [name, text] : parts.assets) {
        // "name":"text", (asset names and base64 need no escapes)
        size += name.size() + text.size() + 6;
    }
    return size;
}

QByteArray writePackage(const PackageParts& parts) {
    SizedOutput out(packageSize(parts));
    rapidjson::Writer<SizedOutput> writer(out);
    writer.StartObject();
    writer.Key("format");
    writer.String("velnor");
    writer.Key("version");
    writer.Int(1);
    writer.Key("board");
    writer.RawValue(parts.board.constData(), size_t(parts.board.size()), rapidjson::kObjectType);
    writer.Key("assets");
    writer.StartObject();
    for (const auto& [name, text] : parts.assets) {
        writer.Key(name.constData(), rapidjson::SizeType(name.size()));
        writer.String(text.constData(), rapidjson::SizeType(text.size()));
    }
    writer.EndObject();
    writer.EndObject();
    return out.take();
}

// What the reader takes from the package text in one pass, without building the board: where
// the board object lies, and the asset entries. Mirrors a JSON object's look-up: the first
// member of a name counts.
class PackageScan : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PackageScan> {
public:
    explicit PackageScan(const rapidjson::MemoryStream& stream) : stream_(stream) {}

    struct Entry {
        QString name;
        std::optional<QByteArray> text;  // nothing: not a text, or too long to decode
    };

    bool topIsObject = false;
    bool hasStrokes = false;
    // The board object's bytes, when the first "board" member is an object.
    std::optional<std::pair<qsizetype, qsizetype>> board;
    bool assetsIsObject = false;
    qsizetype entryCount = 0;
    QList<Entry> entries;

    bool StartObject() {
        if (depth_ == 0) {
            topIsObject = true;
        } else if (depth_ == 1) {
            const Member member = takeMember();
            if (member == Member::board) {
                // The iterative parser calls before it takes the bracket.
                boardStart_ = qsizetype(stream_.Tell());
                inBoard_ = true;
            } else if (member == Member::assets) {
                assetsIsObject = true;
                inAssets_ = true;
            }
        } else if (depth_ == 2 && inAssets_) {
            takeEntry(std::nullopt);
        }
        ++depth_;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        if (depth_ == 1 && inBoard_) {
            board = std::pair{boardStart_, qsizetype(stream_.Tell()) + 1};
            inBoard_ = false;
        } else if (depth_ == 1) {
            inAssets_ = false;
        }
        return true;
    }
    bool StartArray() {
        if (depth_ == 0) {
            return false;  // a package is an object
        }
        scalar();
        ++depth_;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ == 1) {
            pendingMember_ = memberOf(std::string_view(text, length));
            hasStrokes = hasStrokes || std::string_view(text, length) == "strokes";
        } else if (depth_ == 2 && inAssets_) {
            pendingName_ = QString::fromUtf8(text, qsizetype(length));
        }
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ == 1) {
            takeMember();
        } else if (depth_ == 2 && inAssets_) {
            // Past the entry limit the package is refused anyway: nothing more is kept.
            if (qsizetype(length) <= maxPackageAssetChars && entryCount < maxPackageAssets) {
                takeEntry(QByteArray(text, qsizetype(length)));
            } else {
                takeEntry(std::nullopt);
            }
        }
        return true;
    }
    // Every other value.
    bool Default() {
        scalar();
        return true;
    }

private:
    enum class Member { other, board, assets };

    static Member memberOf(std::string_view key) {
        if (key == "board") {
            return Member::board;
        }
        if (key == "assets") {
            return Member::assets;
        }
        return Member::other;
    }
    // The member whose value begins now, counted once per name.
    Member takeMember() {
        const Member member = pendingMember_;
        pendingMember_ = Member::other;
        if (member == Member::board) {
            if (boardSeen_) {
                return Member::other;
            }
            boardSeen_ = true;
        } else if (member == Member::assets) {
            if (assetsSeen_) {
                return Member::other;
            }
            assetsSeen_ = true;
        }
        return member;
    }
    void takeEntry(std::optional<QByteArray> text) {
        ++entryCount;
        if (entryCount <= maxPackageAssets) {
            entries.append({std::move(pendingName_), std::move(text)});
        }
        pendingName_.clear();
    }
    void scalar() {
        if (depth_ == 1) {
            takeMember();
        } else if (depth_ == 2 && inAssets_) {
            takeEntry(std::nullopt);
        }
    }

    const rapidjson::MemoryStream& stream_;
    int depth_ = 0;
    Member pendingMember_ = Member::other;
    bool boardSeen_ = false;
    bool assetsSeen_ = false;
    bool inBoard_ = false;
    bool inAssets_ = false;
    qsizetype boardStart_ = 0;
    QString pendingName_;
};

// Leaves out the pictures that name an asset no package may carry (adding their ids to
// `dropped`), and points the others at the names their assets were stored under.
QList<ElementPtr> checkedElements(const QList<ElementPtr>& elements,
                                  const QHash<QString, QString>& renamed, QSet<QString>& dropped) {
    QList<ElementPtr> kept;
    kept.reserve(elements.size());
    for (const ElementPtr& element : elements) {
        if (element->kind() == ElementKind::image) {
            auto& picture = static_cast<ImageElement&>(*element);
            if (!isPackageAssetName(picture.assetName) ||
                (picture.pdfAsset && !isPackageAssetName(*picture.pdfAsset))) {
                dropped.insert(picture.id);
                continue;
            }
            picture.assetName = renamed.value(picture.assetName, picture.assetName);
            if (picture.pdfAsset) {
                picture.pdfAsset = renamed.value(*picture.pdfAsset, *picture.pdfAsset);
            }
        }
        kept.append(element);
    }
    return kept;
}

// Connector ends bound to a picture left out stay where they are, unbound.
void unbindFrom(const QList<ElementPtr>& elements, const QSet<QString>& dropped) {
    for (const ElementPtr& element : elements) {
        if (element->kind() != ElementKind::connector) {
            continue;
        }
        auto& connector = static_cast<ConnectorElement&>(*element);
        for (ConnectorEnd* end : {&connector.start, &connector.end}) {
            if (end->target && dropped.contains(*end->target)) {
                end->target.reset();
            }
        }
    }
}

// A later version's board text taken in as a new board, as one pass from the reader to the
// writer: the members keep their order and every value its meaning (numbers go through as
// their text). Only the top level's id and modification time change, the title when one is
// given (added when the text has none), and every text that names an asset stored under
// another name.
class ImportedTextRewriter
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ImportedTextRewriter> {
public:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
    ImportedTextRewriter(Writer& writer, QByteArray id, QByteArray modified, QByteArray title,
                         const QHash<QString, QString>& renamed)
        : writer_(writer),
          id_(std::move(id)),
          modified_(std::move(modified)),
          title_(std::move(title)),
          renamed_(renamed) {}

    bool Null() {
        return scalar([this] { return writer_.Null(); });
    }
    bool Bool(bool b) {
        return scalar([this, b] { return writer_.Bool(b); });
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return scalar([&] { return writer_.RawValue(text, length, rapidjson::kNumberType); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return scalar([&] {
            const auto to = renamed_.constFind(QString::fromUtf8(text, qsizetype(length)));
            if (to == renamed_.cend()) {
                return writer_.String(text, length);
            }
            const QByteArray name = to->toUtf8();
            return writer_.String(name.constData(), rapidjson::SizeType(name.size()));
        });
    }
    bool StartObject() {
        return open([this] { return writer_.StartObject(); });
    }
    bool EndObject(rapidjson::SizeType) {
        return close([this] {
            if (depth_ == 0 && !title_.isEmpty() && !titleSeen_) {
                writer_.Key("title");
                writer_.String(title_.constData(), rapidjson::SizeType(title_.size()));
            }
            return writer_.EndObject();
        });
    }
    bool StartArray() {
        return open([this] { return writer_.StartArray(); });
    }
    bool EndArray(rapidjson::SizeType) {
        return close([this] { return writer_.EndArray(); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (skipping_ > 0) {
            return true;
        }
        if (depth_ == 1) {
            const std::string_view key(text, length);
            if (key == "id") {
                replacement_ = &id_;
            } else if (key == "modifiedAt") {
                replacement_ = &modified_;
            } else if (key == "title" && !title_.isEmpty()) {
                replacement_ = &title_;
                titleSeen_ = true;
            }
        }
        return writer_.Key(text, length);
    }

private:
    // The value of a member whose value is replaced: the new one is written instead, and a
    // value that is an object or an array is skipped whole.
    bool replaced() {
        if (!replacement_) {
            return false;
        }
        writer_.String(replacement_->constData(), rapidjson::SizeType(replacement_->size()));
        replacement_ = nullptr;
        return true;
    }
    template <typename F>
    bool scalar(F write) {
        if (skipping_ > 0 || replaced()) {
            return true;
        }
        return write();
    }
    template <typename F>
    bool open(F write) {
        if (skipping_ > 0 || replaced()) {
            ++skipping_;
            return true;
        }
        ++depth_;
        return write();
    }
    template <typename F>
    bool close(F write) {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        --depth_;
        return write();
    }

    Writer& writer_;
    QByteArray id_;
    QByteArray modified_;
    QByteArray title_;
    const QHash<QString, QString>& renamed_;
    const QByteArray* replacement_ = nullptr;
    bool titleSeen_ = false;
    int depth_ = 0;
    int skipping_ = 0;
};

std::optional<QByteArray> rewriteImportedBoardText(const QByteArray& text, const QString& id,
                                                   const QString& modified, const QString& title,
                                                   const QHash<QString, QString>& renamed) {
    rapidjson::StringBuffer out;
    ImportedTextRewriter::Writer writer(out);
    ImportedTextRewriter rewriter(writer, id.toUtf8(), modified.toUtf8(), title.toUtf8(), renamed);
    rapidjson::MemoryStream stream(text.constData(), size_t(text.size()));
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseIterativeFlag |
                               rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<flags>(stream, rewriter).IsError()) {
        return std::nullopt;
    }
    return QByteArray(out.GetString(), qsizetype(out.GetSize()));
}

// Writes a package's assets as one batch on a worker with one sync (hundreds of assets, each
// synced on its own on this thread, would hold the window for seconds). Gives the names
// stored under another name, old to new; nothing once `services` has ended.
QCoro::Task<std::optional<QHash<QString, QString>>> storeIncomingAssets(
    AssetStore& assets, QList<std::pair<QString, QByteArray>> incoming, LifeWatch services) {
    QHash<QString, QString> renamed;
    if (incoming.isEmpty()) {
        co_return renamed;
    }
    std::optional<BoardCipher::Sealer> sealer;
    QString dir;
    try {
        dir = assets.assetsDir();
        sealer = co_await assets.sealer();
    } catch (const std::exception&) {
        // Without the key no picture is written; PDFs still are.
    }
    if (!services) {
        co_return std::nullopt;
    }
    if (dir.isEmpty()) {
        co_return renamed;
    }
    QCoro::Task<QHash<QString, QString>> writing = runOnPool<QHash<QString, QString>>(
        QThreadPool::globalInstance(), [dir, sealer, incoming = std::move(incoming)]() mutable {
            return writeIncomingAssets(dir, sealer, std::move(incoming));
        });
    const QHash<QString, QString> stored = co_await std::move(writing);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.value() != it.key()) {
            renamed.insert(it.key(), it.value());
        }
    }
    co_return renamed;
}

// Whether every picture names assets a package may carry.
bool namesOnlyPackageAssets(const BoardDocument& board) {
    for (const ElementPtr& element : elementsOfAllPages(board)) {
        if (element->kind() == ElementKind::image) {
            const auto& picture = static_cast<const ImageElement&>(*element);
            if (!isPackageAssetName(picture.assetName) ||
                (picture.pdfAsset && !isPackageAssetName(*picture.pdfAsset))) {
                return false;
            }
        }
    }
    return true;
}

enum class NewerBoard { refused, taken };

struct ReadPackage {
    BoardDocument board;
    // A later version's board: its text as the package holds it, and the assets stored under
    // other names, which that text still names as they came.
    std::optional<QByteArray> newerText;
    QHash<QString, QString> renamed;
};

// readBoardPackage, and for `taken` a later version's board as its text. Nothing once
// `services` has ended.
QCoro::Task<std::optional<ReadPackage>> readPackage(AssetStore& assets, QByteArray bytes,
                                                    NewerBoard newer, LifeWatch services) {
    if (bytes.size() > maxPackageBytes) {
        refuseFile();
    }
    QCoro::Task<std::optional<ParsedBoardPackage>> parsing =
        runOnPool<std::optional<ParsedBoardPackage>>(
            QThreadPool::globalInstance(),
            [bytes = std::move(bytes)] { return parseBoardPackage(bytes); });
    std::optional<ParsedBoardPackage> read = co_await std::move(parsing);
    if (!services) {
        co_return std::nullopt;
    }
    if (!read) {
        refuseFile();
    }
    const bool fromNewer = read->newerBoardText.has_value();
    if (fromNewer && newer == NewerBoard::refused) {
        // Taken in as this version reads it, the board would lose what that version added.
        throw BoardMissingError(
            translate(u"كتبت هذه السبورة نسخة أحدث من البرنامج، فلا يمكن أخذها هنا حتى لا يضيع "
                      u"منها شيء. حدّث البرنامج."));
    }
    // Its pictures cannot be left out without rewriting it.
    if (fromNewer && !namesOnlyPackageAssets(read->board)) {
        refuseFile();
    }
    QCoro::Task<std::optional<QHash<QString, QString>>> storing =
        storeIncomingAssets(assets, std::move(read->assets), services);
    std::optional<QHash<QString, QString>> renamed = co_await std::move(storing);
    if (!renamed) {
        co_return std::nullopt;
    }
    ReadPackage result{std::move(read->board), std::move(read->newerBoardText), {}};
    if (fromNewer) {
        result.renamed = std::move(*renamed);
        co_return result;
    }
    BoardDocument& board = result.board;
    QSet<QString> dropped;
    board.elements = checkedElements(board.elements, *renamed, dropped);
    for (BoardPage& page : board.pages) {
        page.elements = checkedElements(page.elements, *renamed, dropped);
    }
    if (!dropped.isEmpty()) {
        unbindFrom(board.elements, dropped);
        for (const BoardPage& page : board.pages) {
            unbindFrom(page.elements, dropped);
        }
    }
    co_return result;
}

}  // namespace

std::optional<ParsedBoardPackage> parseBoardPackage(const QByteArray& bytes) {
    rapidjson::MemoryStream stream(bytes.constData(), size_t(bytes.size()));
    PackageScan scan(stream);
    rapidjson::Reader reader;
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    if (reader.Parse<flags>(stream, scan).IsError() || !scan.topIsObject) {
        return std::nullopt;
    }
    QByteArrayView boardText;
    if (scan.board) {
        if (bytes.at(scan.board->first) != '{' || bytes.at(scan.board->second - 1) != '}') {
            return std::nullopt;
        }
        boardText =
            QByteArrayView(bytes).sliced(scan.board->first, scan.board->second - scan.board->first);
    } else if (scan.hasStrokes) {
        boardText = bytes;
        scan.entries.clear();
        scan.entryCount = 0;
    } else {
        return std::nullopt;
    }
    std::optional<BoardDocument> board = tryBoardFromJson(boardText);
    if (!board || scan.entryCount > maxPackageAssets) {
        return std::nullopt;
    }
    ParsedBoardPackage read{std::move(*board), {}, std::nullopt};
    if (writtenByNewerVersion(read.board)) {
        read.newerBoardText = boardText.toByteArray();
    }
    QSet<QString> seen;
    for (PackageScan::Entry& entry : scan.entries) {
        if (seen.contains(entry.name)) {
            continue;
        }
        seen.insert(entry.name);
        // The decoder takes a lone 6-bit group at the end for whole bytes; no encoder ends so,
        // and the writer always pads.
        if (!entry.text || !isPackageAssetName(entry.name) || entry.text->size() % 4 != 0) {
            continue;
        }
        QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            std::move(*entry.text),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            continue;
        }
        read.assets.append({entry.name, std::move(decoded.decoded)});
    }
    return read;
}

QString BoardTooLargeError::messageFor(const QString& title) {
    return trArgs(u"السبورة {0} أكبر من أن تُجهَّز في ملف واحد", quotedTitle(title));
}

QString BoardTooLargeError::quotedTitle(const QString& title) {
    const QString shown = title.trimmed().isEmpty() ? translate(u"بدون عنوان") : title;
    return u'«' + shown + u'»';
}

QCoro::Task<QByteArray> buildBoardPackage(BoardStore& boards, AssetStore& assets, QString boardId,
                                          LifeWatch services) {
    std::optional<BoardDocument> board = co_await boards.loadBoard(boardId);
    if (!services) {
        co_return QByteArray();
    }
    std::optional<QByteArray> storedText;
    QStringList assetNames;
    if (board && writtenByNewerVersion(*board)) {
        QCoro::Task<std::optional<StoredBoard>> loading =
            loadStoredBoard(boards, assets, boardId, services);
        std::optional<StoredBoard> stored = co_await std::move(loading);
        if (!services) {
            co_return QByteArray();
        }
        if (stored) {
            board = std::move(stored->board);
            storedText = std::move(stored->text);
            assetNames = std::move(stored->assetNames);
        } else {
            board.reset();
        }
    } else if (board) {
        assetNames = assetNamesInOrder(*board);
    }
    if (!board) {
        throw BoardMissingError(translate(u"السبورة غير موجودة على الجهاز"));
    }
    PackageParts parts;
    qsizetype assetChars = 0;
    for (const QString& name : assetNames) {
        // A name the reader would drop is never read: it may be one of the store's own files.
        if (!isPackageAssetName(name)) {
            continue;
        }
        const std::optional<QByteArray> bytes = co_await assets.readAsset(name);
        if (!services) {
            co_return QByteArray();
        }
        if (!bytes) {
            continue;
        }
        // Base64 of n bytes is 4 * ceil(n / 3) characters: checked before encoding.
        const qsizetype chars = (bytes->size() + 2) / 3 * 4;
        assetChars += chars + name.size() + 6;
        if (chars > maxPackageAssetChars || parts.assets.size() >= maxPackageAssets ||
            assetChars > maxPackageBytes) {
            refuseTooLarge(board->title);
        }
        parts.assets.append({name.toUtf8(), bytes->toBase64()});
    }
    const QString title = board->title;
    const BoardDocument snapshot = storedText ? BoardDocument() : *board;
    board.reset();
    // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<QByteArray> writing = runOnPool<QByteArray>(
        QThreadPool::globalInstance(),
        [snapshot, storedText = std::move(storedText),
         parts = std::move(parts)]() mutable -> QByteArray {
            parts.board = storedText ? std::move(*storedText) : boardToJson(snapshot);
            if (packageSize(parts) > maxPackageBytes) {
                return {};
            }
            return writePackage(parts);
        });
    QByteArray package = co_await std::move(writing);
    if (package.isEmpty()) {
        refuseTooLarge(title);
    }
    co_return package;
}

QCoro::Task<BoardDocument> readBoardPackage(AssetStore& assets, QByteArray bytes,
                                            LifeWatch services) {
    QCoro::Task<std::optional<ReadPackage>> reading =
        readPackage(assets, std::move(bytes), NewerBoard::refused, services);
    std::optional<ReadPackage> read = co_await std::move(reading);
    co_return read ? std::move(read->board) : BoardDocument();
}

QCoro::Task<QString> storeImportedBoard(CloudSyncService& sync, QByteArray bytes,
                                        LifeWatch services) {
    QCoro::Task<std::optional<ReadPackage>> reading =
        readPackage(sync.local().assets(), std::move(bytes), NewerBoard::taken, services);
    std::optional<ReadPackage> read = co_await std::move(reading);
    if (!read || !services) {
        co_return QString();
    }
    const QString id = newBoardId();
    const std::int64_t now = sync.cloud().timeSource().nowMicros();
    const QString title = read->board.title.isEmpty() ? translate(u"بدون عنوان") : QString();
    BoardDocument board;
    if (!read->newerText) {
        BoardDocumentChanges changes;
        changes.id = id;
        changes.modifiedAt = now;
        if (!title.isEmpty()) {
            changes.title = title;
        }
        board = copyBoardDocumentWith(read->board, changes);
        co_await sync.local().boards().saveBoard(board);
    } else {
        // Written as this version writes boards it would lose what the later version added:
        // its own text is stored, changed only where the new board must differ.
        QCoro::Task<std::optional<std::pair<QByteArray, BoardDocument>>> rewriting =
            runOnPool<std::optional<std::pair<QByteArray, BoardDocument>>>(
                QThreadPool::globalInstance(),
                [text = std::move(*read->newerText), id, modified = formatIsoUtc(now), title,
                 renamed = read->renamed]() -> std::optional<std::pair<QByteArray, BoardDocument>> {
                    std::optional<QByteArray> rewritten =
                        rewriteImportedBoardText(text, id, modified, title, renamed);
                    std::optional<BoardDocument> board =
                        rewritten ? tryBoardFromJson(*rewritten) : std::nullopt;
                    if (!board || board->id != id || !writtenByNewerVersion(*board)) {
                        return std::nullopt;
                    }
                    return std::pair{std::move(*rewritten), std::move(*board)};
                });
        std::optional<std::pair<QByteArray, BoardDocument>> rewritten =
            co_await std::move(rewriting);
        if (!services) {
            co_return QString();
        }
        if (!rewritten) {
            refuseFile();
        }
        board = std::move(rewritten->second);
        QCoro::Task<> saving = sync.local().boards().saveBoardText(id, std::move(rewritten->first));
        co_await std::move(saving);
    }
    if (!services) {
        co_return QString();
    }
    std::optional<QByteArray> thumbnail = co_await sync.buildDownloadedThumbnail(board);
    if (!services) {
        co_return QString();
    }
    co_await sync.local().boards().writeThumbnail(id, std::move(thumbnail));
    co_return id;
}

}  // namespace velnor
