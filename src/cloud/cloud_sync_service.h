#pragma once

#include "base/life_token.h"
#include "base/timer.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "store/store_errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "store/json_settings_file.h"
#include "store/local_library.h"

namespace velnor {

// One card of the board library: a board on this device, in the active provider's folder, or
// both.
struct BoardLibraryEntry {
    QString id;
    // Never blank: a blank or untitled board shows the default title of its time.
    QString title;
    // UTC microseconds since the epoch; none for a cloud-only board without a readable time.
    std::optional<std::int64_t> modifiedAt;
    bool onDevice = false;
    bool inCloud = false;
    bool hasLocalChanges = false;
    // PNG bytes of the device copy's thumbnail.
    std::optional<QByteArray> thumbnail;
    QString notebook;  // "" for none
    QString section;   // "" for none
    int pageCount = 1;
    // The cloud copy changed on another device while this one changed too: both are kept,
    // the other device's as a board of its own here, until the user chooses one.
    bool cloudConflict = false;
    // The title of the board that holds the other device's copy, when it is on this device.
    QString conflictCopyTitle;
    // Pictures of the board that could not go to the cloud and stay on this device.
    int picturesOnDevice = 0;
    // A fresh listing names a cloud copy other than the one this device last transferred.
    bool cloudChanged = false;

    friend bool operator==(const BoardLibraryEntry&, const BoardLibraryEntry&) = default;
};

// What the board's card says of its cloud copy until it is resolved, translated; "" for
// nothing to say.
QString boardCloudNoticeText(const BoardLibraryEntry& entry);

// The board ids a provider's file names hold: each name of a board file whose id is safe
// (isSafeName), once, in listing order.
QStringList boardIdsInListing(const QStringList& names);

// Whether an upload may replace a cloud copy that changed since this device's last
// transfer of the board.
enum class UploadGuard {
    // The user asked for this upload: this device's copy wins.
    replaceCloudCopy,
    // An automatic upload: a cloud copy written elsewhere since is never overwritten.
    keepChangedCloudCopy,
};

// The app-wide owner of the cloud index and listing files, which moves the local library's
// boards to and from the active provider and lists both for the home screen. Lives as long
// as the program. A transfer that resumes after the service, the cloud service or the local
// library went ends there, touching and telling nothing. UI thread.
class CloudSyncService {
public:
    // `dataDir` gives the data folder of the cloud files (appDataDir by default; it may
    // throw). Both references must outlive the service.
    CloudSyncService(CloudService& cloud, LocalLibrary& local,
                     std::function<QString()> dataDir = nullptr);
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    CloudService& cloud() const { return cloud_; }
    LocalLibrary& local() const { return local_; }
    // "cloud_index.json": board id -> {"provider", "boardModifiedAt"} of its last transfer.
    JsonSettingsFile& cloudIndex() { return cloudIndex_; }
    // "cloud_listing.json": {"provider", "syncedAt", "entries"} of the last fresh listing.
    JsonSettingsFile& cloudListing() { return cloudListing_; }
    // Whether the last load that asked for the remote listing got one.
    bool lastListingRemote() const { return lastListingRemote_; }
    void setLastListingRemote(bool remote) { lastListingRemote_ = remote; }

    // Where the listing's time limits run; the event loop unless a test sets one.
    void setTimers(TimerSource& timers) { timers_ = &timers; }
    std::chrono::milliseconds listingLimit() const { return listingLimit_; }
    std::chrono::milliseconds metadataLimit() const { return metadataLimit_; }
    // Metadata files fetched at the same time.
    static constexpr int metadataGroupSize = 6;

    // The largest downloaded board text accepted (the package limit), and the longest asset
    // text decoded; longer ones are refused before decoding.
    qsizetype maxBoardJsonBytes() const { return maxBoardJsonBytes_; }
    void setMaxBoardJsonBytes(qsizetype bytes) { maxBoardJsonBytes_ = bytes; }
    qsizetype maxAssetTextChars() const { return maxAssetTextChars_; }
    void setMaxAssetTextChars(qsizetype chars) { maxAssetTextChars_ = chars; }
    // The width downloaded pictures are decoded at for the thumbnail.
    static constexpr int thumbnailPictureWidth = 800;

    // The index's "boardModifiedAt" of the board when its last transfer was with this
    // provider; none otherwise.
    std::optional<std::int64_t> indexedModifiedAt(const QString& boardId,
                                                  const QString& providerId) const;

    // Uploads the board's assets that are not marked as uploaded, then the board and its
    // metadata, to the active provider; records the transfer in the cloud index with the
    // version the provider gives the board file. A failed metadata upload is sent once more
    // at once; until it succeeds the board counts as not uploaded. With keepChangedCloudCopy
    // it first checks the cloud copy (cloudCopyChangedElsewhere): when it changed since this
    // device's last transfer and is none this device sent, it is stored here as a board of
    // its own (keepBothCopies) and the upload fails with a CloudError, sending nothing. A
    // board in that state is never uploaded automatically until the user chooses a copy.
    // Failures after the checks go to handleSyncError and on to the caller.
    QCoro::Task<> uploadBoardToCloud(QString boardId,
                                     UploadGuard guard = UploadGuard::replaceCloudCopy);
    // Compares the board with its cloud copy by what this device last transferred: a cloud
    // copy that did not change gives way to local changes (uploaded), one that changed
    // replaces an unchanged, blank or missing local board (downloaded), and when both
    // changed both are kept (keptBoth). A failure to read the cloud goes to handleSyncError
    // and gives none.
    QCoro::Task<BoardSyncResult> syncBoardWithCloud(QString boardId);
    // Whether an upload of the board would replace a cloud copy another device changed:
    // its cloud copy was kept beside it already, or it is not the one this device last
    // transferred nor one it sent. Reads only the file's version when that tells.
    QCoro::Task<bool> cloudCopyChangedElsewhere(QString boardId);
    // Stores the cloud copy under `boardId` with the pictures this device lacks, and its
    // thumbnail. A missing board fails with BoardMissingError.
    QCoro::Task<> downloadBoardFromCloud(QString boardId);
    // The thumbnail of a board's first page with its pictures decoded at 800 pixels wide,
    // or none for an empty page.
    QCoro::Task<std::optional<QByteArray>> buildDownloadedThumbnail(BoardDocument board);
    // Removes the board's cloud files and the cloud files of its assets that no other board
    // uses, here or in the cloud; this device's files stay.
    QCoro::Task<> deleteBoardFromCloud(QString boardId);

    // The cloud index entry of the board becomes {"provider", "boardModifiedAt"} and, when
    // known, "cloudVersion" (the board file's version at that transfer) and
    // "picturesOnDevice" (pictures that could not go up), in that order; the other entries
    // are kept as they are. A kept conflict ends with it. The board's sent copies are
    // forgotten.
    void recordSyncMeta(const QString& boardId, const QString& providerId, std::int64_t modifiedAt,
                        std::optional<QString> cloudVersion = std::nullopt,
                        int picturesOnDevice = 0);
    // The index's "cloudVersion" of the board when its last transfer was with this provider.
    std::optional<QString> indexedVersion(const QString& boardId, const QString& providerId) const;
    // The board whose copy holds the other device's changes, when the board's cloud copy was
    // kept beside it for this provider and the user has not chosen yet: {id, title}.
    std::optional<std::pair<QString, QString>> keptConflict(const QString& boardId,
                                                            const QString& providerId) const;
    // Removes the board's entry from the cloud index, if it has one (the others keep their
    // order), and forgets its sent copies.
    void dropIndexEntry(const QString& boardId);
    // The modification times of the board's copies sent to the provider since its last
    // completed transfer, oldest first.
    QList<std::int64_t> sentModifiedTimes(const QString& boardId, const QString& providerId) const;
    // Removes the board's entry from the listing cache, if it has one.
    void dropListingEntry(const QString& boardId);
    // Forgets which assets are in the provider's folder, and which were too large for it:
    // deletes its upload markers and its marks of assets kept on this device.
    void forgetUploadedAssets(const QString& providerId);

    // The library the home screen shows, newest first, entries without a time last. Without
    // `refreshRemote` only local files are read (boards, the cloud index, the listing cache).
    // A failing remote listing never fails the call (it goes to the cloud service's
    // handleSyncError; a listing that does not answer in time counts as no network); a
    // failing local listing does. Damaged fields of the two files count as absent for their
    // one entry, and cloud names that are not safe names are left out.
    QCoro::Task<QList<BoardLibraryEntry>> loadBoardLibrary(bool refreshRemote = true);
    // The decrypted thumbnail of a board, or none when missing or unreadable.
    QCoro::Task<std::optional<QByteArray>> readBoardThumbnail(QString boardId);

private:
    // What one loadBoardLibrary gathers, step by step.
    struct LibraryLoad;
    // The steps of loadBoardLibrary, in order.
    QCoro::Task<> readLocalSummaries(LibraryLoad& load);
    void readIndexAndListingCache(LibraryLoad& load);
    QCoro::Task<> fetchRemoteListing(LibraryLoad& load);
    void writeListingCache(const LibraryLoad& load, const QStringList& remoteIds);
    QCoro::Task<QList<BoardLibraryEntry>> localEntries(const LibraryLoad& load);
    QList<BoardLibraryEntry> cloudOnlyEntries(const LibraryLoad& load);
    static void sortNewestFirst(QList<BoardLibraryEntry>& library);
    void publishNotices(const QList<BoardLibraryEntry>& library);

    // The transfer steps the public operations share.
    QCoro::Task<> downloadMissingAssets(std::shared_ptr<CloudClient> client, BoardDocument board);
    // The board with the pictures this device lacks and its thumbnail, stored under its id.
    QCoro::Task<> storeDownloadedBoard(std::shared_ptr<CloudClient> client, BoardDocument board);
    // Stores the cloud copy of `local` as a new board beside it, marks the conflict in the
    // index and tells the user once.
    QCoro::Task<> keepBothCopies(std::shared_ptr<CloudClient> client, BoardDocument local,
                                 std::optional<QString> cloudVersion);
    // The modification times that count as this device's own copies of the board: the one
    // of its last transfer, the ones it sent since, and the local copy's.
    QList<std::int64_t> ownCopyTimes(const QString& boardId, const QString& providerId,
                                     std::optional<std::int64_t> localTime) const;
    // Replaces or drops the board's notice for what its index entry says now.
    void refreshNotice(const QString& boardId, const QString& title);

    // This service's life (within the cloud service's) and the local library's: what resumes
    // after an await asks both before touching anything.
    struct Lives {
        LifeWatch service;
        LifeWatch local;
        explicit operator bool() const { return service.alive() && local.alive(); }
    };
    Lives lives() const { return {life_.watch(), localLife_}; }

    CloudService& cloud_;
    LocalLibrary& local_;
    BoardStore& boards_;
    AssetStore& assets_;
    JsonSettingsFile cloudIndex_;
    JsonSettingsFile cloudListing_;
    // "cloud_sent.json": board id -> {"provider", "modifiedAt": [times]} of the copies this
    // device began to upload since the board's last completed transfer. An upload cut off
    // partway may have left any of them in the cloud: they count as this device's own.
    JsonSettingsFile sentCopies_;
    bool lastListingRemote_ = false;
    TimerSource* timers_ = &qtTimerSource();
    std::chrono::milliseconds listingLimit_{8000};
    std::chrono::milliseconds metadataLimit_{5000};
    qsizetype maxBoardJsonBytes_ = 209'715'200;
    qsizetype maxAssetTextChars_ = 90'000'000;
    LifeToken life_;
    LifeWatch localLife_;
};

}  // namespace velnor
