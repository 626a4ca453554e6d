#include "cloud/cloud_http.h"

#include "base/encodings.h"
#include "base/endpoint_url.h"
#include "base/translation.h"
#include "store/store_errors.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace velnor {

namespace {

// Lets the reply go when the request ends, unless the manager already took it with it.
struct ReplyGuard {
    QPointer<QNetworkReply> reply;
    ~ReplyGuard() {
        if (reply) {
            reply->deleteLater();
        }
    }
};

// What a reply may hold unread. Qt's HTTP thread stops taking bytes off the socket while
// this much waits, so the body is read as fast as it is checked here: one over the limit
// stops near it instead of arriving whole into an unbounded buffer.
constexpr qint64 kReplyReadBufferBytes = 64 * 1024;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors of the transport (connection, time-out, TLS, proxy) as opposed to a status the
// server sent.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && int(error) < 200;
}

}  // namespace

bool isSameOrigin(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QByteArray CloudHttpResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::optional<QString> CloudHttpResponse::bodyText() const {
    return decodeUtf8Strict(body);
}

std::optional<QString> CloudHttpResponse::declaredText() const {
    return decodeByContentType(body, header("content-type"));
}

CloudHttp::CloudHttp(CloudHttpSettings settings) : settings_(settings) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<CloudHttpResponse> CloudHttp::send(QByteArray method, QNetworkRequest request,
                                               QByteArray body, AbortSignal abort) {
    if (abort.aborted()) {
        throw CloudNetworkError();
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(settings_.transferTimeout.count()));
    QNetworkReply* raw = method == "GET" && body.isEmpty()
                             ? manager_.get(request)
                             : manager_.sendCustomRequest(request, method, body);
    raw->setReadBufferSize(kReplyReadBufferBytes);
    const ReplyGuard guard{raw};
    abort.onAbort([reply = QPointer<QNetworkReply>(raw)] {
        if (reply) {
            reply->abort();
        }
    });

    const qint64 limit = settings_.maxBodyBytes;
    auto received = std::make_shared<QByteArray>();
    auto oversized = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, limit, received, oversized] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) {
            return;
        }
        if (length.toLongLong() > limit) {
            *oversized = true;
            raw->abort();  // also closes the connection
        } else if (received->isEmpty()) {
            // The body lands in place instead of in ever larger copies.
            received->reserve(qsizetype(length.toLongLong()));
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, limit, received, oversized] {
        if (*oversized) {
            return;
        }
        received->append(raw->readAll());
        if (received->size() > limit) {
            *oversized = true;
            received->clear();
            raw->abort();
        }
    });

    co_await raw;
    if (*oversized) {
        throw CloudError(translate(u"تعذرت المزامنة"));
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(raw->error())) {
        throw CloudNetworkError();
    }
    received->append(raw->readAll());
    if (received->size() > limit) {
        throw CloudError(translate(u"تعذرت المزامنة"));
    }
    CloudHttpResponse response;
    response.status = status.toInt();
    response.body = std::move(*received);
    for (const auto& pair : raw->rawHeaderPairs()) {
        response.headers.append({pair.first, pair.second});
    }
    co_return response;
}

QCoro::Task<CloudHttpResponse> CloudHttp::sendFollowingRedirects(QByteArray method,
                                                                 QNetworkRequest request,
                                                                 QByteArray body,
                                                                 AbortSignal abort) {
    const QUrl first = request.url();
    bool sameOrigin = true;
    for (int hop = 0;; ++hop) {
        CloudHttpResponse response = co_await send(method, request, body, abort);
        if (method != "GET" || !isRedirectStatus(response.status) || hop == maxRedirectHops) {
            co_return response;
        }
        const QUrl target = request.url().resolved(
            QUrl::fromEncoded(response.header("location"), QUrl::StrictMode));
        if (!target.isValid() || !isAcceptedEndpointUrl(target) || !target.userInfo().isEmpty()) {
            co_return response;
        }
        sameOrigin = sameOrigin && isSameOrigin(target, first);
        request.setUrl(target);
        if (!sameOrigin) {
            request.setRawHeader("Authorization", QByteArray());
        }
    }
}

}  // namespace velnor
