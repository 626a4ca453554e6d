#pragma once

#include "base/timer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velnor {

// One family the loader can fetch: a file at a fixed path under the base address, kept in
// the cache folder as `key` + ".ttf".
struct WebFontSource {
    QString family;  // as board files name it
    QString key;     // lower case, [a-z-]: the cache file's name
    QString path;    // relative to the base address
};

// The families the loader fetches. Family names come from board files, so nothing else is
// ever requested: URLs and cache names are built from this table, never from the name.
const QList<WebFontSource>& webFontSources();
const WebFontSource* webFontSourceFor(const QString& family);

// Whole TTF files of the npm packages `@expo-google-fonts/*`, through a public CDN.
QString defaultWebFontBaseUrl();

struct WebFontLimits {
    qint64 maxBytes = 10 * 1024 * 1024;
    std::chrono::milliseconds timeLimit{30000};
};

// Fetches the web fonts of board text and registers them with Qt. Qt never says a family
// is missing (it quietly falls back to another font), so the loader keeps its own record of
// what it registered. A failed family is tried again at its next request. UI thread only;
// the loader outlives the requests it is running.
class WebFontLoader : public QObject {
    Q_OBJECT

public:
    explicit WebFontLoader(TimerSource& timers, WebFontLimits limits = {},
                           QObject* parent = nullptr);
    ~WebFontLoader() override;

    // Where the table's paths are found. Only https, or http to 127.0.0.1/localhost/::1;
    // returns false for anything else, and then nothing is fetched until a good base is set.
    bool setBaseUrl(const QString& url);
    QString baseUrl() const { return baseUrl_.toString(); }
    // The address a family is fetched from; none for families outside the table or while the
    // base is refused.
    std::optional<QUrl> fontUrl(const QString& family) const;

    // A folder for fetched files, read before the network so fonts also load offline. Empty
    // (the default) keeps nothing.
    void setCacheDir(const QString& dir) { cacheDir_ = dir; }

    // True once the family is registered. Families outside the table give false at once
    // without a request. Requests for a family already being fetched share that fetch.
    QCoro::Task<bool> request(QString family);
    // Returns when no fetch is running (including fetches started while it waits).
    QCoro::Task<> waitForPendingFontLoads();

    bool isLoaded(const QString& family) const { return registered_.contains(family); }
    // The family name Qt registered for a loaded web font, to put in a QFont.
    std::optional<QString> registeredFamily(const QString& family) const;

private:
    struct Flight {
        bool done = false;
        bool ok = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Holds a plain pointer: the waiting coroutine keeps the flight alive in its frame.
    struct FlightAwaiter {
        Flight* flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        bool await_resume() const noexcept { return flight->ok; }
    };

    QCoro::Task<bool> fetch(WebFontSource source);
    QCoro::Task<std::optional<QByteArray>> download(QUrl url);
    bool registerFont(const WebFontSource& source, const QByteArray& bytes);
    QString cachePath(const WebFontSource& source) const;
    void finish(const std::shared_ptr<Flight>& flight, bool ok);
    QNetworkAccessManager& network();

    TimerSource* timers_;
    WebFontLimits limits_;
    QUrl baseUrl_;
    bool baseAccepted_ = false;
    QString cacheDir_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QHash<QString, std::shared_ptr<Flight>> flights_;  // by table key
    QHash<QString, QString> registered_;               // table family -> Qt's family
    QList<int> fontIds_;
};

// The program's loader, on the event-loop timers. Created on first use, never destroyed
// (fonts stay registered until the process ends).
WebFontLoader& webFontLoader();

}  // namespace velnor
