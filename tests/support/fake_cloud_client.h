#pragma once

#include "cloud/cloud_service.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velnor::test {

// A provider client over an in-memory folder. `failNext` makes the next call of the named
// operation throw the given failure once; `failAlways` keeps throwing it; `hold` makes its
// calls wait, as a provider that does not answer, until `releaseHeld`.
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
        co_await gate(QStringLiteral("signIn"));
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
        co_await gate(QStringLiteral("listNames"));
        rethrow(QStringLiteral("listNames"));
        co_return files.keys();
    }
    QCoro::Task<std::optional<QString>> downloadText(QString name) override {
        calls << QStringLiteral("downloadText ") + name;
        co_await gate(QStringLiteral("downloadText"));
        rethrow(QStringLiteral("downloadText"));
        const auto it = files.constFind(name);
        co_return it == files.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> uploadText(QString name, QString text) override {
        calls << QStringLiteral("uploadText ") + name;
        co_await gate(QStringLiteral("uploadText"));
        rethrow(QStringLiteral("uploadText"));
        files.insert(name, text);
        co_return;
    }
    QCoro::Task<> deleteFile(QString name) override {
        calls << QStringLiteral("deleteFile ") + name;
        co_await gate(QStringLiteral("deleteFile"));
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

    void hold(const QString& operation) { held.insert(operation); }
    // Lets every waiting call go on (calls made from then on wait again while held).
    void releaseHeld() {
        for (std::coroutine_handle<> h : std::exchange(waiting_, {})) {
            h.resume();
        }
    }
    std::size_t waitingCalls() const { return waiting_.size(); }

    bool signedIn;
    // The folder: file name -> content.
    QMap<QString, QString> files;
    QStringList calls;
    QMap<QString, std::exception_ptr> onceFailures;
    QMap<QString, std::exception_ptr> alwaysFailures;
    QSet<QString> held;

private:
    struct Gate {
        FakeCloudClient* client;
        bool open;
        bool await_ready() const noexcept { return open; }
        void await_suspend(std::coroutine_handle<> h) { client->waiting_.push_back(h); }
        void await_resume() const noexcept {}
    };
    Gate gate(const QString& operation) { return Gate{this, !held.contains(operation)}; }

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
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace velnor::test
