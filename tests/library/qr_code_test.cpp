// The QR widget drawn offscreen, saved as a PNG and read back by a real decoder (zbarimg).
#include "library/qr_code.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Where pictures worth looking at after a run go: VELNOR_TEST_ARTEFACTS, else beside the
// test program.
QString artefactPath(const QString& name) {
    QString dir = qEnvironmentVariable("VELNOR_TEST_ARTEFACTS");
    if (dir.isEmpty()) {
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    }
    // An existing folder is fine for mkpath. Its result is not checked, so a folder that cannot be
    // made shows up later, when the image fails to save.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

QImage render(QrCodeWidget& widget) {
    // RGB32 keeps alpha at 0xff, so pixels compare equal to qRgb values without masking.
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::red);  // anything the widget leaves unpainted shows
    widget.render(&image);
    return image;
}

TEST(QrCode, RenderedCodeDecodesToTheExactLinkWithWhiteEdges) {
    // A missing decoder fails the test instead of skipping it, so a run cannot pass without the
    // code having been read back.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        GTEST_FAIL() << "zbarimg is missing (zbar-tools)";
    }
    const QString link = QStringLiteral(
        "velnor://192.168.77.1:40123/abcdefghijkm#AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    QrCodeWidget widget(link);
    ASSERT_TRUE(widget.hasCode());
    EXPECT_EQ(widget.size(), QSize(230, 230));
    EXPECT_EQ(widget.accessibleName(), QStringLiteral("qr code"));

    const QImage image = render(widget);
    const QString path = artefactPath(QStringLiteral("share_qr_code.png"));
    ASSERT_TRUE(image.save(path, "PNG"));

    // i runs along an edge and d goes inwards from it: d = 9 checks row 9 and row 220, and the
    // same two columns. That makes a white band ten pixels deep on all four sides.
    for (int i = 0; i < 230; ++i) {
        for (int d = 0; d < 10; ++d) {
            ASSERT_EQ(image.pixel(i, d), qRgb(255, 255, 255)) << i << "," << d;
            ASSERT_EQ(image.pixel(i, 229 - d), qRgb(255, 255, 255)) << i << "," << 229 - d;
            ASSERT_EQ(image.pixel(d, i), qRgb(255, 255, 255)) << d << "," << i;
            ASSERT_EQ(image.pixel(229 - d, i), qRgb(255, 255, 255)) << 229 - d << "," << i;
        }
    }
    // Only black and white: no antialiased grey.
    for (int y = 0; y < 230; ++y) {
        for (int x = 0; x < 230; ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
        }
    }

    QProcess zbar;
    // With --raw the payload is printed without its symbology prefix, so after trimming the
    // newline the output must equal the link exactly.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
}

TEST(QrCode, SmallestVersionAtLevelLAndNoCodeForTooLongAText) {
    // 43 bytes fit version 3 at level L (53 bytes), not version 2 (32).
    const auto small = encodeQrCode(QString(43, QLatin1Char('a')));
    ASSERT_TRUE(small.has_value());
    // A QR code of version v has 17 + 4v modules a side: version 3 gives 29, while version 2 would
    // give 25.
    EXPECT_EQ(small->size, 29);
    EXPECT_EQ(small->dark.size(), std::size_t(29 * 29));

    // Version 40, the largest, holds 2953 bytes at level L, so 3000 cannot fit.
    const auto tooLong = encodeQrCode(QString(3000, QLatin1Char('a')));
    EXPECT_FALSE(tooLong.has_value());
    QrCodeWidget widget(QString(3000, QLatin1Char('a')));
    EXPECT_FALSE(widget.hasCode());
    const QImage image = render(widget);
    // The middle of the 230 px square is white and not the red fill, so the widget paints its
    // background even when it has no code to draw.
    EXPECT_EQ(image.pixel(115, 115), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace velnor
