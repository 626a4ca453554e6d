// Page export through the real asset store: encrypted pictures in a real data folder, the key
// in the test session's secret store.
#include "render/page_export.h"
#include "store/asset_store.h"

#include "base/file_io.h"
#include "store/app_data_dir.h"
#include "store/secret_stores.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

QByteArray pngOf(QRgb colour) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PageExportAssets : public ::testing::Test {
protected:
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        runSync(cipher_.idle());
        runSync(secrets_.real().remove(QString::fromUtf16(secure_entries::boardKey)));
        resetAppDataDirCache();
    }

    QTemporaryDir root_;
    QString data_ = QDir(root_.path()).filePath(QStringLiteral("data"));
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_};
    test::CountingStore secrets_{test::testSecureStorageService() +
                                 QStringLiteral("-page-export-")};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    BoardCipher cipher_{secrets_, timers_, {}};
    AssetStore assets_{QStringLiteral("Velnor"), cipher_, [this] { return data_; }};
};

// A board naming a file outside the assets folder reads nothing: the picture is left out and
// the page still exports, while a safe name draws from its encrypted asset.
TEST_F(PageExportAssets, UnsafeAssetNamesReadNothingOutsideTheDataFolder) {
    runSync(assets_.writeAsset(QStringLiteral("red.png"), pngOf(0xFFFF0000)));
    // Plain pictures beside and above the assets folder, where "../" names would reach.
    const QString outside = QDir(root_.path()).filePath(QStringLiteral("x.png"));
    const QString beside = QDir(data_).filePath(QStringLiteral("x.png"));
    QDir().mkpath(data_);
    test::writeFile(outside, pngOf(0xFF0000FF));
    test::writeFile(beside, pngOf(0xFF0000FF));
    const QString names[] = {QStringLiteral("../x.png"), QStringLiteral("../../x.png"), outside,
                             QStringLiteral("..\\x.png")};
    const ExportAssetReader reader = [this](QString name) { return assets_.readAsset(name); };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        BoardDocument d;
        d.id = QStringLiteral("b1");
        d.elements = {std::make_shared<ImageElement>(QStringLiteral("safe"), 0, 0, 100, 100,
                                                     QStringLiteral("red.png"), QString(), 20, 20),
                      std::make_shared<ImageElement>(QStringLiteral("bad"), 200, 0, 100, 100, name,
                                                     QString(), 20, 20)};
        const std::optional<PageImage> page = runSync(renderPageToPng(d, reader, 0));
        ASSERT_TRUE(page.has_value());
        const QImage image = QImage::fromData(page->pngBytes, "PNG");
        ASSERT_EQ(image.size(), QSize(760, 360));
        EXPECT_EQ(image.pixel(180, 180), 0xFFFF0000) << "the safe picture is drawn";
        EXPECT_EQ(image.pixel(580, 180), 0xFFFFFFFF) << "the unsafe one is left out";
    }
}

}  // namespace
}  // namespace velnor
