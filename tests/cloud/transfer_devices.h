/*
 * Sets up two devices over one fake Google drive and one fake Microsoft drive, with builders for
 * the strokes, pictures, boards and images they exchange. The fixture links both devices to the
 * provider named by the test parameter. A test saves and loads boards through a device's own
 * store, and reads what reached the cloud through cloudFiles(), whichever provider is in use.
 * Tokens and clock belong to the device, while the HTTP object, the two drives and the temporary
 * root folder are shared.
 */
#pragma once

// Two devices (two data folders, two services) over one fake cloud, through the real drive
// clients and HTTP for both providers.
#include "cloud/cloud_device.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/fake_drives.h"
#include "model/elements.h"
#include "store/app_data_dir.h"
#include "support/manual_time.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace velnor::test {

inline constexpr std::int64_t kMicroStamp = 1'765'000'000'123'456;  // ….123456 µs

inline StrokePtr inkStroke(const QString& id) {
    auto s = std::make_shared<Stroke>();
    s->id = id;
    s->width = 4;
    s->points = {StrokePoint{10, 10, 1}, StrokePoint{200, 120, 1}};
    return s;
}

// The page number goes with the PDF: with a pdf it is 1, without one both optionals are empty.
inline ElementPtr picture(const QString& id, const QString& asset,
                          std::optional<QString> pdf = std::nullopt) {
    return std::make_shared<ImageElement>(id, 0, 0, 300, 200, asset, QString(), 30, 20, false, 0,
                                          pdf, pdf ? std::optional(1) : std::nullopt);
}

// With the default strokes, two boards hold a stroke with the same id, s1, so pass other ids where
// they must differ.
inline BoardDocument board(const QString& id, std::int64_t modifiedAt,
                           QList<ElementPtr> elements = {},
                           QStringList strokes = {QStringLiteral("s1")}) {
    BoardDocument d;
    d.id = id;
    d.title = QStringLiteral("سبورة ") + id;
    d.modifiedAt = modifiedAt;
    d.elements = std::move(elements);
    for (const QString& s : strokes) {
        d.strokes << inkStroke(s);
    }
    d.notebook = QStringLiteral("دفتر");
    return d;
}

inline QByteArray png(QSize size = {30, 20}) {
    return pngBytes(size.width(), size.height(), Qt::blue);
}

// One device on the tests' fixed time.
struct Device : CloudDevice {
    Device(const QString& name, const QString& root) : CloudDevice(name, root, kMicroStamp) {}
};

// Two devices linked to the provider the parameter names ("google" or "microsoft").
class TwoDevicesTest : public ::testing::TestWithParam<const char*> {
protected:
    TwoDevicesTest() {
        for (Device* device : {&one_, &two_}) {
            device->link(provider(), makeClient(*device));
            device->cloud.clock = &device->clock;
        }
    }

    QString provider() const { return QString::fromLatin1(GetParam()); }
    bool google() const { return provider() == u"google"; }
    // The cast makes the first branch a FakeDrive&, so the second converts to it and the
    // conditional has one type.
    FakeDrive& fakeDrive() { return google() ? static_cast<FakeDrive&>(drive_) : graph_; }
    std::shared_ptr<CloudClient> makeClient(Device& device) {
        return fakeDriveClient(provider(), device.cloud.tokenStore, http_, drive_, graph_);
    }

    void save(Device& device, const BoardDocument& d) {
        runSync(device.local.boards().saveBoard(d));
    }
    std::optional<BoardDocument> load(Device& device, const QString& id) {
        return runSync(device.local.boards().loadBoard(id));
    }

    // The cloud folder: name -> content.
    QMap<QString, QByteArray> cloudFiles() const {
        // Files of the same name become one entry and the last one listed wins, so duplicates on
        // the Google drive do not show here.
        QMap<QString, QByteArray> files;
        if (google()) {
            for (const auto& f : drive_.files) {
                files.insert(f.name, f.bytes);
            }
        } else {
            for (const auto& [name, bytes] : graph_.files) {
                files.insert(name, bytes);
            }
        }
        return files;
    }

    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    FakeGoogleDrive drive_;
    FakeGraph graph_;
    // Declared before the devices because their initializers read its path; it also outlives them,
    // since members are destroyed in reverse order.
    QTemporaryDir root_;
    Device one_{QStringLiteral("one"), root_.path()};
    Device two_{QStringLiteral("two"), root_.path()};
};

}  // namespace velnor::test
