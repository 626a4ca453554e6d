/*
 * Keeps the accepted terms version and the number of guest boards used, and answers from them
 * whether a guest may go on. Loading fills the memory copy from a JSON file; later changes alter
 * that copy, write it out and then notify. Loading must come first, since a save writes the memory
 * copy over the stored counts. The choice to continue as guest is a process-wide flag that is not
 * written to the file.
 */
#include "store/access_store.h"

#include "store/app_data_dir.h"
#include "store/board_store.h"

#include <QJsonObject>

#include <cmath>
#include <limits>
#include <optional>

namespace velnor {

namespace {

bool guestChosen = false;

const QString kAccepted = QStringLiteral("acceptedVersion");
// Read only when the map under kByOwner has no usable count for the empty key, which stands for
// the guest.
const QString kGuestBoards = QStringLiteral("guestBoards");
const QString kByOwner = QStringLiteral("guestByOwner");

// A JSON number as an int, cut toward zero; nothing for other values and for numbers
// outside the int range (converting those would be undefined).
std::optional<int> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value.toDouble());
    // Negated so that NaN, which fails every comparison, is rejected too. 2.9 has become 2 by
    // here; 1e12 gives nothing.
    if (!(truncated >= std::numeric_limits<int>::min() &&
          truncated <= std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return int(truncated);
}

}  // namespace

AccessStore::AccessStore(QObject* parent)
    : Notifier(parent),
      file_(QString::fromUtf16(productFolderName), QStringLiteral("access.json")) {}

void AccessStore::loadAccessState(int fallbackCount) {
    const QJsonObject stored = file_.read();
    acceptedVersion_ = integerOf(stored.value(kAccepted)).value_or(0);
    guestCounts_.clear();
    const QJsonValue byOwner = stored.value(kByOwner);
    if (byOwner.isObject()) {
        const QJsonObject owners = byOwner.toObject();
        for (auto it = owners.begin(); it != owners.end(); ++it) {
            // An entry that is not a usable number is skipped without losing the others.
            if (const std::optional<int> count = integerOf(it.value())) {
                guestCounts_.insert(it.key(), *count);
            }
        }
    }
    if (!guestCounts_.contains(QString())) {
        guestCounts_.insert(QString(),
                            integerOf(stored.value(kGuestBoards)).value_or(fallbackCount));
        // Saved at once, so the fallback count is settled on the first load and ignored on later
        // ones.
        saveAccessState();
    }
    loaded_ = true;
    notify();
}

void AccessStore::saveAccessState() {
    // Starts from the stored object so that keys not set here survive; the owner map is replaced
    // whole.
    QJsonObject stored = file_.read();
    stored.insert(kAccepted, acceptedVersion_);
    stored.insert(kGuestBoards, guestBoardsUsed());
    QJsonObject owners;
    for (auto it = guestCounts_.begin(); it != guestCounts_.end(); ++it) {
        owners.insert(it.key(), it.value());
    }
    stored.insert(kByOwner, owners);
    file_.write(stored);
}

void AccessStore::acceptPolicy() {
    acceptedVersion_ = currentTermsVersion;
    saveAccessState();
    notify();
}

int AccessStore::guestBoardsUsed() const {
    return guestCounts_.value(QString(), 0);
}

int AccessStore::guestBoardsLeft() const {
    // The count can exceed the limit, for instance through the fallback, and must not give a
    // negative remainder.
    return std::max(guestBoardLimit - guestBoardsUsed(), 0);
}

// The exact opposite of isGuestLimited for the same argument; change both together.
bool AccessStore::hasFullAccess(bool providerActive) const {
    return providerActive || guestBoardsUsed() < guestBoardLimit;
}

bool AccessStore::isGuestLimited(bool providerActive) const {
    return !providerActive && guestBoardsLeft() == 0;
}

// Does not check the limit itself.
void AccessStore::recordGuestBoard() {
    guestCounts_.insert(QString(), guestBoardsUsed() + 1);
    saveAccessState();
    notify();
}

void AccessStore::continueAsGuest() {
    setGuestChosenThisRun(true);
    notify();
}

void initAccessState(AccessStore& access, BoardStore& boards) {
    int count = 0;
    try {
        // A failed count must not stop the load; it only matters when no guest count is stored.
        count = boards.countBoardFiles();
    } catch (const std::exception&) {
        count = 0;
    }
    access.loadAccessState(count);
}

bool guestChosenThisRun() {
    return guestChosen;
}

// Notifies nobody, unlike continueAsGuest.
void setGuestChosenThisRun(bool chosen) {
    guestChosen = chosen;
}

}  // namespace velnor
