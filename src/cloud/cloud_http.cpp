#include "cloud/cloud_http.h"

#include "base/encodings.h"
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

// Errors of the transport (connection, time-out, TLS, proxy) as opposed to a status the
// server sent.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && int(error) < 200;
}

}  // namespace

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

CloudHttp::CloudHttp(CloudHttpSettings settings) : settings_(settings) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<CloudHttpResponse> CloudHttp::send(QByteArray method, QNetworkRequest request,
                                               QByteArray body) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(settings_.transferTimeout.count()));
    QNetworkReply* raw = method == "GET" && body.isEmpty()
                             ? manager_.get(request)
                             : manager_.sendCustomRequest(request, method, body);
    const ReplyGuard guard{raw};

    const qint64 limit = settings_.maxBodyBytes;
    auto received = std::make_shared<QByteArray>();
    auto oversized = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, limit, oversized] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            *oversized = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, limit, received, oversized] {
        if (*oversized) {
            return;
        }
        received->append(raw->readAll());
        if (received->size() > limit) {
            *oversized = true;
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

}  // namespace velnor
