#pragma once

#include <QCoroTask>
#include <QString>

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

// The platform's per-user secret store (Windows credential store, Secret Service on Linux)
// under one service name. Never falls back to storing secrets in plain files. Call from the
// UI thread; the object only holds the service name, so copies are cheap.
class SecureStorage {
public:
    explicit SecureStorage(QString service = QString::fromUtf16(defaultSecureStorageService));

    const QString& service() const { return service_; }

    // The stored text, or nothing when the entry does not exist. Any other failure throws
    // SecureStorageError.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    // Stores `value` under `key`, replacing what was there. Throws SecureStorageError.
    QCoro::Task<> write(QString key, QString value) const;
    // Deletes the entry; deleting one that does not exist succeeds. Throws SecureStorageError.
    QCoro::Task<> remove(QString key) const;

private:
    QString service_;
};

}  // namespace velnor
