#pragma once

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

namespace velnor {

// The entries the program keeps in secure storage.
namespace secure_entries {
inline constexpr char16_t installMarkerSeen[] = u"install_marker_seen";
inline constexpr char16_t boardKey[] = u"velnor_board_key_v1";
inline constexpr char16_t tokensGoogle[] = u"tokens_google";
inline constexpr char16_t tokensMicrosoft[] = u"tokens_microsoft";
inline constexpr char16_t activeProvider[] = u"setting_active_provider";
}  // namespace secure_entries

// The default service name under which the entries are kept.
inline constexpr char16_t defaultSecureStorageService[] = u"Velnor";

// A failure of the platform's secret store (locked, unavailable, refused). Its text never
// holds a stored value.
class SecureStorageError : public std::runtime_error {
public:
    explicit SecureStorageError(const QString& message);
};

// Where secrets live. The program uses SecureStorage; the interface lets a caller count or
// fail calls around it.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or nothing when the entry does not exist. Any other failure throws
    // SecureStorageError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) const = 0;
    // Stores `value` under `key`, replacing what was there. Throws SecureStorageError.
    virtual QCoro::Task<> write(QString key, QString value) const = 0;
    // Deletes the entry; deleting one that does not exist succeeds. Throws SecureStorageError.
    virtual QCoro::Task<> remove(QString key) const = 0;
};

// The largest UTF-8 size SecureStorage keeps in one entry by default: about 2,000 bytes on
// Windows, whose credential store refuses a secret over 2,560; off (0) elsewhere.
constexpr qsizetype defaultSecretPartBytes() {
#ifdef Q_OS_WIN
    return 2000;
#else
    return 0;
#endif
}

struct SecureStorageOptions {
    // The largest UTF-8 size kept in one entry; 0 keeps every value whole.
    qsizetype partBytes = defaultSecretPartBytes();
};

// The platform's per-user secret store (Windows credential store, Secret Service on Linux)
// under one service name. Never falls back to storing secrets in plain files. Call from the
// UI thread; the object only holds the service name, so copies are cheap, and a task it started
// works from its own copy: it may outlive the object.
//
// The Windows credential store refuses a secret over 2,560 bytes, and a token record can be
// larger. A value whose UTF-8 form is over the options' `partBytes` is therefore kept as numbered
// parts beside its key, with a small header at the key; reading joins them, and a missing part
// reads as no entry. Headers are understood whatever the setting.
class SecureStorage final : public SecretStore {
public:
    explicit SecureStorage(QString service = QString::fromUtf16(defaultSecureStorageService),
                           SecureStorageOptions options = {});

    const QString& service() const { return service_; }

    QCoro::Task<std::optional<QString>> read(QString key) const override;
    QCoro::Task<> write(QString key, QString value) const override;
    QCoro::Task<> remove(QString key) const override;

private:
    QString service_;
    SecureStorageOptions options_;
};

}  // namespace velnor
