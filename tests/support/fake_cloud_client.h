#pragma once

#include "cloud/cloud_service.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace velnor::test {

// A provider client over an in-memory folder. `failNext` makes the next call of the named
// operation throw the given failure once; `failAlways` keeps throwing it.
class FakeCloudClient final : public CloudClient {
public:
    explicit FakeCloudClient(QString id = QStringLiteral("google"), bool signedIn = true)
        : signedIn(signedIn), id_(std::move(id)) {}

    QString id() const override { return id_; }
    QString displayName() const override {
        return id_ == QStringLiteral("microsoft") ? QStringLiteral("OneDrive")
                                                  : QStringLiteral("Google Drive");
    }
    QCoro::Task<> signIn() override {
        calls << QStringLiteral("signIn");
        rethrow(QStringLiteral("signIn"));
        signedIn = true;
        co_return;
    }
    QCoro::Task<> signOut() override {
        calls << QStringLiteral("signOut");
        rethrow(QStringLiteral("signOut"));
        signedIn = false;
        co_return;
    }
    QCoro::Task<bool> isSignedIn() override {
        rethrow(QStringLiteral("isSignedIn"));
        co_return signedIn;
    }
    QCoro::Task<QStringList> listNames() override {
        calls << QStringLiteral("listNames");
        rethrow(QStringLiteral("listNames"));
        co_return files.keys();
    }
    QCoro::Task<std::optional<QString>> downloadText(QString name) override {
        calls << QStringLiteral("downloadText ") + name;
        rethrow(QStringLiteral("downloadText"));
        const auto it = files.constFind(name);
        co_return it == files.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> uploadText(QString name, QString text) override {
        calls << QStringLiteral("uploadText ") + name;
        rethrow(QStringLiteral("uploadText"));
        files.insert(name, text);
        co_return;
    }
    QCoro::Task<> deleteFile(QString name) override {
        calls << QStringLiteral("deleteFile ") + name;
        rethrow(QStringLiteral("deleteFile"));
        files.remove(name);
        co_return;
    }

    void failNext(const QString& operation, std::exception_ptr failure) {
        onceFailures.insert(operation, failure);
    }
    void failAlways(const QString& operation, std::exception_ptr failure) {
        alwaysFailures.insert(operation, failure);
    }

    bool signedIn;
    // The folder: file name -> content.
    QMap<QString, QString> files;
    QStringList calls;
    QMap<QString, std::exception_ptr> onceFailures;
    QMap<QString, std::exception_ptr> alwaysFailures;

private:
    void rethrow(const QString& operation) {
        if (const auto it = onceFailures.constFind(operation); it != onceFailures.constEnd()) {
            const std::exception_ptr failure = *it;
            onceFailures.erase(it);
            std::rethrow_exception(failure);
        }
        if (const auto it = alwaysFailures.constFind(operation); it != alwaysFailures.constEnd()) {
            std::rethrow_exception(*it);
        }
    }

    QString id_;
};

}  // namespace velnor::test
