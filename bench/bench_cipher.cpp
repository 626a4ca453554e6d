// Encryption at rest must cost no more than the cipher itself: encryptBlob/decryptBlob
// against the same OpenSSL calls made directly ("raw"). The ratio should be close to 1.
#include "store/board_cipher.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include "memory_secret_store.h"

namespace {

// The cipher is built from the store, so the store must be declared first: members are initialised
// in declaration order and destroyed in reverse.
struct Fixture {
    MemorySecretStore store;
    velnor::BoardCipher cipher{
        store, velnor::qtTimerSource(), {std::chrono::seconds(15), [] { return false; }}};
    Fixture() { QCoro::waitFor(cipher.ensureCipherReady()); }
};

// Built on the first call and kept for the rest of the process, so both blob benchmarks work with
// one cipher that has been made ready once.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_EncryptBlob(benchmark::State& state) {
    const QByteArray plain(state.range(0), 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(fixture().cipher.encryptBlob(plain)));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecryptBlob(benchmark::State& state) {
    // Sealed once, ahead of the loop, so the iterations time only the opening.
    const QByteArray sealed =
        QCoro::waitFor(fixture().cipher.encryptBlob(QByteArray(state.range(0), 'x')));
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(fixture().cipher.decryptBlob(sealed)));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawAesGcm(benchmark::State& state) {
    const QByteArray plain(state.range(0), 'x');
    unsigned char key[32], nonce[12], tag[16];
    RAND_bytes(key, 32);
    for (auto _ : state) {
        RAND_bytes(nonce, 12);
        // The 36 extra bytes are 20 ahead of the ciphertext and 16 after it, so 1,048,576 bytes of
        // input get a buffer of 1,048,612. Leaving it uninitialised avoids a fill that would add
        // to the measured time.
        QByteArray out(plain.size() + 36, Qt::Uninitialized);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data() + 20), &n,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size()));
        // GCM has no last block to write, so a null output is allowed here, but the tag can be
        // read only after this call.
        EVP_EncryptFinal_ex(ctx, nullptr, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EncryptBlob)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptBlob)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAesGcm)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
