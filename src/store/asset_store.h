#pragma once

#include "base/life_token.h"
#include "model/board_document.h"
#include "store/board_cipher.h"
#include "store/cloud_provider_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velnor {

// What an upload of one asset came to.
enum class AssetUpload {
    // In the provider's folder: sent now, or before.
    synced,
    // Too large for the cloud: marked, and stays on this device only.
    keptOnDevice,
    // Missing or unreadable here: nothing was sent.
    unavailable,
};

// The "assets" subfolder of the data folder: pictures (encrypted) and PDF files (plain, so
// the PDF engine can open them), with per-provider upload markers beside them. Names must
// be safe names: anything else is never read, written, renamed or deleted. UI thread; one
// instance for the program.
class AssetStore {
public:
    AssetStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir = nullptr);
    ~AssetStore();
    AssetStore(const AssetStore&) = delete;
    AssetStore& operator=(const AssetStore&) = delete;

    const QString& appName() const { return appName_; }
    // The assets folder, created on first use. Throws DataFolderError.
    QString assetsDir();
    // Throws UnsafeNameError, DataFolderError.
    QString assetFile(const QString& name);

    // The plain bytes, or nothing: missing, refused name, another key, damaged.
    QCoro::Task<std::optional<QByteArray>> readAsset(QString name);
    // Replaces the asset atomically; any failure throws and leaves the old file as it was. A
    // store destroyed while the key loads writes nothing and throws StoreClosedError.
    QCoro::Task<> writeAsset(QString name, QByteArray bytes);
    std::optional<QString> assetPathIfExists(const QString& name);
    // The key, for sealing and opening many assets on a worker (an import's whole batch).
    // Throws CipherError.
    QCoro::Task<BoardCipher::Sealer> sealer() { return cipher_.sealer(); }

    // The upload marker (name + "." + provider + ".synced", holding "1").
    void markAssetSynced(const QString& name, const QString& providerId);
    bool isAssetSynced(const QString& name, const QString& providerId);
    void deleteSyncedMarker(const QString& name, const QString& providerId);
    // The asset names that carry a marker of the provider, in folder order; none when the
    // folder cannot be read.
    QStringList syncedAssetNames(const QString& providerId);

    // The marker of an asset too large for the cloud (name + "." + provider + ".kept",
    // holding "1"): uploads pass over it without reading it again.
    bool isAssetKeptOnDevice(const QString& name, const QString& providerId);
    // Deletes the provider's markers of assets kept on this device.
    void forgetKeptAssets(const QString& providerId);

    // Puts a PDF that the sweep moved aside (name + ".trashed") back, unless the asset
    // exists again.
    void restoreTrashedAsset(const QString& name);

    // Uploads the asset as base64 text under "asset_" + name + ".b64" unless it is already
    // marked for this provider (synced or kept) or missing; then marks it synced. An asset
    // over maxUploadBytes is not sent and is marked kept. A failed upload throws and writes
    // no marker; so does a store destroyed meanwhile (StoreClosedError).
    QCoro::Task<AssetUpload> uploadAssetIfUnsynced(CloudProviderClient& client,
                                                   std::optional<QString> name);

    // The largest asset that goes to the cloud, in plain bytes: the largest picture an
    // import takes.
    static constexpr qint64 maxUploadBytes = 62'914'560;

private:
    // name + "." + provider + suffix, or none for an unsafe name or provider.
    std::optional<QString> markerFile(const QString& name, const QString& providerId,
                                      QLatin1String suffix);
    void writeMarker(const QString& name, const QString& providerId, QLatin1String suffix);
    bool hasMarker(const QString& name, const QString& providerId, QLatin1String suffix);
    void deleteMarker(const QString& name, const QString& providerId, QLatin1String suffix);
    QStringList markedAssetNames(const QString& providerId, QLatin1String suffix);

    QString appName_;
    BoardCipher& cipher_;
    std::function<QString()> dataDir_;
    std::optional<QString> assetsDir_;
    LifeToken life_;
};

// Plain file operations the session and the home screen use on store files.
void deleteFileAt(const QString& path);
// Throws FileError.
void renameFile(const QString& path, const QString& newPath);
// Closes the PDF document the program holds open for `path`, so the file can be moved.
void closeOpenPdf(const QString& path);

// The first page's elements, then each further page's, in page order.
QList<ElementPtr> elementsOfAllPages(const BoardDocument& document);

}  // namespace velnor
