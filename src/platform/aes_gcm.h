#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velnor {

// AES-256-GCM with a fresh 12-byte nonce and no associated data, laid out
//   nonce | ciphertext | tag
// which is always 28 bytes longer than the plain bytes. Any thread.
namespace aes_gcm {

constexpr int keyBytes = 32;
constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;
constexpr qsizetype overhead = nonceBytes + tagBytes;

// Writes plain.size() + overhead bytes to `out`; false when the random source or the
// cipher fails (then `out` holds nothing usable).
bool sealInto(QByteArrayView key, QByteArrayView plain, char* out);
// The sealed bytes, or nothing when encryption failed.
std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plain);

// Decrypts `sealed` into `plain` (sealed.size() - overhead bytes), which may be the
// ciphertext inside `sealed` itself. False when the bytes are too short, were made under
// another key or were changed.
bool openInto(QByteArrayView key, QByteArrayView sealed, char* plain);
std::optional<QByteArray> open(QByteArrayView key, QByteArrayView sealed);

}  // namespace aes_gcm

}  // namespace velnor
