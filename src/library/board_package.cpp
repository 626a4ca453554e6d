#include "library/board_package.h"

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

#include <QHash>
#include <QSet>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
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
    ParsedBoardPackage read{std::move(*board), {}};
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
    if (!board) {
        throw BoardMissingError(translate(u"السبورة غير موجودة على الجهاز"));
    }
    PackageParts parts;
    qsizetype assetChars = 0;
    for (const QString& name : assetNamesInOrder(*board)) {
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
    const BoardDocument snapshot = *board;
    board.reset();
    // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<QByteArray> writing =
        runOnPool<QByteArray>(QThreadPool::globalInstance(),
                              [snapshot, parts = std::move(parts)]() mutable -> QByteArray {
                                  parts.board = boardToJson(snapshot);
                                  if (packageSize(parts) > maxPackageBytes) {
                                      return {};
                                  }
                                  return writePackage(parts);
                              });
    QByteArray package = co_await std::move(writing);
    if (package.isEmpty()) {
        refuseTooLarge(snapshot.title);
    }
    co_return package;
}

QCoro::Task<BoardDocument> readBoardPackage(AssetStore& assets, QByteArray bytes,
                                            LifeWatch services) {
    if (bytes.size() > maxPackageBytes) {
        refuseFile();
    }
    QCoro::Task<std::optional<ParsedBoardPackage>> parsing =
        runOnPool<std::optional<ParsedBoardPackage>>(
            QThreadPool::globalInstance(),
            [bytes = std::move(bytes)] { return parseBoardPackage(bytes); });
    std::optional<ParsedBoardPackage> read = co_await std::move(parsing);
    if (!services) {
        co_return BoardDocument();
    }
    if (!read) {
        refuseFile();
    }
    QHash<QString, QString> renamed;
    if (!read->assets.isEmpty()) {
        // One batch on a worker with one sync: hundreds of assets each synced on its own on
        // this thread would hold the window for seconds.
        std::optional<BoardCipher::Sealer> sealer;
        QString dir;
        try {
            dir = assets.assetsDir();
            sealer = co_await assets.sealer();
        } catch (const std::exception&) {
            // Without the key no picture is written; PDFs still are.
        }
        if (!services) {
            co_return BoardDocument();
        }
        if (!dir.isEmpty()) {
            QCoro::Task<QHash<QString, QString>> writing = runOnPool<QHash<QString, QString>>(
                QThreadPool::globalInstance(),
                [dir, sealer, incoming = std::move(read->assets)]() mutable {
                    return writeIncomingAssets(dir, sealer, std::move(incoming));
                });
            const QHash<QString, QString> stored = co_await std::move(writing);
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                if (it.value() != it.key()) {
                    renamed.insert(it.key(), it.value());
                }
            }
        }
    }
    BoardDocument board = std::move(read->board);
    QSet<QString> dropped;
    board.elements = checkedElements(board.elements, renamed, dropped);
    for (BoardPage& page : board.pages) {
        page.elements = checkedElements(page.elements, renamed, dropped);
    }
    if (!dropped.isEmpty()) {
        unbindFrom(board.elements, dropped);
        for (const BoardPage& page : board.pages) {
            unbindFrom(page.elements, dropped);
        }
    }
    co_return board;
}

QCoro::Task<QString> storeImportedBoard(CloudSyncService& sync, QByteArray bytes,
                                        LifeWatch services) {
    const BoardDocument read =
        co_await readBoardPackage(sync.local().assets(), std::move(bytes), services);
    if (!services) {
        co_return QString();
    }
    BoardDocumentChanges changes;
    changes.id = newBoardId();
    changes.modifiedAt = sync.cloud().timeSource().nowMicros();
    if (read.title.isEmpty()) {
        changes.title = translate(u"بدون عنوان");
    }
    const BoardDocument board = copyBoardDocumentWith(read, changes);
    const QString id = board.id;
    co_await sync.local().boards().saveBoard(board);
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
