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

// Upload session addresses carry the session itself: they are never logged nor shown, and
// the bytes go only to the provider's own hosts. A Drive session address must be an
// accepted endpoint address (isAcceptedEndpointUrl) without user info or fragment on the
// API's origin.
bool isDriveSessionUrl(const QUrl& url, const QUrl& apiUrl);
// A Graph uploadUrl: the same on the Graph origin, or https on OneDrive's upload hosts, which
// Graph names instead of its own (api.onedrive.com and *.1drv.com for personal accounts,
// *.sharepoint.com for work accounts).
bool isOneDriveUploadUrl(const QUrl& url, const QUrl& graphUrl);

// Upload session PUTs of OneDrive are multiples of this, except the last.
inline constexpr qsizetype oneDriveFragmentUnit = 320 * 1024;
// Interruptions in a row without a byte of progress after which an upload session gives up.
inline constexpr int uploadStallLimit = 3;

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

    // The largest text sent in one request; a larger one goes up in a resumable session.
    // Google documents the one-request uploads for files of 5 MB or less.
    qsizetype simpleUploadLimit = 5'000'000;

    QCoro::Task<QStringList> listNamesUntil(AbortSignal abort) override;
    QCoro::Task<std::optional<QString>> downloadTextUntil(QString cloudFileName,
                                                          AbortSignal abort) override;
    QCoro::Task<> uploadText(QString cloudFileName, QString text) override;
    QCoro::Task<> deleteFile(QString cloudFileName) override;

    // The id of the newest file of that name that is not in the trash, or none. A name may
    // have more than one file: a create sent twice, or two devices creating it at once.
    QCoro::Task<std::optional<QString>> findDriveFile(QString token, QString name,
                                                      AbortSignal abort = {});
    // The API address of a path (encoded already) and a form-encoded query.
    QUrl googleApiUri(const QString& encodedPath, const FormFields& query = {}) const;

private:
    // The ids of up to `most` files of that name, newest first.
    QCoro::Task<QStringList> findDriveFiles(QString token, QString name, int most,
                                            AbortSignal abort = {});
    // Deletes every file of that name but the newest; when that fails the duplicates stay,
    // and readers pass over them.
    QCoro::Task<> keepNewestOnly(QString token, QString name);
    // Sends the bytes through a resumable session that replaces the file `id`, or makes a
    // new file of that name, and goes on from where the session stopped after interruptions.
    QCoro::Task<> uploadResumable(QString token, std::optional<QString> id, QString name,
                                  QByteArray bytes);

    QUrl apiUrl_;
};

// The application's own folder ("approot") of the user's OneDrive, files addressed by path.
class OneDriveClient final : public ProviderCloudClient {
public:
    OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl);
    const QUrl& graphUrl() const { return graphUrl_; }

    // The largest text sent in one PUT; a larger one goes up in an upload session. Graph
    // documents the simple PUT up to 250 MB, older pages up to 4 MB.
    qsizetype simpleUploadLimit = 4'000'000;
    // Bytes per PUT of an upload session: a multiple of oneDriveFragmentUnit below 60 MiB.
    qsizetype fragmentBytes = 32 * oneDriveFragmentUnit;

    QCoro::Task<QStringList> listNamesUntil(AbortSignal abort) override;
    QCoro::Task<std::optional<QString>> downloadTextUntil(QString cloudFileName,
                                                          AbortSignal abort) override;
    QCoro::Task<> uploadText(QString cloudFileName, QString text) override;
    QCoro::Task<> deleteFile(QString cloudFileName) override;

private:
    // Sends the bytes in fragments through an upload session that creates or replaces the
    // file, and goes on from the first missing byte after interruptions.
    QCoro::Task<> uploadInSession(QString token, QString name, QByteArray bytes);

    QUrl graphUrl_;
};

}  // namespace velnor
