#pragma once

#include "base/notifier.h"
#include "editor/prepared_image.h"
#include "model/board_document.h"
#include "model/enums.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velnor {

// The asset names of every image element (pictures and their PDF sources).
QSet<QString> assetNamesOf(const QList<ElementPtr>& elements);

// Reads a stored asset's path (nothing when absent) and writes one; given by the store.
using AssetReader = std::function<QCoro::Task<std::optional<QString>>(QString)>;
using AssetWriter = std::function<QCoro::Task<>(QString, QByteArray)>;

// What saves, syncs, exports or lists an open board needs of it: the one seam between the
// editing state and the stores. The board's controller implements it; whoever saves holds
// it by shared ownership, so a save still running keeps the content readable after the
// screen closed. UI thread.
class OpenBoard {
public:
    // Replaces the board by `document`: one page per stored page with new running ids, the
    // template, the paper, the stored current page (clamped) with a forced history entry;
    // then starts loading its fonts and notifies.
    virtual void loadDocument(const BoardDocument& document) = 0;
    // The pages as they are to be saved, elements copied. While a history snapshot is
    // previewed, the current page's live content (put aside) is what is saved, not the
    // preview.
    virtual QList<BoardPage> savedPages() const = 0;
    // The document's content from the board as it is to be saved: the pages, the current
    // page, the template and the paper; the other fields are left as they are.
    virtual void fillSavedContent(BoardDocument& document) const = 0;
    virtual int currentPageIndex() const = 0;
    // What the first page shows: its content, by its lists' stamps, and the board's paper and
    // template. Two equal looks show the same, so the thumbnail need not be drawn again.
    struct FirstPageLook {
        std::uint64_t strokes = 0;
        std::uint64_t elements = 0;
        Argb paper = 0;
        BoardBackground background = BoardBackground::plain;
        bool operator==(const FirstPageLook&) const = default;
    };
    virtual FirstPageLook firstPageLook() const = 0;
    // The assets the board uses now, by the same rule as savedPages().
    virtual QSet<QString> usedAssets() const = 0;
    // Pictures added or replaced during the session, and the bytes of those not yet written.
    virtual const QSet<QString>& touchedAssetNames() const = 0;
    virtual std::optional<QByteArray> unwrittenAssetBytes(const QString& name) const = 0;
    // The assets of what was copied: they may still be pasted into any board.
    virtual QSet<QString> clipboardAssets() const = 0;
    // The pictures' previews, for the thumbnail.
    virtual const QHash<QString, QImage>& previewImages() const = 0;
    virtual void setReadOnly(bool on) = 0;
    virtual void setAssetAccess(AssetReader reader, AssetWriter writer) = 0;
    // Notifies after every change that should be saved.
    virtual Notifier& contentEdits() = 0;
    // Notifies after every page change.
    virtual Notifier& pageSwitches() = 0;

    // The pictures: the current page's elements, keeping an asset's bytes with its
    // preview (then notifying), and laying new pictures out on the current page.
    virtual const QList<ElementPtr>& currentPageElements() const = 0;
    virtual QCoro::Task<> cacheImageAsset(QString assetName, QByteArray bytes) = 0;
    virtual QCoro::Task<> placePreparedImages(QList<PreparedImage> images) = 0;

protected:
    ~OpenBoard() = default;
};

}  // namespace velnor
