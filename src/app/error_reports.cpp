/*
 * Turns logged errors into reports and posts them once the user has agreed. An error goes through
 * reportError(), which drops repeats, into the pending list; the dialog loop asks about one at a
 * time and moves the agreed ones to the send queue, which is kept in "report.json" and posted from
 * the front. Work that needs the stored id, switch or queue first awaits loadReportSettings(),
 * which reads the file once. The coroutines may outlast the object, so they hold a LifeWatch and
 * stop when it has ended. Suggestions share the loading and posting but use neither the dialog nor
 * the queue.
 */
#include "app/error_reports.h"

#include "app/error_report_dialog.h"
#include "base/detach.h"
#include "base/endpoint_url.h"
#include "base/file_io.h"
#include "base/iso_time.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "store/app_data_dir.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <optional>

namespace velnor {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is given in UTF-8 bytes, not characters ("é" is one character but two bytes), and a
// zero character inside the text does not end it.
void writeText(JsonWriter& writer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

void writeMember(JsonWriter& writer, const char* key, const QString& text) {
    writer.Key(key);
    writeText(writer, text);
}

QByteArray bufferBytes(const rapidjson::StringBuffer& buffer) {
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// The value must be a string; callers test IsString() first.
QString textOf(const rapidjson::Value& value) {
    return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
}

// Gives null for malformed JSON and for valid JSON of another kind, such as "[]". The flag makes
// invalid UTF-8 a parse error; without it such bytes would be passed through.
std::unique_ptr<rapidjson::Document> parseObject(const QByteArray& json) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<rapidjson::kParseValidateEncodingFlag>(json.constData(), size_t(json.size()));
    if (document->HasParseError() || !document->IsObject()) {
        return nullptr;
    }
    return document;
}

// A missing member and one of another type both give a null string, so a number under "message"
// reads as no text.
QString memberText(const rapidjson::Value& object, const char* key) {
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsString() ? textOf(member->value)
                                                                    : QString();
}

// Writes the parsed value again, which keeps the member order and drops the blanks between tokens:
// { "a" : 1 } becomes {"a":1}.
QByteArray compactJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    value.Accept(writer);
    return bufferBytes(buffer);
}

// The posted body: the access key first, then the report's members in their order.
std::optional<QByteArray> postBody(const QString& accessKey, const ReportJson& report) {
    // A report that is not a JSON object gives no body, and postReport() then fails before it
    // touches the network.
    const std::unique_ptr<rapidjson::Document> document = parseObject(report);
    if (!document) {
        return std::nullopt;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeMember(writer, "k", accessKey);
    for (const auto& member : document->GetObject()) {
        writer.Key(member.name.GetString(), member.name.GetStringLength());
        member.value.Accept(writer);
    }
    writer.EndObject();
    return bufferBytes(buffer);
}

// What "report.json" holds, as far as it is usable.
struct StoredSettings {
    // False makes loadOnce() save the file at once, so that a newly made id is kept for the next
    // run.
    bool installIdIsText = false;
    QString installId;
    // Empty when the file has no boolean "enabled"; the value that enabled_ already has then
    // stays.
    std::optional<bool> enabled;
    std::vector<ReportJson> queue;
};

// Runs on a pool thread, so it works only on its argument and returns everything by value. Each
// member is judged alone: {"enabled": "yes", "queue": [1, {"a": 1}]} leaves the switch unset and
// still yields a queue of one report.
StoredSettings readStoredSettings(const QString& path) {
    StoredSettings stored;
    QByteArray bytes;
    try {
        if (!QFileInfo::exists(path)) {
            return stored;
        }
        bytes = readFileBytes(path);
    } catch (...) {
        return stored;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.constData(), size_t(bytes.size()));
    // A damaged file counts as an absent one; having no id, it is then replaced by the save in
    // loadOnce().
    if (document.HasParseError() || !document.IsObject()) {
        return stored;
    }
    if (const auto id = document.FindMember("installId");
        id != document.MemberEnd() && id->value.IsString()) {
        stored.installIdIsText = true;
        stored.installId = textOf(id->value);
    }
    if (const auto enabled = document.FindMember("enabled");
        enabled != document.MemberEnd() && enabled->value.IsBool()) {
        stored.enabled = enabled->value.GetBool();
    }
    if (const auto queue = document.FindMember("queue");
        queue != document.MemberEnd() && queue->value.IsArray()) {
        for (const auto& report : queue->value.GetArray()) {
            if (report.IsObject()) {
                stored.queue.push_back(compactJson(report));
            }
        }
    }
    return stored;
}

// Finds the entry by serial and not by position, because the lists can shift during a wait. A
// serial that is already gone removes nothing.
template <typename Entries>
void eraseEntry(Entries& entries, quint64 serial) {
    std::erase_if(entries, [serial](const auto& entry) { return entry.serial == serial; });
}

}  // namespace

// Sixteen random bytes written as 32 hexadecimal digits.
QString generateInstallId() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 only on success; with any other result the buffer is filled from the
    // system generator.
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1) {
        QRandomGenerator::system()->generate(std::begin(bytes), std::end(bytes));
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(sizeof bytes)).toHex());
}

// Returns the text exactly as configured or, if it is refused, an empty one, which isConfigured()
// reads as reporting being off. Strict mode makes a malformed address invalid where the default
// mode would try to correct it.
QString acceptedReportEndpoint(const QString& configured) {
    const QUrl url(configured, QUrl::StrictMode);
    return isAcceptedEndpointUrl(url) ? configured : QString();
}

// The lines at the top are for reading, so the type is translated there; the JSON below them keeps
// the untranslated text that is posted.
QString errorReportPreviewText(const ReportJson& report) {
    const std::unique_ptr<rapidjson::Document> document = parseObject(report);
    if (!document) {
        return {};
    }
    const QString colon = QStringLiteral(": ");
    const QStringList lines = {
        translate(u"نوع المشكلة") + colon + translate(memberText(*document, "type")),
        translate(u"التطبيق") + colon + memberText(*document, "app") + QStringLiteral(" (") +
            memberText(*document, "build") + QLatin1Char(')'),
        translate(u"النظام") + colon + memberText(*document, "platform"),
        translate(u"نص الخطأ") + colon + memberText(*document, "message"),
    };
    // The whole object as it would be posted, less the access key.
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    // Cannot be null here: the report was parsed as an object above, and withoutTypeDescription()
    // writes an object again.
    parseObject(withoutTypeDescription(report))->Accept(writer);
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           QString::fromUtf8(bufferBytes(buffer));
}

// The description serves the dialog only, so it is removed before a report enters the send queue.
// A report that does not parse comes back unchanged.
ReportJson withoutTypeDescription(const ReportJson& report) {
    const std::unique_ptr<rapidjson::Document> document = parseObject(report);
    if (!document) {
        return report;
    }
    // EraseMember keeps the order of the others (RemoveMember moves the last one up).
    if (const auto member = document->FindMember("typeDescription");
        member != document->MemberEnd()) {
        document->EraseMember(member);
    }
    return compactJson(*document);
}

// After the load, a caller goes straight on without being suspended.
bool ErrorReports::LoadAwaiter::await_ready() const noexcept {
    return reports->load_ == Load::done;
}

// The handle stays in the list until loadOnce() resumes it at its end.
void ErrorReports::LoadAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    reports->loadWaiters_.push_back(waiter);
}

// Members are initialised in the order of their declaration, so contextChanged_ must be declared
// before context_: it tests the parameter that context_ then moves from. The given notifier is
// used only together with a given context source; otherwise both come from the navigator key, so
// that the signal belongs to the source it announces.
ErrorReports::ErrorReports(TimerSource& timers, Clock& clock, ContextSource context,
                           ConsentAsker asker, const Notifier* contextChanged)
    : timers_(timers),
      clock_(clock),
      contextChanged_(context ? contextChanged : &appNavigatorKey().contextChanged()),
      context_(context ? std::move(context) : ContextSource([]() -> QWidget* {
          return appNavigatorKey().currentContext();
      })),
      asker_(asker ? std::move(asker) : ConsentAsker(&askErrorReportConsent)) {}

// Turns the watches of suspended coroutines false, so that they return when they resume instead of
// using a member.
ErrorReports::~ErrorReports() {
    life_.end();
}

// The key is trimmed, so one made of blanks becomes empty and counts as not configured.
void ErrorReports::setBuildValues(const QString& endpoint, const QString& accessKey) {
    reportEndpoint_ = acceptedReportEndpoint(endpoint);
    accessKey_ = accessKey.trimmed();
}

bool ErrorReports::isConfigured() const {
    return !reportEndpoint_.isEmpty() && !accessKey_.isEmpty();
}

// The values must be set before the task starts, because flushReportQueue() gives up at once while
// they are missing. The caller does not wait for the load.
void ErrorReports::initErrorReporting(const QString& endpoint, const QString& accessKey) {
    setBuildValues(endpoint, accessKey);
    detach(loadThenFlush());
}

QCoro::Task<> ErrorReports::loadThenFlush() {
    const LifeWatch alive = life_.watch();
    co_await loadReportSettings();
    if (alive) {
        co_await flushReportQueue();
    }
}

// A copy in posting order, the next report to be posted first.
std::vector<ReportJson> ErrorReports::sendQueue() const {
    std::vector<ReportJson> reports;
    for (const Entry& entry : sendQueue_) {
        reports.push_back(entry.json);
    }
    return reports;
}

std::vector<ReportJson> ErrorReports::pendingReports() const {
    std::vector<ReportJson> reports;
    for (const Entry& entry : pending_) {
        reports.push_back(entry.json);
    }
    return reports;
}

// May throw when there is no data folder, so both callers keep it inside a try block.
QString ErrorReports::settingsPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("report.json"));
}

QCoro::Task<> ErrorReports::loadReportSettings() {
    // The first caller runs the load itself. loadOnce() leaves this state before its first wait,
    // so a second caller cannot start another read.
    if (load_ == Load::notStarted) {
        co_await loadOnce();
    } else {
        // A caller means to use what was stored: it waits for the load that is running.
        co_await LoadAwaiter{this};
    }
}

QCoro::Task<> ErrorReports::loadOnce() {
    load_ = Load::reading;
    const LifeWatch alive = life_.watch();
    QString path;
    try {
        path = settingsPath();
    } catch (...) {
        // No data folder: the defaults hold for this run.
    }
    // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda twice.
    std::function<StoredSettings()> reading = [path] {
        // Without a data folder the disk is not touched and the empty settings lead to a new id.
        return path.isEmpty() ? StoredSettings() : readStoredSettings(path);
    };
    StoredSettings stored = co_await runOnPool(QThreadPool::globalInstance(), std::move(reading));
    if (!alive) {
        co_return;
    }
    // An empty stored id is replaced too, so reports do not go out with an empty one.
    installId_ = stored.installId.isEmpty() ? generateInstallId() : stored.installId;
    if (stored.enabled) {
        enabled_.setValue(*stored.enabled);
    }
    // Serials hold for one run only and are not stored, so restored reports get new ones.
    for (ReportJson& report : stored.queue) {
        sendQueue_.push_back(Entry{nextSerial_++, std::move(report)});
    }
    if (!stored.installIdIsText) {
        co_await saveReportSettings();
    }
    // Set before the waiters run: one that asks for the settings again must find them loaded and
    // not queue itself a second time.
    load_ = Load::done;
    // The list is taken out first, because each waiter runs inside resume() and may change the
    // member or even end this object. Nothing after the loop uses a member.
    for (std::coroutine_handle<> waiter : std::exchange(loadWaiters_, {})) {
        waiter.resume();
    }
}

// Writes the whole file from memory, so it must not run before the load has filled the members: it
// would replace the stored queue with an empty one. It has no wait inside, so the file shows the
// state at the moment of the call.
QCoro::Task<> ErrorReports::saveReportSettings() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeMember(writer, "installId", installId_);
    writer.Key("enabled");
    writer.Bool(enabled_.value());
    writer.Key("queue");
    writer.StartArray();
    for (const Entry& entry : sendQueue_) {
        // The entry is inserted as it is, without being checked or escaped, so each one must be a
        // complete JSON object or the whole file becomes unreadable.
        writer.RawValue(entry.json.constData(), size_t(entry.json.size()), rapidjson::kObjectType);
    }
    writer.EndArray();
    writer.EndObject();
    try {
        writeFileAtomic(settingsPath(), QByteArrayView(buffer.GetString(), buffer.GetSize()));
    } catch (...) {
        // The previous file stays; memory still holds everything for this run.
    }
    co_return;
}

QCoro::Task<> ErrorReports::setErrorReportsEnabled(bool enabled) {
    const LifeWatch alive = life_.watch();
    // Set before the wait so that the switch shows the choice at once. With true in the file and
    // false chosen, a first load turns the value from false back to true, and the second
    // assignment makes it false again.
    enabled_.setValue(enabled);
    co_await loadReportSettings();
    if (!alive) {
        co_return;
    }
    // The user's choice stands over the value the load may just have read.
    enabled_.setValue(enabled);
    co_await saveReportSettings();
}

// Takes the error by value, since the caller's copy may be gone after the wait. The load comes
// first because both the switch and the install id are read from the file.
QCoro::Task<> ErrorReports::reportError(CleanedError error) {
    const LifeWatch alive = life_.watch();
    co_await loadReportSettings();
    // The watch is tested first; once it has ended, the tests after it would read members of a
    // destroyed object.
    if (!alive || !enabled_.value() || !isConfigured()) {
        co_return;
    }
    const QString identity = errorIdentity(error.kind, error.message);
    // Repeats are dropped for the whole run, so an error the user has refused to send is not asked
    // about again.
    if (seenIdentities_.contains(identity)) {
        co_return;
    }
    // Reached only when reporting is on and configured, so an error met while it was off can still
    // be reported later in the run.
    seenIdentities_.insert(identity);
    enqueuePendingReport(buildErrorReport(error, classifyError(error.kind, error.message)));
}

// The id must have been loaded by now. The message and the stack are taken over as they are, since
// cleaning them comes earlier, and the type stays an untranslated key that the dialog can look up.
ReportJson ErrorReports::buildErrorReport(const CleanedError& error,
                                          const ErrorCategory& category) const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeMember(writer, "app", QString::fromUtf16(reportAppName));
    writeMember(writer, "build", QString::fromUtf16(reportBuildId));
    writer.Key("release");
    writer.Bool(true);
    writeMember(writer, "platform", QStringLiteral("windows"));
    writeMember(writer, "os", clipText(QSysInfo::prettyProductName(), osTextLimit));
    writeMember(writer, "install", installId_);
    writeMember(writer, "kind", error.kind);
    writeMember(writer, "type", category.type);
    writeMember(writer, "time", formatIsoUtc(clock_.nowMicros()));
    writeMember(writer, "message", error.message);
    writeMember(writer, "stack", error.stack);
    writer.Key("context");
    writer.StartArray();
    writer.EndArray();
    writeMember(writer, "typeDescription", category.typeDescription);
    writer.EndObject();
    return bufferBytes(buffer);
}

void ErrorReports::enqueuePendingReport(ReportJson report) {
    pending_.push_back(Entry{nextSerial_++, std::move(report)});
    // The oldest reports go first. This may drop the one the dialog is showing, which is why the
    // dialog loop works with a copy and a serial.
    while (pending_.size() > size_t(pendingLimit)) {
        pending_.pop_front();
    }
    // Harmless while a dialog is open: the new call returns at once and the running loop finds the
    // new entry on its next round.
    detach(showErrorReportDialog());
}

// The flag lets only one loop run, so the dialogs come one after another. It is cleared on every
// way out except when the object has ended, as it is then gone too.
QCoro::Task<> ErrorReports::showErrorReportDialog() {
    if (showingDialog_) {
        co_return;
    }
    showingDialog_ = true;
    const LifeWatch alive = life_.watch();
    try {
        while (!pending_.empty()) {
            // A guarded pointer, because the widget can be destroyed at any time; null means that
            // none appeared within the limit.
            const QPointer<QWidget> context =
                co_await awaitContext(context_, contextChanged_, timers_, contextWaitLimit, alive);
            if (!alive) {
                co_return;
            }
            if (!context) {
                break;  // the reports wait for the next error to start the loop again
            }
            const Entry shown = pending_.front();
            // A copy: an asker that is a coroutine lambda reads its captures from its closure
            // after it resumes, and the member goes with this object.
            const ConsentAsker asker = asker_;
            const bool send = co_await asker(context, shown.json);
            if (!alive) {
                co_return;
            }
            // By its serial: the limit may have dropped it (and moved the others up) meanwhile.
            eraseEntry(pending_, shown.serial);
            if (send) {
                // Gets a serial of its own, as it is now an entry of another list. A refused
                // report is simply gone.
                sendQueue_.push_back(Entry{nextSerial_++, withoutTypeDescription(shown.json)});
                while (sendQueue_.size() > size_t(sendQueueLimit)) {
                    sendQueue_.pop_front();
                }
                // Saved before the posting starts, so an agreed report is still queued if the
                // program ends before it is delivered.
                co_await saveReportSettings();
                // Detached so that the next dialog does not wait for the network.
                detach(flushReportQueue());
            }
            // The flag stays set during the gap, so an error arriving now is shown only after it.
            co_await sleepFor(timers_, gapBetweenDialogs);
            if (!alive) {
                co_return;
            }
        }
    } catch (...) {
        if (alive) {
            showingDialog_ = false;
        }
        throw;
    }
    showingDialog_ = false;
}

// Posts from the front and stops at the first failure, which leaves that report and those behind
// it for a later flush. Reports added meanwhile are picked up by the running loop, as a second
// call returns at once.
QCoro::Task<> ErrorReports::flushReportQueue() {
    if (flushing_ || !isConfigured()) {
        co_return;
    }
    flushing_ = true;
    const LifeWatch alive = life_.watch();
    try {
        while (!sendQueue_.empty()) {
            // A copy, since the entry may leave the queue while the post is running.
            const Entry head = sendQueue_.front();
            const bool delivered = co_await postReport(head.json);
            if (!alive) {
                co_return;
            }
            if (!delivered) {
                break;
            }
            // The queue limit may have dropped it while it was being posted.
            eraseEntry(sendQueue_, head.serial);
            // Saved after each delivery and not once at the end, so a report already delivered is
            // not loaded and posted again in the next run.
            co_await saveReportSettings();
        }
    } catch (...) {
        if (alive) {
            flushing_ = false;
        }
        throw;
    }
    flushing_ = false;
}

QCoro::Task<bool> ErrorReports::postReport(ReportJson report) {
    if (!isConfigured()) {
        co_return false;
    }
    const std::optional<QByteArray> body = postBody(accessKey_, report);
    if (!body) {
        co_return false;
    }
    // Owned by this coroutine's frame, so it lives until the answer has been dealt with.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(reportEndpoint_)};
    // Qt follows redirects unless told not to; a redirect answer counts as delivered.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = network->post(request, *body);
    // The limit is on the start of the response (transferTimeout would measure silence).
    const QPointer<QNetworkReply> guard(reply);
    // Shared because the two signal handlers and this coroutine all cancel it, whichever comes
    // first. The guarded pointer turns a late timeout into nothing once the reply is deleted.
    auto deadline = std::make_shared<TimerHandle>(timers_.schedule(postTimeout, [guard] {
        if (guard) {
            guard->abort();
        }
    }));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [deadline] { deadline->cancel(); });
    QObject::connect(reply, &QIODevice::readyRead, reply, [deadline, reply] {
        deadline->cancel();
        reply->readAll();  // the answer's body is not needed
    });
    co_await reply;
    deadline->cancel();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 204 and 302 count as delivered, 404 does not. Without any answer the attribute is missing
    // and toInt() gives 0, which fails as well.
    const bool statusDelivered = status >= 200 && status < 400;
    const QNetworkReply::NetworkError failure = reply->error();
    // Removes the handlers, and with them their shares of the deadline, before the reply is handed
    // over for deletion.
    reply->disconnect();
    reply->deleteLater();
    co_return statusDelivered&& failure == QNetworkReply::NoError;
}

// The result goes straight to the caller: a failed suggestion is not kept for another try.
QCoro::Task<bool> ErrorReports::submitSuggestion(QString contact, QString target, QString text) {
    if (!isConfigured()) {
        co_return false;
    }
    const LifeWatch alive = life_.watch();
    // The text carries the install id, which is known only after the load.
    co_await loadReportSettings();
    if (!alive) {
        co_return false;
    }
    co_return co_await postReport(buildSuggestionReport(contact, target, text));
}

ReportJson ErrorReports::buildSuggestionReport(const QString& contact, const QString& target,
                                               const QString& text) const {
    // Trimmed before it is clipped, so blanks at the start do not use up the limit.
    const QString suggestion = clipText(text.trimmed(), suggestionLimit);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeMember(writer, "kind", QStringLiteral("suggestion"));
    writeMember(writer, "type", QStringLiteral("suggestion"));
    writeMember(writer, "app", QString::fromUtf16(reportAppName));
    writeMember(writer, "build", QString::fromUtf16(reportBuildId));
    writeMember(writer, "install", installId_);
    // The same id under a second name, just as the suggestion itself is written under both "text"
    // and "message".
    writeMember(writer, "installId", installId_);
    writeMember(writer, "target", target);
    writeMember(writer, "platform", QStringLiteral("windows"));
    writeMember(writer, "text", suggestion);
    writeMember(writer, "message", suggestion);
    writeMember(writer, "contact", clipText(contact.trimmed(), contactLimit));
    writeMember(writer, "time", formatIsoLocal(clock_.nowMicros()));
    writer.EndObject();
    return bufferBytes(buffer);
}

// Created by the first call; C++ initialises a local static once even if several threads arrive
// together.
ErrorReports& errorReports() {
    // Never destroyed: its tasks may still run when the program ends.
    static ErrorReports* reports = new ErrorReports(qtTimerSource(), systemClock());
    return *reports;
}

}  // namespace velnor
