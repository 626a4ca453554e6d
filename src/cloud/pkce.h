#pragma once

#include <QByteArray>
#include <QString>

namespace velnor {

// base64url (RFC 4648, URL-safe alphabet) with every "=" removed.
QString base64UrlNoPadding(const QByteArray& bytes);

// n characters of [A-Za-z0-9_-] from the system's cryptographically secure random source.
// Throws std::runtime_error when that source fails; there is no weaker fallback.
QString randomUrlSafeString(int n);

// The PKCE S256 code challenge of a verifier: base64url of SHA-256 of its UTF-8 bytes.
QString codeChallengeOf(const QString& verifier);

}  // namespace velnor
