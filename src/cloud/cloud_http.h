#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <chrono>
#include <optional>
#include <utility>

namespace velnor {

struct CloudHttpSettings {
    // A request that moves no bytes for this long is aborted (a network failure). Without
    // it a stalled transfer would keep a sync running forever.
    std::chrono::milliseconds transferTimeout{60'000};
    // The largest answer body accepted, announced or received.
    qint64 maxBodyBytes = 209'715'200;
};

// An answer with an HTTP status, whatever the status.
struct CloudHttpResponse {
    int status = 0;
    QByteArray body;
    // Header names as sent.
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const;
    // The body as text, or nothing when it is not valid UTF-8.
    std::optional<QString> bodyText() const;
};

// The one HTTP client of the cloud code. Redirects are never followed here (a caller that
// follows one decides what to send on). UI thread.
class CloudHttp {
public:
    explicit CloudHttp(CloudHttpSettings settings = {});

    const CloudHttpSettings& settings() const { return settings_; }

    // Sends the request with the inactivity limit. Throws CloudNetworkError when no status
    // arrives (refused, reset, unreachable, timed out, cut off) and CloudError when the body
    // is over the limit; any status is returned. Error texts never carry the URL, a header
    // or a body.
    QCoro::Task<CloudHttpResponse> send(QByteArray method, QNetworkRequest request,
                                        QByteArray body = {});

private:
    CloudHttpSettings settings_;
    QNetworkAccessManager manager_;
};

}  // namespace velnor
