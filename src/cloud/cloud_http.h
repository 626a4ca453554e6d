#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include "base/task_race.h"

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
    // The body decoded by the charset its Content-Type names (UTF-8 when it names none), or
    // nothing when the charset is unknown or the bytes are malformed in it.
    std::optional<QString> declaredText() const;
};

// Whether two addresses have the same scheme, host and port (a missing port as the scheme's
// default).
bool isSameOrigin(const QUrl& a, const QUrl& b);

// Redirects a GET follows, one after the other.
inline constexpr int maxRedirectHops = 5;

// The one HTTP client of the cloud code. Qt never follows a redirect by itself: it would
// carry the Authorization header to whatever host the answer names. UI thread.
class CloudHttp {
public:
    explicit CloudHttp(CloudHttpSettings settings = {});

    const CloudHttpSettings& settings() const { return settings_; }

    // Sends the request with the inactivity limit. Throws CloudNetworkError when no status
    // arrives (refused, reset, unreachable, timed out, cut off) and CloudError when the body
    // is over the limit; any status is returned. A body is read only as fast as it is taken
    // in here, so one over the limit ends the request, and its connection, close to the
    // limit. Error texts never carry the URL, a header
    // or a body. `abort` ends the request as a network failure. Redirects are answers here.
    QCoro::Task<CloudHttpResponse> send(QByteArray method, QNetworkRequest request,
                                        QByteArray body = {}, AbortSignal abort = {});
    // send, but a GET follows up to maxRedirectHops redirects to https addresses (http only
    // on loopback hosts), with Authorization only as long as scheme, host and port stay
    // those of the first address. A redirect not followed (another method, one hop too
    // many, a refused address) is given back as the answer, for the status check to refuse.
    QCoro::Task<CloudHttpResponse> sendFollowingRedirects(QByteArray method,
                                                          QNetworkRequest request,
                                                          QByteArray body = {},
                                                          AbortSignal abort = {});

private:
    CloudHttpSettings settings_;
    QNetworkAccessManager manager_;
};

}  // namespace velnor
