/*
 * Asks the configured site which version it requires and offers an update when this program is
 * older. A check fetches a small JSON object, compares versions, looks up when that version was
 * last stamped in a settings file, and only then turns to the dialog. setSiteUrl() has to come
 * before startUpdateNoticeTimer(), because the first check starts at once and an empty address
 * yields nothing. Checks run as detached coroutines, so after each wait they test a life watch
 * before touching the object again.
 */
#include "app/version_notice.h"

#include "app/site_fetch.h"
#include "base/detach.h"
#include "base/translation.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"
#include "ui/app_theme.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

JsonSettingsFile noticeFile() {
    return JsonSettingsFile(QString::fromUtf16(productFolderName),
                            QStringLiteral("update_notice.json"));
}

// Each required version has its own entry, so a newly raised requirement is offered even if the
// previous one was shown a moment ago.
QString shownKey(const QString& required) {
    return QStringLiteral("shown_") + required;
}

// A stored time in ms since the epoch; such numbers exceed the int range, so never toInt().
std::optional<qint64> storedMillis(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Keeps the conversion exact: whole numbers up to 9.0e15 lie below 2^53, about 9.007e15, where
    // a double holds each integer without loss. A value such as 1.5 counts as no stamp.
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(number);
}

}  // namespace

QString ownVersion() {
    return QStringLiteral(VELNOR_VERSION);
}

// Reduces a version to its dotted numbers: "1.4.0-beta.2+17" first loses "+17", then "-beta.2",
// and gives {1, 4, 0}. A pre-release therefore equals its release. A piece that is not a number
// becomes 0, so "1.x.3" gives {1, 0, 3}.
std::vector<qint64> parseVersionParts(QStringView version) {
    QStringView rest = version;
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
        rest = rest.first(plus);
    }
    if (const qsizetype minus = rest.indexOf(u'-'); minus >= 0) {
        rest = rest.first(minus);
    }
    std::vector<qint64> parts;
    for (const QStringView piece : rest.split(u'.')) {
        bool ok = false;
        const qint64 number = piece.trimmed().toLongLong(&ok, 10);
        parts.push_back(ok ? number : 0);
    }
    return parts;
}

// Compares position by position as numbers, so an own version 1.9 is older than a required 1.10,
// because 9 < 10. Missing positions count as 0, which makes "1.2" and "1.2.0" equal, and equal is
// not older. Mind the order of the arguments: the required version comes first.
bool isVersionOlder(QStringView required, QStringView own) {
    const std::vector<qint64> mine = parseVersionParts(own);
    const std::vector<qint64> wanted = parseVersionParts(required);
    const size_t positions = std::max(mine.size(), wanted.size());
    for (size_t i = 0; i < positions; ++i) {
        const qint64 a = i < mine.size() ? mine[i] : 0;
        const qint64 b = i < wanted.size() ? wanted[i] : 0;
        if (a != b) {
            return a < b;
        }
    }
    return false;
}

ConfirmQuestion buildUpdateDialog(const QString& own, const QString& required) {
    ConfirmQuestion question;
    // The texts are functions, so they are translated when called, not when the question is built.
    question.title = [] { return translate(u"يتوفر إصدار أحدث"); };
    question.text = [own, required] {
        return trArgs(
            u"إصدارك {0} أقدم من الإصدار المطلوب {1}. حدّث التطبيق من المصدر الذي ثبّتّه منه.", own,
            required);
    };
    question.cancel = [] { return translate(u"لاحقاً"); };
    question.confirm = [] { return translate(u"فتح الصفحة"); };
    question.confirmColour = currentTheme().primary;
    return question;
}

VersionNotice::VersionNotice(TimerSource& timers, Clock& clock, ContextSource context,
                             UrlOpener opener, const Notifier* contextChanged)
    : timers_(timers),
      clock_(clock),
      contextChanged_(context ? contextChanged : &appNavigatorKey().contextChanged()),
      context_(context ? std::move(context) : ContextSource([]() -> QWidget* {
          return appNavigatorKey().currentContext();
      })),
      opener_(opener ? std::move(opener) : UrlOpener(&openInSystemBrowser)),
      network_(std::make_unique<QNetworkAccessManager>()),
      checkTimer_(timers) {}

VersionNotice::~VersionNotice() {
    // Must come before the abort: aborting resumes waiting checks inside this destructor, and they
    // leave without touching members only because their watch already reads as ended.
    life_.end();
    checkTimer_.cancel();
    abortSiteFetches(*network_);
}

void VersionNotice::setSiteUrl(const QString& siteUrl) {
    minVersionUrl_ = siteFileUrl(siteUrl, QStringLiteral("/minversion.json"));
    // The page offered is always the configured site's root, never an address from the file.
    siteRoot_ = siteFileUrl(siteUrl, QStringLiteral("/"));
}

void VersionNotice::startUpdateNoticeTimer() {
    if (timerStarted_) {
        return;
    }
    timerStarted_ = true;
    detach(checkForUpdate());
    checkTimer_.startPeriodic(checkInterval, [this] { detach(checkForUpdate()); });
}

QCoro::Task<> VersionNotice::checkForUpdate() {
    // A periodic check that falls due while the question is open must not put a second one on top.
    if (dialogOpen_) {
        co_return;
    }
    const LifeWatch alive = life_.watch();
    QCoro::Task<std::optional<QJsonObject>> fetch =
        fetchSiteJsonObject(*network_, timers_, minVersionUrl_);
    const std::optional<QJsonObject> published = co_await std::move(fetch);
    if (!alive || !published) {
        co_return;
    }
    const QJsonValue own = published->value(QStringLiteral("velnor"));
    // A missing or non-string value becomes an empty text and ends the check quietly.
    const QString required = own.isString() ? own.toString() : QString();
    if (required.isEmpty() || !isVersionOlder(required)) {
        co_return;
    }
    const QString key = shownKey(required);
    const qint64 now = clock_.nowMicros() / 1000;
    if (const std::optional<qint64> shown = storedMillis(noticeFile().read().value(key))) {
        // Either way: a stamp from a clock set ahead must not silence the notice for good.
        if (std::abs(now - *shown) < quietPeriod.count()) {
            co_return;
        }
    }
    QCoro::Task<bool> show = showUpdateDialog(required);
    const bool handled = co_await std::move(show);
    // An unhandled offer, for instance when the page could not be opened, leaves no stamp, so the
    // next check may ask again.
    if (!alive || !handled) {
        co_return;
    }
    const JsonSettingsFile file = noticeFile();
    // Read anew, since the dialog may have stood open for long; the entries of other versions are
    // kept. The stamp is the time taken before the dialog, so the quiet period counts from then.
    QJsonObject entries = file.read();
    entries.insert(key, double(now));
    file.write(entries);
}

QCoro::Task<bool> VersionNotice::showUpdateDialog(QString required) {
    const LifeWatch alive = life_.watch();
    const QPointer<QWidget> context =
        co_await awaitContext(context_, contextChanged_, timers_, contextWaitLimit, alive);
    if (!alive) {
        co_return false;
    }
    if (!context) {
        co_await sleepFor(timers_, noContextPause);
        co_return alive.alive();
    }
    dialogOpen_ = true;
    QCoro::Task<std::optional<bool>> ask =
        askQuestion(context, buildUpdateDialog(ownVersion(), required));
    const std::optional<bool> answer = co_await std::move(ask);
    // The object may have gone while the question was open, so not even dialogOpen_ may be written
    // before this test.
    if (!alive) {
        co_return false;
    }
    dialogOpen_ = false;
    // Declining and closing without an answer both count as handled and start the quiet period.
    // Confirming counts only if there is a site address and the opener reports success.
    if (answer.value_or(false)) {
        co_return !siteRoot_.isEmpty() && opener_(siteRoot_);
    }
    co_return true;
}

VersionNotice& versionNotice() {
    // Never destroyed: its network manager and timer must not outlive the event loop.
    static VersionNotice* notice = new VersionNotice(qtTimerSource(), systemClock());
    return *notice;
}

}  // namespace velnor
