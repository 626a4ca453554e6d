#include "platform/web_font_loader.h"

#include "base/endpoint_url.h"
#include "base/file_io.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <exception>

namespace velnor {

namespace {

WebFontSource expoFont(const char* family, const char* key, const char* version,
                       const char* fileStem) {
    const QString k = QString::fromLatin1(key);
    return WebFontSource{QString::fromLatin1(family), k,
                         QStringLiteral("@expo-google-fonts/%1@%2/400Regular/%3_400Regular.ttf")
                             .arg(k, QString::fromLatin1(version), QString::fromLatin1(fileStem))};
}

bool isAcceptableBase(const QUrl& url) {
    return isAcceptedEndpointUrl(url) && url.userInfo().isEmpty() && !url.hasQuery() &&
           !url.hasFragment();
}

}  // namespace

const QList<WebFontSource>& webFontSources() {
    // Versions are pinned so every machine gets the same glyphs, and so the CDN answers
    // without a redirect.
    static const QList<WebFontSource> sources = {
        expoFont("Cairo", "cairo", "0.4.2", "Cairo"),
        expoFont("Tajawal", "tajawal", "0.4.1", "Tajawal"),
        expoFont("Amiri", "amiri", "0.4.1", "Amiri"),
        expoFont("Noto Naskh Arabic", "noto-naskh-arabic", "0.4.5", "NotoNaskhArabic"),
        expoFont("Roboto", "roboto", "0.4.3", "Roboto"),
        expoFont("Open Sans", "open-sans", "0.4.2", "OpenSans"),
        expoFont("Lato", "lato", "0.4.1", "Lato"),
        expoFont("Merriweather", "merriweather", "0.4.2", "Merriweather"),
        expoFont("Roboto Mono", "roboto-mono", "0.4.2", "RobotoMono"),
        expoFont("Caveat", "caveat", "0.4.2", "Caveat"),
        expoFont("Pacifico", "pacifico", "0.4.1", "Pacifico"),
    };
    return sources;
}

const WebFontSource* webFontSourceFor(const QString& family) {
    for (const WebFontSource& source : webFontSources()) {
        if (source.family == family) {
            return &source;
        }
    }
    return nullptr;
}

QString defaultWebFontBaseUrl() {
    return QStringLiteral("https://cdn.jsdelivr.net/npm/");
}

WebFontLoader::WebFontLoader(TimerSource& timers, WebFontLimits limits, QObject* parent)
    : QObject(parent), timers_(&timers), limits_(limits) {
    setBaseUrl(defaultWebFontBaseUrl());
}

WebFontLoader::~WebFontLoader() {
    for (int id : fontIds_) {
        QFontDatabase::removeApplicationFont(id);
    }
}

bool WebFontLoader::setBaseUrl(const QString& url) {
    QUrl base(url.trimmed(), QUrl::StrictMode);
    baseAccepted_ = isAcceptableBase(base);
    // Resolving "a/b.ttf" against ".../npm" would drop "npm": the base is a folder.
    if (!base.path().endsWith(u'/')) {
        base.setPath(base.path() + u'/');
    }
    baseUrl_ = base;
    return baseAccepted_;
}

std::optional<QUrl> WebFontLoader::fontUrl(const QString& family) const {
    const WebFontSource* source = webFontSourceFor(family);
    if (!source || !baseAccepted_) {
        return std::nullopt;
    }
    return baseUrl_.resolved(QUrl(source->path, QUrl::StrictMode));
}

std::optional<QString> WebFontLoader::registeredFamily(const QString& family) const {
    const auto it = registered_.constFind(family);
    if (it == registered_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<bool> WebFontLoader::request(QString family) {
    const WebFontSource* found = webFontSourceFor(family);
    if (!found) {
        co_return false;
    }
    const WebFontSource source = *found;
    if (registered_.contains(source.family)) {
        co_return true;
    }
    if (const auto it = flights_.constFind(source.key); it != flights_.constEnd()) {
        const std::shared_ptr<Flight> flight = *it;
        FlightAwaiter shared{flight.get()};
        const bool ok = co_await shared;
        co_return ok;
    }
    const auto flight = std::make_shared<Flight>();
    flights_.insert(source.key, flight);
    bool ok = false;
    try {
        ok = co_await fetch(source);
    } catch (const std::exception&) {
        ok = false;
    }
    finish(flight, ok);
    co_return ok;
}

void WebFontLoader::finish(const std::shared_ptr<Flight>& flight, bool ok) {
    for (auto it = flights_.begin(); it != flights_.end(); ++it) {
        if (*it == flight) {
            flights_.erase(it);
            break;
        }
    }
    flight->done = true;
    flight->ok = ok;
    // Waiters resume from the event loop, not inside this frame, so one of them finishing
    // (or starting another request) never runs in the middle of this one.
    for (std::coroutine_handle<> waiter : std::exchange(flight->waiters, {})) {
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<> WebFontLoader::waitForPendingFontLoads() {
    while (!flights_.isEmpty()) {
        const std::shared_ptr<Flight> flight = *flights_.cbegin();
        FlightAwaiter running{flight.get()};
        co_await running;
    }
}

QString WebFontLoader::cachePath(const WebFontSource& source) const {
    return QDir(cacheDir_).filePath(source.key + QStringLiteral(".ttf"));
}

QCoro::Task<bool> WebFontLoader::fetch(WebFontSource source) {
    if (!cacheDir_.isEmpty()) {
        const QString path = cachePath(source);
        if (QFileInfo::exists(path)) {
            QByteArray bytes;
            try {
                if (QFileInfo(path).size() <= limits_.maxBytes) {
                    bytes = readFileBytes(path);
                }
            } catch (const FileError&) {
                bytes.clear();
            }
            if (!bytes.isEmpty() && registerFont(source, bytes)) {
                co_return true;
            }
            // A damaged or foreign file: fetch a fresh one over it.
            QFile::remove(path);
        }
    }
    const std::optional<QUrl> url = fontUrl(source.family);
    if (!url) {
        co_return false;
    }
    const std::optional<QByteArray> bytes = co_await download(*url);
    if (!bytes || !registerFont(source, *bytes)) {
        co_return false;
    }
    if (!cacheDir_.isEmpty()) {
        try {
            QDir().mkpath(cacheDir_);
            writeFileAtomic(cachePath(source), *bytes);
        } catch (const FileError&) {
            // The font is registered; without a cached copy it is fetched again next run.
        }
    }
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> WebFontLoader::download(QUrl url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply* reply = network().get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    const qint64 maxBytes = limits_.maxBytes;
    // The connection's context is the reply itself, so nothing here outlives this frame.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes](qint64 received, qint64 total) {
                if (received > maxBytes || total > maxBytes) {
                    reply->abort();
                }
            });
    const QPointer<QNetworkReply> guard(reply);
    const TimerHandle deadline = timers_->schedule(limits_.timeLimit, [guard] {
        if (guard) {
            guard->abort();
        }
    });
    co_await reply;
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        co_return std::nullopt;
    }
    QByteArray body = reply->readAll();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (body.isEmpty() || body.size() > maxBytes ||
        (announced.isValid() && announced.toLongLong() != body.size())) {
        co_return std::nullopt;
    }
    co_return body;
}

bool WebFontLoader::registerFont(const WebFontSource& source, const QByteArray& bytes) {
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) {
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return false;
    }
    QString name = families.first();
    for (const QString& f : families) {
        if (f.compare(source.family, Qt::CaseInsensitive) == 0) {
            name = f;
        }
    }
    fontIds_.append(id);
    registered_.insert(source.family, name);
    return true;
}

QNetworkAccessManager& WebFontLoader::network() {
    if (!network_) {
        network_ = std::make_unique<QNetworkAccessManager>();
    }
    return *network_;
}

WebFontLoader& webFontLoader() {
    // Never destroyed: removing its fonts after the application object is gone would crash.
    static WebFontLoader* loader = new WebFontLoader(qtTimerSource());
    return *loader;
}

}  // namespace velnor
