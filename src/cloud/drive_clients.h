#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_service.h"
#include "cloud/provider_auth.h"

#include <QJsonObject>
#include <QUrl>

#include <initializer_list>
#include <memory>
#include <optional>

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
// The metadata address of that file, asking only for its eTag.
QUrl oneDriveItemVersionUrl(const QUrl& graphUrl, QStringView name);

// Upload session addresses carry the session itself: they are never logged nor shown, and
// no token goes to them. A Drive session address must be an accepted endpoint address
// (isAcceptedEndpointUrl) without user info or fragment on the API's origin.
bool isDriveSessionUrl(const QUrl& url, const QUrl& apiUrl);
// A Graph uploadUrl: any https address without user info or fragment, since Graph names
// hosts of its own for the bytes (such as my.microsoftpersonalcontent.com for personal
// accounts); an address of this machine only when Graph itself is one.
bool isOneDriveUploadUrl(const QUrl& url, const QUrl& graphUrl);

// The answers of Drive and Graph, read as the clients read them; each throws
// checkCloudResponse's errors for a status it does not take, and CloudError "تعذرت المزامنة"
// for an answer it refuses.

// A JSON object in the charset the answer declares: a listing page, a lookup, a session.
QJsonObject cloudAnswerObject(const CloudHttpResponse& response);
// Appends the "name" texts of a 200 listing page's items (under `listKey`) in order, and
// gives the page's continuation (under `nextKey`) when it is a text.
std::optional<QString> readListingPage(const CloudHttpResponse& response, QStringView listKey,
                                       QStringView nextKey, QStringList& names);
// readListingPage that appends each item named so with its version: the item's text under
// `versionKey` when it is a non-empty one (fileVersionOf), else none.
std::optional<QString> readListingEntries(const CloudHttpResponse& response, QStringView listKey,
                                          QStringView nextKey, QStringView versionKey,
                                          QList<CloudFileEntry>& files);
// The version an object of a file names under `key` (Drive's "md5Checksum", Graph's "eTag"):
// a non-empty text, else none.
std::optional<QString> fileVersionOf(const QJsonObject& file, QStringView key);
// The version of the newest file of a 200 Drive lookup (its first): none when it finds none
// or that file has none.
std::optional<QString> driveNewestVersionOf(const CloudHttpResponse& response);
// The version of a Graph item's metadata answer: none for 404 (the file is gone), else the
// "eTag" of a 200.
std::optional<QString> oneDriveItemVersionOf(const CloudHttpResponse& response);
// The version an upload's answer gives under `key`. Never refuses: an answer that is not a
// JSON object, or one without it, gives none, since the upload itself succeeded.
std::optional<QString> uploadAnswerVersion(const CloudHttpResponse& response, QStringView key);
// A download's answer: none for 404 (the file is gone), else strict UTF-8 text of a 200.
std::optional<QString> downloadedText(const CloudHttpResponse& response);
// The ids of a 200 Drive lookup in its order, each a non-empty text.
QStringList driveFileIdsOf(const CloudHttpResponse& response);
// How many bytes a Drive session holds by its 308 answer: "Range: bytes=0-<last>", or no
// Range when it holds none. Nothing when the header is not of that form or names more than
// `total`.
std::optional<qint64> driveReceivedBytes(const CloudHttpResponse& response, qint64 total);
// The first byte an upload session of Graph still misses, by the first of its
// "nextExpectedRanges" ("<first>-" or "<first>-<last>"). Nothing when the answer has none
// inside the file.
std::optional<qint64> firstMissingByte(const CloudHttpResponse& response, qint64 total);
// The session address of a 200 answer that opened a Drive resumable upload (its Location),
// when isDriveSessionUrl takes it.
QUrl driveSessionUrlOf(const CloudHttpResponse& opened, const QUrl& apiUrl);
// The "uploadUrl" of a 200 answer that created a Graph upload session, when
// isOneDriveUploadUrl takes it.
QUrl oneDriveUploadUrlOf(const CloudHttpResponse& created, const QUrl& graphUrl);
// A listing page's "@odata.nextLink" as the address of the next page: a valid one on the
// Graph origin without user info.
QUrl oneDriveNextPageUrl(const QString& nextLink, const QUrl& graphUrl);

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
    // Versions are md5Checksums. A name with more than one file has none in the listing:
    // readers take the newest, and the listing does not tell which that is.
    QCoro::Task<QList<CloudFileEntry>> listFilesUntil(AbortSignal abort) override;
    // The md5Checksum of the newest file of that name.
    QCoro::Task<std::optional<QString>> fileVersion(QString cloudFileName) override;
    QCoro::Task<std::optional<QString>> uploadTextForVersion(QString cloudFileName,
                                                             QString text) override;

    // The id of the newest file of that name that is not in the trash, or none. A name may
    // have more than one file: a create sent twice, or two devices creating it at once.
    QCoro::Task<std::optional<QString>> findDriveFile(QString token, QString name,
                                                      AbortSignal abort = {});
    // The API address of a path (encoded already) and a form-encoded query.
    QUrl googleApiUri(const QString& encodedPath, const FormFields& query = {}) const;

private:
    // Every page of the folder's listing, a file per item in order (duplicates as listed),
    // with versions when `withVersions` asks for them.
    QCoro::Task<QList<CloudFileEntry>> listEntries(AbortSignal abort, bool withVersions);
    // uploadText, asking the upload's answer for the stored version when `askVersion`.
    QCoro::Task<std::optional<QString>> upload(QString name, QString text, bool askVersion);
    // The ids of up to `most` files of that name, newest first.
    QCoro::Task<QStringList> findDriveFiles(QString token, QString name, int most,
                                            AbortSignal abort = {});
    // Deletes every file of that name but the newest; when that fails the duplicates stay,
    // and readers pass over them.
    QCoro::Task<> keepNewestOnly(QString token, QString name);
    // Sends the bytes through a resumable session that replaces the file `id`, or makes a
    // new file of that name, and goes on from where the session stopped after interruptions.
    // Gives the version the session's last answer names, asked for when `askVersion`.
    QCoro::Task<std::optional<QString>> uploadResumable(QString token, std::optional<QString> id,
                                                        QString name, QByteArray bytes,
                                                        bool askVersion);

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
    // Versions are the driveItems' eTags.
    QCoro::Task<QList<CloudFileEntry>> listFilesUntil(AbortSignal abort) override;
    QCoro::Task<std::optional<QString>> fileVersion(QString cloudFileName) override;
    QCoro::Task<std::optional<QString>> uploadTextForVersion(QString cloudFileName,
                                                             QString text) override;

private:
    // Every page of the folder's children, with versions when `withVersions` asks for them.
    QCoro::Task<QList<CloudFileEntry>> listEntries(AbortSignal abort, bool withVersions);
    // Sends the bytes in fragments through an upload session that creates or replaces the
    // file, and goes on from the first missing byte after interruptions. Gives the version
    // the session's last answer names.
    QCoro::Task<std::optional<QString>> uploadInSession(QString token, QString name,
                                                        QByteArray bytes);

    QUrl graphUrl_;
};

}  // namespace velnor
