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

// The header at the key of a value kept in parts: the marker, a generation and the count.
// The control character keeps it apart from any text a caller stores; a value that starts
// with the marker is itself always kept in parts.
const QString partsMarker = QStringLiteral("\x01velnor-parts:");

struct PartsHeader {
    int generation = 0;
    int count = 0;
};

std::optional<PartsHeader> parseHeader(const std::optional<QString>& value) {
    if (!value || !value->startsWith(partsMarker)) {
        return std::nullopt;
    }
    const QStringList fields = value->mid(partsMarker.size()).split(u':');
    bool generationOk = false;
    bool countOk = false;
    PartsHeader header{fields.value(0).toInt(&generationOk), fields.value(1).toInt(&countOk)};
    if (fields.size() != 2 || !generationOk || !countOk || header.generation < 0 ||
        header.count < 1 || header.count > 10'000) {
        return std::nullopt;
    }
    return header;
}

QString partKey(const QString& key, int generation, int index) {
    return QStringLiteral("%1~part%2.%3").arg(key).arg(generation).arg(index);
}

// Pieces whose UTF-8 form is at most `limit` bytes; a character, surrogate pairs included,
// is never cut.
QStringList splitUtf8(const QString& value, qsizetype limit) {
    QStringList parts;
    QString current;
    qsizetype currentBytes = 0;
    for (qsizetype i = 0; i < value.size();) {
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QStringView character = QStringView(value).mid(i, length);
        const qsizetype bytes = character.toUtf8().size();
        if (currentBytes + bytes > limit && !current.isEmpty()) {
            parts << current;
            current.clear();
            currentBytes = 0;
        }
        current += character;
        currentBytes += bytes;
        i += length;
    }
    if (!current.isEmpty()) {
        parts << current;
    }
    return parts;
}

QCoro::Task<std::optional<QString>> readEntry(QString service, QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
    co_await JobAwaiter(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throwJobError(*job, "read");
    }
    co_return job->textData();
}

QCoro::Task<> writeEntry(QString service, QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
    job->setTextData(value);
    co_await JobAwaiter(*job);
    if (job->error() != QKeychain::NoError) {
        throwJobError(*job, "write");
    }
}

QCoro::Task<> removeEntry(QString service, QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
    co_await JobAwaiter(*job);
    // Some stores report a missing entry on delete; it is gone either way.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throwJobError(*job, "delete");
    }
}

QCoro::Task<> removeParts(QString service, QString key, std::optional<QString> header) {
    const std::optional<PartsHeader> parts = parseHeader(header);
    if (!parts) {
        co_return;
    }
    for (int i = 0; i < parts->count; ++i) {
        co_await removeEntry(service, partKey(key, parts->generation, i));
    }
}

// What the object's calls do, from copies of what it holds.
QCoro::Task<std::optional<QString>> readValue(QString service, QString key) {
    std::optional<QString> value = co_await readEntry(service, key);
    if (!value || !value->startsWith(partsMarker)) {
        co_return value;
    }
    const std::optional<PartsHeader> header = parseHeader(value);
    if (!header) {
        co_return std::nullopt;
    }
    QString joined;
    for (int i = 0; i < header->count; ++i) {
        const std::optional<QString> part =
            co_await readEntry(service, partKey(key, header->generation, i));
        if (!part) {
            co_return std::nullopt;
        }
        joined += *part;
    }
    co_return joined;
}

QCoro::Task<> writeValue(QString service, SecureStorageOptions options, QString key,
                         QString value) {
    const bool split = options.partBytes > 0 &&
                       (value.toUtf8().size() > options.partBytes || value.startsWith(partsMarker));
    // Only a store that may split needs to know what a write replaces.
    std::optional<QString> old;
    if (options.partBytes > 0) {
        old = co_await readEntry(service, key);
    }
    if (!split) {
        co_await writeEntry(service, key, value);
        co_await removeParts(service, key, old);
        co_return;
    }
    // New parts under a new generation, then the header: a failure on the way leaves the
    // old value readable.
    const std::optional<PartsHeader> previous = parseHeader(old);
    const int generation = previous ? (previous->generation + 1) % 1000 : 0;
    const QStringList parts = splitUtf8(value, options.partBytes);
    for (int i = 0; i < parts.size(); ++i) {
        co_await writeEntry(service, partKey(key, generation, i), parts[i]);
    }
    co_await writeEntry(service, key,
                        partsMarker + QStringLiteral("%1:%2").arg(generation).arg(parts.size()));
    co_await removeParts(service, key, old);
}

QCoro::Task<> removeValue(QString service, QString key) {
    const std::optional<QString> old = co_await readEntry(service, key);
    co_await removeEntry(service, key);
    co_await removeParts(service, key, old);
}

}  // namespace

SecureStorage::SecureStorage(QString service, SecureStorageOptions options)
    : service_(std::move(service)), options_(options) {}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) const {
    return readValue(service_, std::move(key));
}

QCoro::Task<> SecureStorage::write(QString key, QString value) const {
    return writeValue(service_, options_, std::move(key), std::move(value));
}

QCoro::Task<> SecureStorage::remove(QString key) const {
    return removeValue(service_, std::move(key));
}

}  // namespace velnor
