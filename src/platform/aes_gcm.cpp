#include "platform/aes_gcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace velnor::aes_gcm {

namespace {

constexpr int kChunk = 1 << 30;  // EVP lengths are int

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Runs EVP_*Update over `in` in int-sized chunks, writing to `out` (same length as `in`).
template <typename Update>
bool updateInChunks(EVP_CIPHER_CTX* ctx, Update update, const char* in, qsizetype size, char* out) {
    qsizetype done = 0;
    while (done < size) {
        const int chunk = int(std::min<qsizetype>(size - done, kChunk));
        int written = 0;
        if (update(ctx, reinterpret_cast<unsigned char*>(out + done), &written,
                   reinterpret_cast<const unsigned char*>(in + done), chunk) != 1 ||
            written != chunk) {
            return false;
        }
        done += chunk;
    }
    return true;
}

const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

}  // namespace

bool sealInto(QByteArrayView key, QByteArrayView plain, char* out) {
    if (key.size() != keyBytes) {
        return false;
    }
    auto* nonce = reinterpret_cast<unsigned char*>(out);
    char* cipherText = out + nonceBytes;
    char* tag = cipherText + plain.size();
    if (RAND_bytes(nonce, nonceBytes) != 1) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    return ctx &&
           EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) == 1 &&
           EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) == 1 &&
           updateInChunks(ctx.get(), EVP_EncryptUpdate, plain.data(), plain.size(), cipherText) &&
           EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(tag), &finalLength) ==
               1 &&
           finalLength == 0 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, tag) == 1;
}

std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plain) {
    QByteArray out(plain.size() + overhead, Qt::Uninitialized);
    if (!sealInto(key, plain, out.data())) {
        return std::nullopt;
    }
    return out;
}

bool openInto(QByteArrayView key, QByteArrayView sealed, char* plain) {
    if (key.size() != keyBytes || sealed.size() < overhead) {
        return false;
    }
    const QByteArrayView nonce = sealed.first(nonceBytes);
    const QByteArrayView cipherText = sealed.sliced(nonceBytes, sealed.size() - overhead);
    // Taken first: decrypting in place must not be read over it.
    QByteArray tag = sealed.last(tagBytes).toByteArray();

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    return ctx &&
           EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) == 1 &&
           EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
           updateInChunks(ctx.get(), EVP_DecryptUpdate, cipherText.data(), cipherText.size(),
                          plain) &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), nullptr, &finalLength) == 1;
}

std::optional<QByteArray> open(QByteArrayView key, QByteArrayView sealed) {
    if (sealed.size() < overhead) {
        return std::nullopt;
    }
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (!openInto(key, sealed, plain.data())) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace velnor::aes_gcm
