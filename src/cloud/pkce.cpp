/*
 * Makes the random strings and the S256 challenge for the sign-in, both as unpadded base64url
 * text. A failing OpenSSL call throws, so no caller goes on with unfilled bytes.
 */
#include "cloud/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace velnor {

QString base64UrlNoPadding(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomUrlSafeString(int n) {
    if (n <= 0) {
        return {};
    }
    // n bytes give about 4n/3 characters, always at least n.
    QByteArray bytes(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1) {
        throw std::runtime_error("the secure random source failed");
    }
    // For n = 64, 64 bytes encode to 86 characters, of which the first 64 are kept, each carrying
    // 6 random bits.
    return base64UrlNoPadding(bytes).left(n);
}

QString codeChallengeOf(const QString& verifier) {
    const QByteArray input = verifier.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.constData(), size_t(input.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return base64UrlNoPadding(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
}

}  // namespace velnor
