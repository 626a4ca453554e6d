#pragma once

#include <QStringView>
#include <QUrl>

namespace velnor {

// Whether `host` (as QUrl::host() gives it) is this machine's loopback: exactly
// "127.0.0.1", "::1" or "localhost" (any case).
bool isLoopbackHost(QStringView host);

// Whether a configured remote address may be used: a valid URL with a host that is https,
// or plain http to the loopback host (local test servers). Every address the program
// reads from its settings passes this one check.
bool isAcceptedEndpointUrl(const QUrl& url);

}  // namespace velnor
