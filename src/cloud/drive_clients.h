#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_service.h"
#include "cloud/provider_auth.h"

#include <QJsonObject>
#include <QUrl>

#include <initializer_list>
#include <memory>

namespace velnor {

// Nothing when the status is accepted; 401 throws CloudAuthExpiredError with the expired
// sign-in text, any other status CloudError "فشل الاتصال بالخدمة السحابية (N)".
void checkCloudResponse(const CloudHttpResponse& response, std::initializer_list<int> accepted);

// Whether a file name may reach a provider's query or path: a board id, asset name or the
// like (isSafeName's rule) with room for the longest ending the program adds
// (".whiteboard.json").
bool isSafeCloudFileName(QStringView name);

// The Drive query of a file by name, the name a quoted literal with "\" and "'" escaped.
QString driveNameQuery(QStringView name);

// The content address of a file in the OneDrive application folder, the name
// percent-encoded as one path segment.
QUrl oneDriveItemUrl(const QUrl& graphUrl, QStringView name);

// What both drive clients share: the sign-in operations over their ProviderAuth, and the
// HTTP client of that ProviderAuth. The file operations refuse an unsafe file name with a
// CloudError before anything is sent, and use one access token each.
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

    // A usable access token, or CloudAuthExpiredError.
    QCoro::Task<QString> requireAccessToken();
    ProviderAuth& auth() { return *auth_; }

protected:
    CloudHttp& http() { return *auth_->http(); }

private:
    std::unique_ptr<ProviderAuth> auth_;
};

// The application-data folder of the user's Google Drive, files addressed by name through
// a lookup of their ids.
class GoogleDriveClient final : public ProviderCloudClient {
public:
    GoogleDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl apiUrl);
    const QUrl& apiUrl() const { return apiUrl_; }

    QCoro::Task<QStringList> listNamesUntil(AbortSignal abort) override;
    QCoro::Task<std::optional<QString>> downloadTextUntil(QString cloudFileName,
                                                          AbortSignal abort) override;
    QCoro::Task<> uploadText(QString cloudFileName, QString text) override;
    QCoro::Task<> deleteFile(QString cloudFileName) override;

    // The id of the first file of that name that is not in the trash, or none.
    QCoro::Task<std::optional<QString>> findDriveFile(QString token, QString name,
                                                      AbortSignal abort = {});
    // The API address of a path (encoded already) and a form-encoded query.
    QUrl googleApiUri(const QString& encodedPath, const FormFields& query = {}) const;

private:
    QUrl apiUrl_;
};

// The application's own folder ("approot") of the user's OneDrive, files addressed by path.
class OneDriveClient final : public ProviderCloudClient {
public:
    OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl);
    const QUrl& graphUrl() const { return graphUrl_; }

    QCoro::Task<QStringList> listNamesUntil(AbortSignal abort) override;
    QCoro::Task<std::optional<QString>> downloadTextUntil(QString cloudFileName,
                                                          AbortSignal abort) override;
    QCoro::Task<> uploadText(QString cloudFileName, QString text) override;
    QCoro::Task<> deleteFile(QString cloudFileName) override;

private:
    QUrl graphUrl_;
};

}  // namespace velnor
