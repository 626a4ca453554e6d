#pragma once

#include "store/board_cipher.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velnor {

// Writes the assets of one import into the assets folder `dir` as one batch: each to a
// temporary file of its own, all of them flushed to the disk with one sync, then each renamed
// into place and the folder synced once. An asset already stored with the same bytes is kept;
// one stored with other bytes is never replaced: the incoming bytes get a fresh name. Pictures
// are sealed with `sealer` (without one they are not written); PDFs stay plain. An asset that
// cannot be written is skipped. Gives the name each written or kept asset is stored under.
// Names must be package asset names. Any thread; meant for a worker.
QHash<QString, QString> writeIncomingAssets(const QString& dir,
                                            const std::optional<BoardCipher::Sealer>& sealer,
                                            QList<std::pair<QString, QByteArray>> assets);

}  // namespace velnor
