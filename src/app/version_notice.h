#pragma once

#include "base/clock.h"
#include "base/life_token.h"
#include "base/timer.h"
#include "platform/url_opener.h"
#include "ui/confirm_dialog.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QWidget;

namespace velnor {

class Notifier;

// This build's version, as the site's minimum-version file names versions.
QString ownVersion();

// The numbers of a version text: build ("+…") and pre-release ("-…") suffixes dropped,
// then each point-separated piece as a decimal integer, 0 when it is not one.
std::vector<qint64> parseVersionParts(QStringView version);

// True when `own` comes before `required`, part by part, a missing part counting as 0.
bool isVersionOlder(QStringView required, QStringView own = ownVersion());

// The notice's question: "later" answers false, "open the page" true.
ConfirmQuestion buildUpdateDialog(const QString& own, const QString& required);

// Tells the user, at most once a day per published version, that the site asks for a newer
// version than this one, and offers to open the site. Never blocks and never fails. UI
// thread only.
class VersionNotice {
public:
    using ContextSource = std::function<QWidget*()>;

    static constexpr std::chrono::milliseconds checkInterval = std::chrono::hours(3);
    static constexpr std::chrono::milliseconds quietPeriod = std::chrono::hours(24);
    // How long a notice waits for a window; after a wait in vain, the pause before the check
    // ends as if the notice had been shown.
    static constexpr std::chrono::milliseconds contextWaitLimit = std::chrono::seconds(27);
    static constexpr std::chrono::milliseconds noContextPause = std::chrono::seconds(3);

    // `timers` and `clock` must outlive this object. Empty `context`: the app's navigator;
    // empty `opener`: the system browser. A given `context` is looked at again whenever
    // `contextChanged` (when given; it must outlive this object) notifies, and once more at
    // the wait's limit.
    VersionNotice(TimerSource& timers, Clock& clock, ContextSource context = {},
                  UrlOpener opener = {}, const Notifier* contextChanged = nullptr);
    ~VersionNotice();
    VersionNotice(const VersionNotice&) = delete;
    VersionNotice& operator=(const VersionNotice&) = delete;

    // The maker's site: its "/minversion.json" is read, its root "/" is the page offered.
    // Only https, or http on a loopback host; anything else leaves no site and checks do
    // nothing.
    void setSiteUrl(const QString& siteUrl);
    const QUrl& minVersionUrl() const { return minVersionUrl_; }

    // Once per object: a check now, without waiting, then one every 3 hours.
    void startUpdateNoticeTimer();
    QCoro::Task<> checkForUpdate();
    // Waits for a window, shows the notice and opens the site on request. False only when
    // opening the site failed.
    QCoro::Task<bool> showUpdateDialog(QString required);

    bool dialogOpen() const { return dialogOpen_; }

private:
    TimerSource& timers_;
    Clock& clock_;
    const Notifier* contextChanged_;  // before context_: set from whether one was given
    ContextSource context_;
    UrlOpener opener_;
    QUrl minVersionUrl_;
    QUrl siteRoot_;
    std::unique_ptr<QNetworkAccessManager> network_;
    Timer checkTimer_;
    bool timerStarted_ = false;
    bool dialogOpen_ = false;
    // Ended in the destructor, before the replies still running are aborted, so their
    // coroutines end without touching this object.
    LifeToken life_;
};

// The program's notice, on the event-loop timers and the system clock.
VersionNotice& versionNotice();

}  // namespace velnor
