#include "cloud/drive_clients.h"

#include "base/translation.h"
#include "store/store_errors.h"

namespace velnor {

namespace {

[[noreturn]] void throwNotYetAvailable() {
    throw CloudError(translate(u"تعذرت المزامنة"));
}

}  // namespace

ProviderCloudClient::ProviderCloudClient(std::unique_ptr<ProviderAuth> auth)
    : auth_(std::move(auth)) {}

QCoro::Task<> ProviderCloudClient::signIn() {
    co_await auth_->signInWithBrowser();
}

QCoro::Task<> ProviderCloudClient::signOut() {
    co_await auth_->tokenStore().deleteTokenRecord(auth_->providerId());
}

QCoro::Task<bool> ProviderCloudClient::isSignedIn() {
    co_return (co_await auth_->tokenStore().loadStoredTokens(auth_->providerId())).has_value();
}

QCoro::Task<QString> ProviderCloudClient::requireAccessToken() {
    co_return co_await auth_->requireAccessToken();
}

QCoro::Task<QStringList> ProviderCloudClient::listNames() {
    throwNotYetAvailable();
    co_return {};
}

QCoro::Task<std::optional<QString>> ProviderCloudClient::downloadText(QString) {
    throwNotYetAvailable();
    co_return std::nullopt;
}

QCoro::Task<> ProviderCloudClient::uploadText(QString, QString) {
    throwNotYetAvailable();
    co_return;
}

QCoro::Task<> ProviderCloudClient::deleteFile(QString) {
    throwNotYetAvailable();
    co_return;
}

GoogleDriveClient::GoogleDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl apiUrl)
    : ProviderCloudClient(std::move(auth)), apiUrl_(std::move(apiUrl)) {}

OneDriveClient::OneDriveClient(std::unique_ptr<ProviderAuth> auth, QUrl graphUrl)
    : ProviderCloudClient(std::move(auth)), graphUrl_(std::move(graphUrl)) {}

}  // namespace velnor
