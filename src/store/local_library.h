#pragma once

#include "store/asset_store.h"
#include "store/board_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velnor {

class BoardCipher;

// The boards and assets of this device: what a guest opens and saves without any cloud.
// Lives as long as the program; the sync service and the screens borrow it. UI thread.
class LocalLibrary {
public:
    // `dataDir` gives the data folder of both stores (appDataDir by default; it may throw).
    explicit LocalLibrary(BoardCipher& cipher, std::function<QString()> dataDir = nullptr);
    ~LocalLibrary();
    LocalLibrary(const LocalLibrary&) = delete;
    LocalLibrary& operator=(const LocalLibrary&) = delete;

    BoardStore& boards() { return boards_; }
    AssetStore& assets() { return assets_; }
    // Ends with the library, before its stores go.
    LifeWatch lifeWatch() const { return life_.watch(); }

    // The summaries of the readable boards, in folder order (see
    // BoardStore::listBoardSummaries, which it is).
    QCoro::Task<QList<BoardSummary>> listSummaries();
    // The decrypted thumbnail of a board, or none when missing or unreadable.
    QCoro::Task<std::optional<QByteArray>> readThumbnail(QString boardId);

private:
    BoardStore boards_;
    AssetStore assets_;
    LifeToken life_;
};

}  // namespace velnor
