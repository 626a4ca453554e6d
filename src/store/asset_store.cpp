/*
 * Keeps pictures and PDF files in one folder: a name is checked before it becomes a path, pictures
 * pass through the cipher in both directions, and PDF files are stored as they are. Empty-handed
 * lookups and refused names come back as "nothing", while writes and uploads throw. Marker files
 * beside an asset record, for each provider, that it was uploaded or is too large to go; an upload
 * asks them first, then reads, encodes and sends the asset and leaves a marker. Coroutines that
 * need the store after a wait take a LifeWatch beforehand, because the store may be destroyed
 * while they are suspended.
 */
#include "store/asset_store.h"

#include "base/file_io.h"
#include "base/fs_path.h"
#include "base/safe_name.h"
#include "model/board_json.h"
#include "platform/pdf_document_cache.h"
#include "store/app_data_dir.h"
#include "store/board_store.h"
#include "store/store_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace velnor {

// The folder lookup is only stored here and first runs in assetsDir(), so a failing lookup shows
// up there and not in the constructor. The cipher is held by reference and must outlive the store.
AssetStore::AssetStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir)
    : appName_(std::move(appName)),
      cipher_(cipher),
      dataDir_(dataDir ? std::move(dataDir) : std::function<QString()>(appDataDir)) {}

AssetStore::~AssetStore() {
    // A write or upload still suspended sees this when it resumes and throws StoreClosedError
    // instead of touching members.
    life_.end();
}

QString AssetStore::assetsDir() {
    if (!assetsDir_) {
        const QString dir = QDir(dataDir_()).filePath(QStringLiteral("assets"));
        if (!QDir().mkpath(dir)) {
            throw DataFolderError(
                QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(dir)));
        }
        // Remembered only once the folder exists, so a failed call is tried afresh by the next
        // one.
        assetsDir_ = dir;
    }
    return *assetsDir_;
}

QString AssetStore::assetFile(const QString& name) {
    if (!isSafeName(name)) {
        throw UnsafeNameError(name);
    }
    return QDir(assetsDir()).filePath(name);
}

QCoro::Task<std::optional<QByteArray>> AssetStore::readAsset(QString name) {
    try {
        const QString path = assetFile(name);
        // False for a folder of that name as well as for a missing file.
        if (!QFileInfo(path).isFile()) {
            co_return std::nullopt;
        }
        QByteArray bytes = readFileBytes(path);
        if (isPdfName(name)) {
            co_return bytes;
        }
        // Awaited inside the try, so a failure while decrypting also ends as "nothing". A picture
        // stored without the container's magic comes back unchanged, because decryptBlob passes
        // such bytes through.
        co_return co_await cipher_.decryptBlob(std::move(bytes));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> AssetStore::writeAsset(QString name, QByteArray bytes) {
    // Worked out before the wait: a refused name throws before anything is encrypted, and no
    // member is needed once the cipher is done.
    const QString path = assetFile(name);
    if (!isPdfName(name)) {
        const LifeWatch alive = life_.watch();
        bytes = co_await cipher_.encryptBlob(std::move(bytes));
        if (!alive) {
            throw StoreClosedError();
        }
    }
    writeFileAtomic(path, bytes);
}

std::optional<QString> AssetStore::assetPathIfExists(const QString& name) {
    try {
        const QString path = assetFile(name);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

constexpr QLatin1String kSyncedSuffix(".synced");
constexpr QLatin1String kKeptSuffix(".kept");

}  // namespace

// The provider id becomes part of a file name, so it is checked like an asset name. For "a.png",
// provider "p1" and the synced suffix the marker is "a.png.p1.synced" in the assets folder.
std::optional<QString> AssetStore::markerFile(const QString& name, const QString& providerId,
                                              QLatin1String suffix) {
    if (!isSafeName(providerId)) {
        return std::nullopt;
    }
    try {
        return assetFile(name) + QLatin1Char('.') + providerId + suffix;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AssetStore::writeMarker(const QString& name, const QString& providerId, QLatin1String suffix) {
    if (const auto marker = markerFile(name, providerId, suffix)) {
        try {
            writeTextFile(*marker, QStringLiteral("1"));
        } catch (const FileError&) {
            // Without the marker the next upload weighs the asset again; nothing is lost.
        }
    }
}

// Only the existence of the marker counts; its content is not read.
bool AssetStore::hasMarker(const QString& name, const QString& providerId, QLatin1String suffix) {
    const auto marker = markerFile(name, providerId, suffix);
    return marker && QFileInfo::exists(*marker);
}

void AssetStore::deleteMarker(const QString& name, const QString& providerId,
                              QLatin1String suffix) {
    if (const auto marker = markerFile(name, providerId, suffix)) {
        QFile::remove(*marker);
    }
}

void AssetStore::markAssetSynced(const QString& name, const QString& providerId) {
    writeMarker(name, providerId, kSyncedSuffix);
}

bool AssetStore::isAssetSynced(const QString& name, const QString& providerId) {
    return hasMarker(name, providerId, kSyncedSuffix);
}

void AssetStore::deleteSyncedMarker(const QString& name, const QString& providerId) {
    deleteMarker(name, providerId, kSyncedSuffix);
}

QStringList AssetStore::syncedAssetNames(const QString& providerId) {
    return markedAssetNames(providerId, kSyncedSuffix);
}

bool AssetStore::isAssetKeptOnDevice(const QString& name, const QString& providerId) {
    return hasMarker(name, providerId, kKeptSuffix);
}

void AssetStore::forgetKeptAssets(const QString& providerId) {
    // The names are collected before the first delete, so the folder does not change while it is
    // being listed. Afterwards the next upload measures these assets again.
    for (const QString& name : markedAssetNames(providerId, kKeptSuffix)) {
        deleteMarker(name, providerId, kKeptSuffix);
    }
}

// Gets the names back from the marker files by cutting off the ending: with provider "p1",
// "a.png.p1.synced" loses ".p1.synced" and gives "a.png". The asset itself is not looked for, so a
// name can be listed whose file is gone.
QStringList AssetStore::markedAssetNames(const QString& providerId, QLatin1String suffix) {
    QStringList names;
    if (!isSafeName(providerId)) {
        return names;
    }
    const QString ending = QLatin1Char('.') + providerId + suffix;
    try {
        const QStringList files =
            QDir(assetsDir()).entryList({QLatin1Char('*') + ending}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString name = file.chopped(ending.size());
            if (isSafeName(name)) {
                names << name;
            }
        }
    } catch (const std::exception&) {
    }
    return names;
}

void AssetStore::restoreTrashedAsset(const QString& name) {
    try {
        const QString path = assetFile(name);
        const QString trashed = path + QStringLiteral(".trashed");
        // The rename would replace a file already at `path`, so an asset that exists again wins
        // and the trashed copy stays where it is.
        if (!QFileInfo::exists(path) && QFileInfo::exists(trashed)) {
            renameFile(trashed, path);
        }
    } catch (const std::exception&) {
    }
}

QCoro::Task<AssetUpload> AssetStore::uploadAssetIfUnsynced(CloudProviderClient& client,
                                                           std::optional<QString> name) {
    if (!name) {
        co_return AssetUpload::unavailable;
    }
    const QString provider = client.id();
    // Both markers are asked before the file is looked for, so an asset marked as synced counts as
    // synced even when its file is no longer here.
    if (isAssetSynced(*name, provider)) {
        co_return AssetUpload::synced;
    }
    if (isAssetKeptOnDevice(*name, provider)) {
        co_return AssetUpload::keptOnDevice;
    }
    const std::optional<QString> path = assetPathIfExists(*name);
    if (!path) {
        co_return AssetUpload::unavailable;
    }
    const auto keep = [&] {
        writeMarker(*name, provider, kKeptSuffix);
        return AssetUpload::keptOnDevice;
    };
    // A sealed picture is the plain bytes and the cipher's overhead: a longer file is over
    // the limit whatever it holds, and is never read into memory.
    const qint64 sealing = isPdfName(*name) ? 0 : BoardCipher::overhead;
    if (QFileInfo(*path).size() > maxUploadBytes + sealing) {
        co_return keep();
    }
    // Taken before the first wait and asked after each of the two.
    const LifeWatch alive = life_.watch();
    std::optional<QByteArray> bytes = co_await readAsset(*name);
    if (!alive) {
        throw StoreClosedError();
    }
    if (!bytes) {
        co_return AssetUpload::unavailable;
    }
    // Catches what the size check above lets through: a picture stored unsealed gets the cipher's
    // allowance too, so one of 62'914'561 bytes passes there and is stopped here.
    if (bytes->size() > maxUploadBytes) {
        co_return keep();
    }
    // Each form freed once the next is made: a large picture is held as few times as can be.
    QByteArray base64 = bytes->toBase64();
    bytes.reset();
    // Base64 turns 3 bytes into 4 characters, so the largest asset becomes 83'886'080 characters,
    // and a QString takes two bytes for each.
    QString text = QString::fromLatin1(base64);
    base64 = QByteArray();
    co_await client.uploadText(cloudAssetFileName(*name), std::move(text));
    // The text has been sent by now, but without a marker, so a later run sends it again.
    if (!alive) {
        throw StoreClosedError();
    }
    markAssetSynced(*name, provider);
    co_return AssetUpload::synced;
}

void deleteFileAt(const QString& path) {
    QFile::remove(path);
}

// Replaces a file that already exists at `newPath`. The error carries the old path.
void renameFile(const QString& path, const QString& newPath) {
    std::error_code ec;
    std::filesystem::rename(toFsPath(path), toFsPath(newPath), ec);
    if (ec) {
        throw FileError(path, QString::fromStdString(ec.message()));
    }
}

void closeOpenPdf(const QString& path) {
    pdfDocumentCache().close(path);
}

QList<ElementPtr> elementsOfAllPages(const BoardDocument& document) {
    QList<ElementPtr> elements = document.elements;
    for (const BoardPage& page : document.pages) {
        elements.append(page.elements);
    }
    return elements;
}

}  // namespace velnor
