/*
 * Keeps secrets in a hash that lives only as long as the object, through coroutines that finish
 * without waiting on anything.
 */
#pragma once

#include "platform/secure_storage.h"

#include <QHash>

// An in-memory secret store, so benchmarks never touch the user's keyring.
class MemorySecretStore final : public velnor::SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) const override {
        // A stored empty value is still found; only an absent key gives nullopt.
        co_return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) const override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) const override {
        values.remove(key);
        co_return;
    }
    // Mutable because write and remove are const in the interface.
    mutable QHash<QString, QString> values;
};
