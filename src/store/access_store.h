#pragma once

#include "base/notifier.h"
#include "store/json_settings_file.h"

#include <QMap>
#include <QString>

namespace velnor {

class BoardStore;

// What the user may do before and without an account: the accepted version of the privacy
// policy and terms, and the boards created as a guest, by owner (the empty owner is the
// signed-out guest, the only one the program counts; other owners are kept as found).
// Kept in "access.json"; other keys of the file survive every save. UI thread.
class AccessStore : public Notifier {
    Q_OBJECT

public:
    static constexpr int currentTermsVersion = 7;
    static constexpr int guestBoardLimit = 5;

    explicit AccessStore(QObject* parent = nullptr);

    bool loaded() const { return loaded_; }
    int acceptedVersion() const { return acceptedVersion_; }
    const QMap<QString, int>& guestCounts() const { return guestCounts_; }

    // Reads the file; when it holds no count for the guest, `fallbackCount` (the board files
    // on the disk) becomes that count and is saved. Always ends loaded, and notifies.
    void loadAccessState(int fallbackCount);
    void saveAccessState();
    void notifyAccessStore() { notify(); }
    void disposeAccessStore() { dispose(); }

    void acceptPolicy();
    int guestBoardsUsed() const;
    int guestBoardsLeft() const;
    bool hasFullAccess(bool providerActive) const;
    bool isGuestLimited(bool providerActive) const;
    void recordGuestBoard();
    // The guest choice of the account-link screen: holds for this run only.
    void continueAsGuest();

private:
    JsonSettingsFile file_;
    QMap<QString, int> guestCounts_;
    bool loaded_ = false;
    int acceptedVersion_ = 0;
};

// Counts the board files, then loads the access state with that count (0 when counting
// fails).
void initAccessState(AccessStore& access, BoardStore& boards);

// Whether the user chose to go on as a guest during this run; never stored.
bool guestChosenThisRun();
void setGuestChosenThisRun(bool chosen);

}  // namespace velnor
