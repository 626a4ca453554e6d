#pragma once

#include "cloud/cloud_service.h"
#include "cloud/provider_auth.h"

#include <QUrl>

#include <memory>

namespace velnor {

// What both drive clients share: the sign-in operations over their ProviderAuth. The file
// operations fail with "تعذرت المزامنة" until the drive requests exist.
class ProviderCloudClient : public CloudClient {
public:
    explicit ProviderCloudClient(std::unique_ptr<ProviderAuth> auth);

    QString id() const override { return auth_->providerId(); }
    QString displayName() const override { return providerDisplayName(auth_->providerId()); }
    QCoro::Task<> signIn() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<bool> isSignedIn() override;
    QCoro::Task<QStringList> listNames() override;
    QCoro::Task<std::optional<QString>> downloadText(QString cloudFileName) override;
    QCoro::Task<> uploadText(QString cloudFileName, QString text) override;
    QCoro::Task<> deleteFile(QString cloudFileName) override;

    // A usable access token, or CloudAuthExpiredError.
    QCoro::Task<QString> requireAccessToken();
    ProviderAuth& auth() { return *auth_; }

private:
    std::unique_ptr<ProviderAuth> auth_;
};

// The application-data folder of the user's Google Drive.
class GoogleDriveClient final : public ProviderCloudClient {
public:
    GoogleDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl apiUrl);
    const QUrl& apiUrl() const { return apiUrl_; }

private:
    QUrl apiUrl_;
};

// The application's own folder ("approot") of the user's OneDrive.
class OneDriveClient final : public ProviderCloudClient {
public:
    OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl);
    const QUrl& graphUrl() const { return graphUrl_; }

private:
    QUrl graphUrl_;
};

}  // namespace velnor
