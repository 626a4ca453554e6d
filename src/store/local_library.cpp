/*
 * Builds the board store and the asset store over one cipher and one folder source, and passes two
 * reads on to the board store.
 */
#include "store/local_library.h"

#include "store/app_data_dir.h"

#include <utility>

namespace velnor {

// boards_ copies `dataDir` and assets_ then moves it away, so boards_ has to stay declared first.
LocalLibrary::LocalLibrary(BoardCipher& cipher, std::function<QString()> dataDir)
    : boards_(QString::fromUtf16(productFolderName), cipher, dataDir),
      assets_(QString::fromUtf16(productFolderName), cipher, std::move(dataDir)) {}

LocalLibrary::~LocalLibrary() {
    life_.end();
}

QCoro::Task<QList<BoardSummary>> LocalLibrary::listSummaries() {
    return boards_.listBoardSummaries();
}

QCoro::Task<std::optional<QByteArray>> LocalLibrary::readThumbnail(QString boardId) {
    return boards_.readThumbnail(std::move(boardId));
}

}  // namespace velnor
