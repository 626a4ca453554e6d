/*
 * Keeps the panel layout in memory and mirrors it to a JSON file. The first getter, setter or load
 * call fills the memory copy through layoutOf(). Each setter edits that copy through
 * layoutForChange(), and changedAndSave() then notifies and has putLayout() merge the fields into
 * a freshly read file object.
 */
#include "store/panel_layout_store.h"

#include "store/app_data_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace velnor {

namespace {

const QString kRight = QStringLiteral("right");
const QString kLocked = QStringLiteral("locked");
const QString kQuick = QStringLiteral("quick");
const QString kTimeline = QStringLiteral("timeline");
const QString kSpots = QStringLiteral("spots");

constexpr int kQuickToolCount = 3;

// A JSON value as text: strings as they are, whole numbers without a fraction, anything
// else as its JSON form.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Below 9.0e15 a double holds every whole number exactly (the limit is 2^53, about
            // 9.007e15), so the cast loses nothing: 3.0 becomes "3", while 2.5 goes on to the
            // shortest form that reads back the same.
            if (std::trunc(number) == number && std::abs(number) < 9.0e15) {
                return QString::number(qint64(number));
            }
            return QString::number(number, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}

// Takes only an array of exactly two numbers: [0.25, 1] gives the point (0.25, 1), while [0.25]
// and [0.25, "1"] give nothing. The numbers are passed on as they are, without clamping.
std::optional<QPointF> spotFrom(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) {
        return std::nullopt;
    }
    return QPointF(pair.at(0).toDouble(), pair.at(1).toDouble());
}

}  // namespace

QStringList PanelLayoutStore::defaultQuickTools() {
    return {QStringLiteral("pan"), QStringLiteral("pen"), QStringLiteral("brush")};
}

PanelLayoutStore::PanelLayoutStore(JsonSettingsFile file, QObject* parent)
    : Notifier(parent), file_(std::move(file)) {}

PanelLayoutStore::Layout PanelLayoutStore::layoutOf(const QJsonObject& stored) {
    Layout layout;
    const QJsonValue right = stored.value(kRight);
    // Only a stored boolean false gives false. A missing key reads as Undefined, which is no
    // boolean, and so ends at the default true, as a stored 0 does.
    layout.right = !(right.isBool() && !right.toBool());
    const QJsonValue locked = stored.value(kLocked);
    // The other way round from `right`: only a stored boolean true locks the panels.
    layout.locked = locked.isBool() && locked.toBool();

    const QJsonValue quick = stored.value(kQuick);
    // The count must match exactly, so a list of two or four tools keeps the defaults. The
    // elements are turned into text rather than refused: ["pan", 7, null] becomes "pan", "7",
    // "null".
    if (quick.isArray() && quick.toArray().size() == kQuickToolCount) {
        QStringList tools;
        for (const QJsonValue& tool : quick.toArray()) {
            tools.append(textForm(tool));
        }
        layout.quick = tools;
    }

    const QJsonValue timeline = stored.value(kTimeline);
    if (timeline.isBool()) {
        layout.timeline = timeline.toBool();
    }

    // toObject() gives an empty object for a value of any other type, so the loop then simply does
    // not run.
    const QJsonObject spots = stored.value(kSpots).toObject();
    for (auto it = spots.begin(); it != spots.end(); ++it) {
        if (const std::optional<QPointF> spot = spotFrom(it.value())) {
            layout.spots.insert(it.key(), *spot);
        }
    }
    return layout;
}

void PanelLayoutStore::putLayout(QJsonObject& stored, const Layout& layout) {
    stored.insert(kRight, layout.right);
    stored.insert(kLocked, layout.locked);
    stored.insert(kQuick, QJsonArray::fromStringList(layout.quick));
    // The unset state is written as an absent key. Without the removal, a choice from an earlier
    // save would stay in the file and be read back as the user's.
    if (layout.timeline) {
        stored.insert(kTimeline, *layout.timeline);
    } else {
        stored.remove(kTimeline);
    }
    // Built from nothing rather than merged with the stored spots, so that spots cleared in memory
    // also leave the file.
    QJsonObject spots;
    for (auto it = layout.spots.begin(); it != layout.spots.end(); ++it) {
        spots.insert(it.key(), QJsonArray{it.value().x(), it.value().y()});
    }
    stored.insert(kSpots, spots);
}

// Const because the getters call it, hence the mutable members. The flag is raised even when the
// file gives nothing but defaults, so the fields come from the file once per store.
const PanelLayoutStore::Layout& PanelLayoutStore::loadedLayout() const {
    if (loaded_) {
        return layout_;
    }
    loaded_ = true;
    layout_ = layoutOf(file_.read());
    return layout_;
}

// Setters have to take the layout from here and not from layout_ directly: a change made before
// the first load would be overwritten by that load.
PanelLayoutStore::Layout& PanelLayoutStore::layoutForChange() {
    loadedLayout();
    return layout_;
}

void PanelLayoutStore::loadPanelLayout() {
    // A getter or setter may have loaded the layout already; then even the first call here neither
    // reads nor notifies.
    if (loaded_) {
        return;
    }
    loadedLayout();
    notify();
}

void PanelLayoutStore::saveToolbarLayout() {
    const Layout& layout = loadedLayout();
    // The file is read again for its other keys only; for the layout's own keys the values in
    // memory win.
    QJsonObject stored = file_.read();
    putLayout(stored, layout);
    file_.write(stored);
}

void PanelLayoutStore::changedAndSave() {
    notify();
    saveToolbarLayout();
}

void PanelLayoutStore::setPanelSpot(const QString& panelId, QPointF position) {
    layoutForChange().spots.insert(panelId, position);
    changedAndSave();
}

void PanelLayoutStore::setQuickTools(const QStringList& toolIds) {
    layoutForChange().quick = toolIds;
    changedAndSave();
}

void PanelLayoutStore::setTimelineLayout(std::optional<bool> shown) {
    layoutForChange().timeline = shown;
    changedAndSave();
}

void PanelLayoutStore::setPanelsRight(bool right) {
    Layout& layout = layoutForChange();
    layout.right = right;
    layout.spots.clear();
    changedAndSave();
}

void PanelLayoutStore::setPanelsLocked(bool locked) {
    layoutForChange().locked = locked;
    changedAndSave();
}

void PanelLayoutStore::resetPanelLayout() {
    Layout& layout = layoutForChange();
    layout.spots.clear();
    layout.quick = defaultQuickTools();
    changedAndSave();
}

// Nothing means that the panel has no spot of its own, which the caller can so tell from a panel
// moved to (0, 0), the top left corner.
std::optional<QPointF> PanelLayoutStore::panelSpot(const QString& panelId) const {
    const QMap<QString, QPointF>& spots = loadedLayout().spots;
    const auto it = spots.constFind(panelId);
    if (it == spots.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

PanelLayoutStore& panelLayoutStore() {
    // Never destroyed: panels of every screen read it until the program ends.
    static auto* store = new PanelLayoutStore(
        JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("layout.json")));
    return *store;
}

}  // namespace velnor
