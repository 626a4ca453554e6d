#pragma once

#include "base/notifier.h"
#include "store/json_settings_file.h"

#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace velnor {

// Where the floating panels of the board screen sit and four other layout choices, kept in
// "layout.json". A panel position is (x, y) in 0..1: 0 puts the panel on the area's
// left (top) edge, 1 on its right (bottom) edge, values between place it linearly in the
// free room. Positions are absolute and never mirrored by the text direction.
//
// Every setter changes its field, notifies, then saves at once; reading and writing never
// fail visibly (a missing or damaged file gives the defaults, a failed write is dropped).
// Other keys of the file survive every save. UI thread.
class PanelLayoutStore : public Notifier {
    Q_OBJECT

public:
    static QStringList defaultQuickTools();

    explicit PanelLayoutStore(JsonSettingsFile file, QObject* parent = nullptr);

    // Every read and every setter loads the file first when nobody has yet, so a change
    // made before anything else read the layout keeps the stored values beside it.

    // true: the default panel positions apply as listed; false: every default x is mirrored.
    bool right() const { return loadedLayout().right; }
    // true: no panel can be moved.
    bool locked() const { return loadedLayout().locked; }
    // The tool ids of the tool bar's quick bar; not validated here.
    const QStringList& quick() const { return loadedLayout().quick; }
    // Nothing: the board screen decides by its width; else the user's choice.
    std::optional<bool> timeline() const { return loadedLayout().timeline; }
    // The position of each panel that was moved, by panel id.
    const QMap<QString, QPointF>& spots() const { return loadedLayout().spots; }
    bool loaded() const { return loaded_; }

    // Reads the file once per store and notifies; later calls do nothing.
    void loadPanelLayout();
    // Read-modify-write of the file: replaces "right", "locked", "quick", "timeline"
    // (removed when unset) and "spots".
    void saveToolbarLayout();

    void setPanelSpot(const QString& panelId, QPointF position);
    void setQuickTools(const QStringList& toolIds);
    void setTimelineLayout(std::optional<bool> shown);
    // Also clears every spot, so each panel returns to its (possibly mirrored) default.
    void setPanelsRight(bool right);
    void setPanelsLocked(bool locked);
    // Clears every spot and restores the default quick tools; right, locked and the
    // timeline choice stay.
    void resetPanelLayout();

    std::optional<QPointF> panelSpot(const QString& panelId) const;

    // What the file holds, as the store keeps it.
    struct Layout {
        bool right = true;
        bool locked = false;
        QStringList quick = defaultQuickTools();
        std::optional<bool> timeline;
        QMap<QString, QPointF> spots;
    };
    // The layout a file's object gives, each key on its own: one that is missing or of
    // another form keeps its default, a spot that is not two numbers is left out.
    static Layout layoutOf(const QJsonObject& stored);
    // Puts the layout into a file's object, its other keys kept: replaces "right",
    // "locked", "quick", "timeline" (removed when unset) and "spots".
    static void putLayout(QJsonObject& stored, const Layout& layout);

private:
    // The layout, read from the file on first use (without notifying).
    const Layout& loadedLayout() const;
    Layout& layoutForChange();
    void changedAndSave();

    JsonSettingsFile file_;
    mutable Layout layout_;
    mutable bool loaded_ = false;
};

// The program's one store over "layout.json" in the data folder, created on first use and
// never destroyed. UI thread.
PanelLayoutStore& panelLayoutStore();

}  // namespace velnor
