/*
 * Builds addresses on one configured site and downloads small files from it, optionally parsed as
 * a JSON object. A fetch suspends until its reply finishes. The deadline, the size limit and a
 * departing owner all end it the same way, by aborting the reply, which brings the coroutine to
 * its single error check. Callers get an empty optional and cannot tell one failure from another.
 */
#include "app/site_fetch.h"

#include "base/encodings.h"
#include "base/endpoint_url.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace velnor {

QUrl siteFileUrl(const QString& siteUrl, const QString& path) {
    const QUrl site(siteUrl, QUrl::StrictMode);
    if (!isAcceptedEndpointUrl(site)) {
        return {};
    }
    QUrl url;
    // Only scheme, host and port are carried over; nothing else in the setting reaches the
    // request. Without a port, port() gives -1, which setPort() takes as none.
    url.setScheme(site.scheme().toLower());
    url.setHost(site.host());
    url.setPort(site.port());
    url.setPath(path);
    return url;
}

QCoro::Task<std::optional<QByteArray>> fetchSiteFile(QNetworkAccessManager& network,
                                                     TimerSource& timers, QUrl url) {
    if (url.isEmpty()) {
        co_return std::nullopt;
    }
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    // The time-out covers the whole request, body included (transferTimeout only limits
    // silence between packets).
    const QPointer<QNetworkReply> guard(reply);
    TimerHandle deadline = timers.schedule(siteRequestTimeout, [guard] {
        if (guard) {
            guard->abort();
        }
    });
    // Stops an oversized download while it is still arriving, instead of after the whole body is
    // in memory.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received) {
        if (received > maxSiteFileBytes) {
            reply->abort();
        }
    });
    co_await reply;
    deadline.cancel();
    // Deletion waits for the event loop, and nothing below suspends, so the reply stays valid for
    // the reads that follow.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        co_return std::nullopt;
    }
    // Asks for one byte over the limit to tell the cases apart: a body of 65536 bytes passes,
    // while a longer one yields 65537 and is refused.
    const QByteArray body = reply->read(maxSiteFileBytes + 1);
    if (body.size() > maxSiteFileBytes) {
        co_return std::nullopt;
    }
    const std::optional<QString> text = decodeByContentType(body, reply->rawHeader("Content-Type"));
    if (!text) {
        co_return std::nullopt;
    }
    co_return text->toUtf8();
}

QCoro::Task<std::optional<QJsonObject>> fetchSiteJsonObject(QNetworkAccessManager& network,
                                                            TimerSource& timers, QUrl url) {
    QCoro::Task<std::optional<QByteArray>> fetch = fetchSiteFile(network, timers, std::move(url));
    const std::optional<QByteArray> json = co_await std::move(fetch);
    if (!json) {
        co_return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        co_return std::nullopt;
    }
    co_return document.object();
}

void abortSiteFetches(QNetworkAccessManager& network) {
    // The manager is the parent of its replies, so no separate list of running requests is needed.
    const auto replies = network.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

}  // namespace velnor
