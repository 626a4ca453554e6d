#include "platform/secure_storage.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace velnor {

SecureStorageError::SecureStorageError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

// Starts a keychain job and resumes the awaiting coroutine when it finishes. Connects
// before starting, so a job that finishes at once is not missed. The state is shared
// because the coroutine machinery may copy the awaiter.
class JobAwaiter {
public:
    explicit JobAwaiter(QKeychain::Job& job) : state_(std::make_shared<State>()) {
        QObject::connect(&job, &QKeychain::Job::finished, &job, [state = state_](QKeychain::Job*) {
            state->done = true;
            if (state->waiting) {
                std::exchange(state->waiting, {}).resume();
            }
        });
        job.start();
    }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiting = h; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool done = false;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> state_;
};

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

[[noreturn]] void throwJobError(const QKeychain::Job& job, const char* what) {
    throw SecureStorageError(QStringLiteral("secure storage %1 failed (%2): %3")
                                 .arg(QLatin1String(what))
                                 .arg(int(job.error()))
                                 .arg(job.errorString()));
}

}  // namespace

SecureStorage::SecureStorage(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) const {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await JobAwaiter(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throwJobError(*job, "read");
    }
    co_return job->textData();
}

QCoro::Task<> SecureStorage::write(QString key, QString value) const {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await JobAwaiter(*job);
    if (job->error() != QKeychain::NoError) {
        throwJobError(*job, "write");
    }
}

QCoro::Task<> SecureStorage::remove(QString key) const {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await JobAwaiter(*job);
    // Some stores report a missing entry on delete; it is gone either way.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throwJobError(*job, "delete");
    }
}

}  // namespace velnor
