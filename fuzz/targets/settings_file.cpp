// The settings files read at start ("preferences.json", "pen.json", "layout.json",
// "lang.json"): the same bytes go to each reader. Whatever a reader takes, its store's save
// (a read-modify-write of the file's object) writes a file that reads back to the same
// values, and keeps every other key of the file as it was.
#include "fuzz_target.h"

#include "store/json_settings_file.h"
#include "store/language_settings.h"
#include "store/panel_layout_store.h"
#include "store/pen_settings.h"
#include "store/preferences_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace velnor::fuzz::settings_file {

// The file a save writes, read again: JsonSettingsFile::write's bytes through its reader.
QJsonObject writtenAndRead(const QJsonObject& values) {
    return settingsObjectOf(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

// Qt (6.4) orders an object's keys by one rule for a key read from UTF-8 and by another for
// the same key made anew (it differs for keys mixing characters beyond U+FFFF with ones from
// U+E000 up), so its == and look-ups can miss a key that is there. Objects are compared
// here as their members sorted by key.
std::vector<std::pair<QString, QJsonValue>> membersOf(const QJsonObject& object) {
    std::vector<std::pair<QString, QJsonValue>> members;
    for (auto it = object.begin(); it != object.end(); ++it) {
        members.emplace_back(it.key(), it.value());
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return members;
}

bool sameJson(const QJsonValue& a, const QJsonValue& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.isObject()) {
        const auto x = membersOf(a.toObject());
        const auto y = membersOf(b.toObject());
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& m, const auto& n) {
            return m.first == n.first && sameJson(m.second, n.second);
        });
    }
    if (a.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const QJsonValue& m, const QJsonValue& n) { return sameJson(m, n); });
    }
    return a == b;
}

// The keys a save did not set are the file's own, unchanged.
void checkOthersKept(const QJsonObject& before, const QJsonObject& after,
                     const QSet<QString>& setBySave) {
    QHash<QString, QJsonValue> kept;
    for (const auto& [key, value] : membersOf(after)) {
        kept.insert(key, value);
    }
    for (const auto& [key, value] : membersOf(before)) {
        if (!setBySave.contains(key)) {
            VELNOR_FUZZ_CHECK(kept.contains(key));
            VELNOR_FUZZ_CHECK(sameJson(kept.value(key), value));
        }
    }
}

bool sameSpots(const QMap<QString, QPointF>& a, const QMap<QString, QPointF>& b) {
    if (a.keys() != b.keys()) {
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        const QPointF other = b.value(it.key());
        // Exact: QPointF's == forgives small differences.
        if (it.value().x() != other.x() || it.value().y() != other.y()) {
            return false;
        }
    }
    return true;
}

void preferences(const QJsonObject& stored) {
    const QList<Argb> recent = parseColorList(stored.value(u"recentColors"));
    const QList<Argb> saved = parseColorList(stored.value(u"savedColors"));
    QJsonObject values = stored;
    values.insert(QStringLiteral("recentColors"), colorListToJson(recent));
    values.insert(QStringLiteral("savedColors"), colorListToJson(saved));
    const QJsonObject again = writtenAndRead(values);
    VELNOR_FUZZ_CHECK(parseColorList(again.value(u"recentColors")) == recent);
    VELNOR_FUZZ_CHECK(parseColorList(again.value(u"savedColors")) == saved);
    checkOthersKept(stored, again, {QStringLiteral("recentColors"), QStringLiteral("savedColors")});
}

void pen(const QJsonObject& stored) {
    if (const std::optional<PalmMode> palm = storedPalmMode(stored)) {
        QJsonObject values = stored;
        values.insert(QStringLiteral("palm"), enumName(*palm));
        const QJsonObject again = writtenAndRead(values);
        VELNOR_FUZZ_CHECK(storedPalmMode(again) == palm);
        checkOthersKept(stored, again, {QStringLiteral("palm")});
    }
    const std::optional<PenButtonAction> button = storedPenButtonAction(stored);
    QJsonObject values = stored;
    values.insert(QStringLiteral("button"), button == PenButtonAction::eraser
                                                ? QStringLiteral("eraser")
                                                : QStringLiteral("select"));
    const QJsonObject again = writtenAndRead(values);
    VELNOR_FUZZ_CHECK(storedPenButtonAction(again) == button);
    checkOthersKept(stored, again, {QStringLiteral("button")});
}

void language(const QJsonObject& stored) {
    const std::optional<QString> code = storedLanguage(stored);
    if (!code) {
        return;
    }
    VELNOR_FUZZ_CHECK(*code == u"ar" || *code == u"en");
    QJsonObject values = stored;
    values.insert(QStringLiteral("lang"), *code);
    const QJsonObject again = writtenAndRead(values);
    VELNOR_FUZZ_CHECK(storedLanguage(again) == code);
    checkOthersKept(stored, again, {QStringLiteral("lang")});
}

void layout(const QJsonObject& stored) {
    const PanelLayoutStore::Layout read = PanelLayoutStore::layoutOf(stored);
    QJsonObject values = stored;
    PanelLayoutStore::putLayout(values, read);
    const QJsonObject again = writtenAndRead(values);
    const PanelLayoutStore::Layout reread = PanelLayoutStore::layoutOf(again);
    VELNOR_FUZZ_CHECK(reread.right == read.right);
    VELNOR_FUZZ_CHECK(reread.locked == read.locked);
    VELNOR_FUZZ_CHECK(reread.quick == read.quick);
    VELNOR_FUZZ_CHECK(reread.timeline == read.timeline);
    VELNOR_FUZZ_CHECK(sameSpots(reread.spots, read.spots));
    checkOthersKept(stored, again,
                    {QStringLiteral("right"), QStringLiteral("locked"), QStringLiteral("quick"),
                     QStringLiteral("timeline"), QStringLiteral("spots")});
}

}  // namespace velnor::fuzz::settings_file

VELNOR_FUZZ_TARGET(settings_file) {
    using namespace velnor::fuzz::settings_file;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonObject stored = velnor::settingsObjectOf(bytes);
    // Qt (6.4) keeps a text that starts with a raw U+FEFF with its mark for comparisons and
    // look-ups, but gives and writes it without, so such a key is another one once written.
    // The program writes no such text; for files with one only the reading runs.
    if (bytes.sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0).contains("\xEF\xBB\xBF")) {
        (void)velnor::parseColorList(stored.value(u"recentColors"));
        (void)velnor::storedPalmMode(stored);
        (void)velnor::storedLanguage(stored);
        (void)velnor::PanelLayoutStore::layoutOf(stored);
        return;
    }
    // The file as read is what a save writes back.
    VELNOR_FUZZ_CHECK(sameJson(writtenAndRead(stored), stored));
    preferences(stored);
    pen(stored);
    language(stored);
    layout(stored);
}
