#pragma once

// A board that a later version wrote, stored in a real data folder: what every copy of it
// (package, backup entry, share) must carry unchanged.
#include "model/board_json.h"
#include "store/board_cipher.h"
#include "store/local_library.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velnor::test {

// Version 9 with keys this version does not know: one at the top, and one in a picture that
// names a second asset, which only the text tells of. "2.50" would not survive a rewrite.
inline QByteArray newerBoardText(const QString& id, const QString& title) {
    BoardDocument board;
    board.id = id;
    board.title = title;
    board.modifiedAt = 1'700'000'000'000'000;
    board.elements = {std::make_shared<ImageElement>(
        QStringLiteral("e1"), 10, 20, 300, 200, QStringLiteral("img_9.png"), QStringLiteral("l"),
        30, 20, false, 0, std::nullopt, std::nullopt, std::nullopt)};
    QByteArray text = boardToJson(board);
    EXPECT_TRUE(text.startsWith(R"({"version":5,)"));
    text.replace(0, 13, R"({"version":9,"laterKey":{"kept":[1,2.50]},)");
    const QByteArray asset = R"("assetName":"img_9.png")";
    EXPECT_TRUE(text.contains(asset));
    text.replace(asset, asset + R"(,"maskAsset":"mask_9.png")");
    return text;
}

struct StoredNewerBoard {
    QByteArray text;    // the board's JSON as the later version wrote it
    QByteArray sealed;  // the file's bytes
};

// Stores the board sealed under the device's key, with both assets.
inline StoredNewerBoard storeNewerBoard(LocalLibrary& local, BoardCipher& cipher, const QString& id,
                                        const QString& title) {
    StoredNewerBoard stored;
    stored.text = newerBoardText(id, title);
    stored.sealed = runSync(cipher.sealer()).seal(stored.text);
    writeFile(local.boards().boardFile(id), stored.sealed);
    runSync(local.assets().writeAsset(QStringLiteral("img_9.png"), QByteArray("picture")));
    runSync(local.assets().writeAsset(QStringLiteral("mask_9.png"), QByteArray("mask")));
    const std::optional<BoardDocument> loaded = runSync(local.boards().loadBoard(id));
    EXPECT_TRUE(loaded && writtenByNewerVersion(*loaded)) << "it reads as a newer board";
    return stored;
}

// The package holds exactly `text` as its board, and both assets with their bytes.
inline void expectCarriesStoredText(const QByteArray& package, const QByteArray& text) {
    EXPECT_TRUE(
        package.startsWith(R"({"format":"velnor","version":1,"board":)" + text + R"(,"assets":{)"))
        << package.left(400).toStdString();
    const QJsonObject assets =
        QJsonDocument::fromJson(package).object().value(u"assets").toObject();
    EXPECT_EQ(assets.keys(),
              QStringList({QStringLiteral("img_9.png"), QStringLiteral("mask_9.png")}));
    EXPECT_EQ(QByteArray::fromBase64(assets.value(u"img_9.png").toString().toLatin1()), "picture");
    EXPECT_EQ(QByteArray::fromBase64(assets.value(u"mask_9.png").toString().toLatin1()), "mask");
}

inline const QString kNewerBoardRefused = QStringLiteral(
    "كتبت هذه السبورة نسخة أحدث من البرنامج، فلا يمكن أخذها هنا حتى لا يضيع منها شيء. "
    "حدّث البرنامج.");

}  // namespace velnor::test
