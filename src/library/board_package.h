#pragma once

#include "library/program_life.h"
#include "model/board_document.h"
#include "store/store_errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velnor {

class AssetStore;
class BoardStore;
class CloudSyncService;

// A board whose package would break one of the reader's limits (a PDF of more than about
// 67 MB, too many assets, more than 200 MiB in all). Its message names the board.
class BoardTooLargeError : public UserFacingError {
public:
    explicit BoardTooLargeError(const QString& title)
        : UserFacingError(messageFor(title)), title_(title) {}
    const QString& title() const { return title_; }
    // The message for the board titled `title`, in the current UI language.
    static QString messageFor(const QString& title);
    // How a list of boards names one: its title in quotes, "Untitled" when it has none.
    static QString quotedTitle(const QString& title);

private:
    QString title_;
};

// The board package: one compact UTF-8 JSON object that carries a whole board with the
// pictures and PDF files it shows, as {"format": "velnor", "version": 1, "board": <the board
// file's JSON>, "assets": {name: standard padded base64 of the plain bytes}}. It is the
// exported board file, each entry of a backup and the payload of a local-network share.
// The limits are in board_package_limits.h. UI thread. `services` is the life of the stores
// given: once it has ended, a call touches them no more and gives an empty result.

// The package of a stored board. Assets are listed in first-use order (page by page, each
// picture's asset, then its PDF); one this device cannot read is left out while the board
// keeps naming it. A board a newer version wrote goes as its file's text, unchanged, with
// every stored asset that text names. Throws BoardMissingError when the board cannot be
// loaded, and a BoardTooLargeError when the package would break one of the reader's limits.
QCoro::Task<QByteArray> buildBoardPackage(BoardStore& boards, AssetStore& assets, QString boardId,
                                          LifeWatch services = programLife());

// The board of a package (or of a board file on its own), as read: its id and dates are kept.
// Writes the package's assets first, each one skipped without a word when its entry or its
// write fails. An asset already stored with the same bytes is kept; one stored with other
// bytes is never replaced: the incoming bytes get a fresh name and the board is changed to
// name it. Picture elements that name an asset no package may carry are left out. Every
// refusal is a BoardMissingError with "the file is not valid" and no detail, or, for a board
// a newer version wrote, with the text that says so; then no asset has been written.
QCoro::Task<BoardDocument> readBoardPackage(AssetStore& assets, QByteArray bytes,
                                            LifeWatch services = programLife());

// What readBoardPackage takes from a package before it writes anything: the board, and the
// asset entries that passed every test, decoded, the first of each name only, in the
// package's order. Nothing when the package is refused. Its size is not checked here:
// readBoardPackage refuses one past maxPackageBytes first. Any thread.
struct ParsedBoardPackage {
    BoardDocument board;
    QList<std::pair<QString, QByteArray>> assets;
    // For a board a newer version wrote, its text as the package holds it.
    std::optional<QByteArray> newerBoardText;
};
std::optional<ParsedBoardPackage> parseBoardPackage(const QByteArray& bytes);

// Reads the package and stores its board as a new board (a new id, modified now, "Untitled"
// when it has no title) with its thumbnail; gives the new id. A board a newer version wrote
// is stored as its own text, where only those three and the names of assets stored under
// fresh names change, and it opens read-only as any such board does. Throws as
// readBoardPackage (but takes a newer version's board), and when the board cannot be saved.
QCoro::Task<QString> storeImportedBoard(CloudSyncService& sync, QByteArray bytes,
                                        LifeWatch services = programLife());

}  // namespace velnor
