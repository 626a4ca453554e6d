// The batch write of an import's assets into a real assets folder, sealed under the real key.
#include "library/incoming_assets.h"

#include "device_fixture.h"

#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Each test works on a folder from device(), with the real cipher_ behind it. The batch gets only
// the folder path and a sealer, so files are prepared and read back through the device's own asset
// store, which shows that both write the same format.
class IncomingAssetsTest : public test::DevicesTest<test::DeviceFolder> {
protected:
    IncomingAssetsTest() : DevicesTest(u"-incoming") {}
};

TEST_F(IncomingAssetsTest, WritesSealedPicturesAndPlainPdfsAndNeverReplacesOtherBytes) {
    auto here = device();
    const QString dir = here->local.assets().assetsDir();
    runSync(here->local.assets().writeAsset(QStringLiteral("img_same.png"), "same"));
    runSync(here->local.assets().writeAsset(QStringLiteral("img_taken.png"), "theirs"));
    // writeIncomingAssets returns its map directly and awaits nothing, so the sealer has to be
    // fetched beforehand.
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());

    // The map leads from the name asked for to the name stored under. Callers must follow it:
    // "img_taken.png" already holds "theirs", so "mine" goes under a new name.
    const QHash<QString, QString> stored =
        writeIncomingAssets(dir, sealer,
                            {{QStringLiteral("img_new.png"), "picture"},
                             {QStringLiteral("doc_1.pdf"), "%PDF-1.4"},
                             {QStringLiteral("img_same.png"), "same"},
                             {QStringLiteral("img_taken.png"), "mine"}});

    EXPECT_EQ(stored.value(QStringLiteral("img_new.png")), QStringLiteral("img_new.png"));
    EXPECT_EQ(stored.value(QStringLiteral("doc_1.pdf")), QStringLiteral("doc_1.pdf"));
    EXPECT_EQ(stored.value(QStringLiteral("img_same.png")), QStringLiteral("img_same.png"));
    const QString fresh = stored.value(QStringLiteral("img_taken.png"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^img_\\d+\\.png$")).match(fresh).hasMatch())
        << fresh.toStdString();
    // Pictures sealed, PDFs plain, the other asset's bytes kept.
    EXPECT_NE(test::readFile(QDir(dir).filePath(QStringLiteral("img_new.png"))), "picture");
    // readAsset opens the seal, so it gives the picture back where the raw file above differs from
    // it.
    EXPECT_EQ(runSync(here->local.assets().readAsset(QStringLiteral("img_new.png"))), "picture");
    EXPECT_EQ(test::readFile(QDir(dir).filePath(QStringLiteral("doc_1.pdf"))), "%PDF-1.4");
    EXPECT_EQ(runSync(here->local.assets().readAsset(QStringLiteral("img_taken.png"))), "theirs");
    EXPECT_EQ(runSync(here->local.assets().readAsset(fresh)), "mine");
    // No temporary file is left.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 5);
}

TEST_F(IncomingAssetsTest, WithoutTheKeyOnlyPdfsAreWritten) {
    auto here = device();
    const QString dir = here->local.assets().assetsDir();
    const QHash<QString, QString> stored = writeIncomingAssets(
        dir, std::nullopt,
        {{QStringLiteral("img_1.png"), "picture"}, {QStringLiteral("doc_1.pdf"), "%PDF-1.4"}});
    // Absence from the map is how a caller learns that the picture was not stored; it is not
    // written unsealed instead.
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("doc_1.pdf")});
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("doc_1.pdf")});
}

}  // namespace
}  // namespace velnor
