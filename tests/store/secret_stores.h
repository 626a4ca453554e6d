#pragma once

#include "base/notifier.h"
#include "platform/secure_storage.h"
#include "support/test_env.h"

#include <QCoroSignal>

namespace velnor::test {

// The entry the board key is stored under.
inline const QString kKeyEntry = QString::fromUtf16(secure_entries::boardKey);

// The real secret store of the test session, counting the calls that reach it.
class CountingStore final : public SecretStore {
public:
    explicit CountingStore(QString service = testSecureStorageService()) : real_(service) {}

    QCoro::Task<std::optional<QString>> read(QString key) const override {
        ++reads;
        return real_.read(key);
    }
    QCoro::Task<> write(QString key, QString value) const override {
        ++writes;
        return real_.write(key, value);
    }
    QCoro::Task<> remove(QString key) const override { return real_.remove(key); }

    const SecureStorage& real() const { return real_; }
    mutable int reads = 0;
    mutable int writes = 0;

private:
    SecureStorage real_;
};

// The real secret store of the test session, whose reads wait until `release`, as a
// keyring that is slow to answer.
class HeldStore final : public SecretStore {
public:
    explicit HeldStore(const SecretStore& real) : real_(real) {}

    QCoro::Task<std::optional<QString>> read(QString key) const override {
        if (held_) {
            co_await qCoro(&gate_, &Notifier::changed);
        }
        co_return co_await real_.read(key);
    }
    QCoro::Task<> write(QString key, QString value) const override {
        return real_.write(key, value);
    }
    QCoro::Task<> remove(QString key) const override { return real_.remove(key); }
    void release() {
        held_ = false;
        gate_.notify();
    }

private:
    const SecretStore& real_;
    mutable Notifier gate_;
    bool held_ = true;
};

// A keyring that is there but refuses everything (locked, or no service on the bus).
class BrokenStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) const override {
        ++calls;
        throw SecureStorageError(QStringLiteral("locked"));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) const override {
        ++calls;
        throw SecureStorageError(QStringLiteral("locked"));
        co_return;
    }
    QCoro::Task<> remove(QString) const override {
        ++calls;
        throw SecureStorageError(QStringLiteral("locked"));
        co_return;
    }
    mutable int calls = 0;
};

}  // namespace velnor::test
