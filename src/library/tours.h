#pragma once

#include "store/json_settings_file.h"

#include <QList>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace velnor {

class BoardController;

// One card of a guided tour. Its title and text are translated when the list is built.
struct TourStep {
    QString id;         // stable, for tests and logs: "pen", "undo", ...
    char16_t icon = 0;  // a glyph of the icon font
    QString title;
    QString text;
    // Grows when the step's task is done; none: the card offers "Next". Only reads.
    std::function<int(const BoardController&)> measure;
    // Painted in place of the glyph, in a box of the given size.
    std::function<void(QPainter&, QSizeF)> customIcon;
    // Object names of what the step points at on its screen; the card sits beside the
    // first one shown. None: the step speaks of the screen as a whole.
    QStringList targets;
    // Object names of more of the screen the text speaks of; the card covers none of them
    // that shows, where there is room.
    QStringList keepClear;
};

// The board tour's steps in order; the step on audio recordings only while `audioEnabled`.
// The steps that ask the user to sign in name the providers of `offeredProviders` (ids, as
// CloudService::offeredProviders gives them); without any (a build with no cloud provider)
// no step asks it.
QList<TourStep> buildTourSteps(bool audioEnabled, const QStringList& offeredProviders);
// The home tour's 8 steps; none has a measure.
QList<TourStep> homeTourSteps(const QStringList& offeredProviders);

inline constexpr char16_t boardTourDoneKey[] = u"tour_done_v2";
inline constexpr char16_t homeTourDoneKey[] = u"home_tour_done_v1";

// "tour.json" in the data folder (`dataDir`, appDataDir by default).
JsonSettingsFile tourFile(std::function<QString()> dataDir = nullptr);
// True only when the file stores the boolean true under `key`; a missing or damaged file
// counts as empty.
bool isTourDone(const JsonSettingsFile& file,
                const QString& key = QString::fromUtf16(boardTourDoneKey));
// Sets `key` to true and keeps the other keys. The write is atomic and never fails: a
// failed one is dropped, and the tour then starts by itself again next time.
void setTourDone(const JsonSettingsFile& file,
                 const QString& key = QString::fromUtf16(boardTourDoneKey));

}  // namespace velnor
