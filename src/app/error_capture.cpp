#include "app/error_capture.h"

#include "base/clock.h"
#include "base/detach.h"
#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/iso_time.h"
#include "store/app_data_dir.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <map>
#include <mutex>

namespace velnor {

namespace {

// Set while the hooks are installed; the sink that was there before goes to the debug
// output when it was the default.
bool hooksInstalled = false;
ErrorSink previousSink;
ErrorOfferHook offerHook;
// True while handleReportedError runs on this thread: what it reports goes to the debug
// output only, so a failure inside it cannot feed itself.
thread_local bool handling = false;

void toDebugOutput(const CapturedError& error) {
    qWarning().noquote() << error.kind << ":" << error.message;
}

void toPreviousSink(const CapturedError& error) {
    try {
        if (previousSink) {
            previousSink(error);
        } else {
            toDebugOutput(error);
        }
    } catch (...) {
        // A failing debug handler must not end the program either.
    }
}

void onFrameworkError(const QString& message) {
    const QString kind = QString::fromUtf16(frameworkErrorKind);
    if (hooksInstalled) {
        toPreviousSink(CapturedError{kind, message, {}});
    }
    reportError(kind, message);
}

// The installed sink: runs on the reporting thread, so it only hands the error on.
void sinkToUiThread(const CapturedError& error) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (handling && QThread::currentThread() == app->thread())) {
        toDebugOutput(error);
        return;
    }
    QMetaObject::invokeMethod(
        app, [error] { handleReportedError(error.kind, error.message, error.stack); },
        Qt::QueuedConnection);
}

// The installed log sink: the entry is cleaned like a reported error's, and nothing is offered.
void logToUiThread(const CapturedError& error) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        toDebugOutput(error);
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [error] {
            detach(appendErrorLog(error.kind + QStringLiteral(": ") +
                                  clipText(redactSecrets(error.message), messageLimit) +
                                  QLatin1Char('\n')));
        },
        Qt::QueuedConnection);
}

QThreadPool& errorLogPool() {
    // One worker, so entries are written whole and in the order they were started.
    static QThreadPool* pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(1);
        return &instance;
    }();
    return *pool;
}

void writeErrorLogEntry(const QString& path, const QString& entry) {
    try {
        const QFileInfo info(path);
        if (info.exists() && info.size() > errorLogLimitBytes) {
            writeFileBytes(path, QByteArrayView(), /*flush=*/true, WriteMode::write);
        }
        writeTextFile(path, entry, /*flush=*/true, WriteMode::append);
    } catch (...) {
        // The log is best effort; reporting its own failure would only loop.
    }
}

const QRegularExpression& regex(const char* pattern, bool ignoreCase) {
    // Only the patterns below come here; each is compiled once.
    static std::mutex mutex;
    static std::map<const char*, QRegularExpression> compiled;
    std::lock_guard lock(mutex);
    auto it = compiled.find(pattern);
    if (it == compiled.end()) {
        it = compiled
                 .emplace(pattern,
                          QRegularExpression(QString::fromUtf8(pattern),
                                             ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                        : QRegularExpression::NoPatternOption))
                 .first;
    }
    return it->second;
}

constexpr char bearerAnyCase[] = R"re((bearer)\s+[A-Za-z0-9\-._~+/=]+)re";
constexpr char bearerExact[] = R"re(Bearer\s+[A-Za-z0-9._\-]+)re";
constexpr char keyValue[] =
    R"re((password|passwd|pass|pwd|token|secret|authorization|cookie|session|code)\s*[:=]\s*[^\s,;&]+)re";
constexpr char verifierValue[] = R"re((verifier)\s*[:=]\s*[^\s,;&]+)re";
constexpr char jsonMember[] =
    R"re(("[^"\\]*(?:password|passwd|pass|pwd|token|secret|authorization|cookie|session|code|verifier)[^"\\]*"\s*:\s*)"(?:[^"\\]|\\.)*")re";
constexpr char email[] = R"re([\w.+\-]+@[\w\-]+\.[\w.\-]+)re";
constexpr char longNumber[] = R"re(\b\d{6,}\b)re";
constexpr char profilePath[] = R"re([A-Za-z]:[\\/]Users[\\/][^\\/\s"',;:]+|/home/[^/\s"',;:]+)re";
// What may follow a home folder path: not a further character of its last name.
constexpr char16_t afterFolder[] = uR"re((?![^\\/\s"',;:()\[\]<>]))re";

QString hideHomeFolder(QString text) {
    const QString home = QDir::homePath();
    if (home.size() > 1 && home != QDir::rootPath()) {
#ifdef Q_OS_WIN
        const auto options = QRegularExpression::CaseInsensitiveOption;
#else
        const auto options = QRegularExpression::NoPatternOption;
#endif
        for (const QString& form :
             {QDir::toNativeSeparators(home), QDir::fromNativeSeparators(home)}) {
            const QRegularExpression own(
                QRegularExpression::escape(form) + QString::fromUtf16(afterFolder), options);
            text.replace(own, QStringLiteral("<home>"));
        }
    }
    return text.replace(regex(profilePath, true), QStringLiteral("<home>"));
}

}  // namespace

VelnorApplication::VelnorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VelnorApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        onFrameworkError(QString::fromUtf8(e.what()));
    } catch (...) {
        onFrameworkError(QStringLiteral("unknown exception"));
    }
    return false;
}

void installErrorHooks() {
    if (hooksInstalled) {
        return;
    }
    hooksInstalled = true;
    previousSink = setErrorSink(&sinkToUiThread);
    setErrorLogSink(&logToUiThread);
}

void setErrorOfferHook(ErrorOfferHook hook) {
    offerHook = std::move(hook);
}

void handleReportedError(const QString& kind, const QString& message, const QString& stack) {
    if (handling) {
        toDebugOutput(CapturedError{kind, message, stack});
        return;
    }
    handling = true;
    try {
        CleanedError error{
            kind, clipText(redactSecrets(message), messageLimit),
            stack.isEmpty() ? QString() : clipText(redactSecrets(stack), stackLimit)};
        detach(appendErrorLog(error.kind + QStringLiteral(": ") + error.message +
                              QLatin1Char('\n') + error.stack));
        if (offerHook) {
            offerHook(error);
        }
    } catch (...) {
        // Nothing here may fail the caller; the log append has already started.
    }
    handling = false;
}

QString redactSecrets(const QString& text) {
    const QString hidden = QStringLiteral("=<hidden>");
    QString out = text;
    out.replace(regex(bearerAnyCase, true), QStringLiteral("\\1 <hidden>"));
    out.replace(regex(bearerExact, false), QStringLiteral("Bearer <hidden>"));
    out.replace(regex(keyValue, true), QStringLiteral("\\1") + hidden);
    out.replace(regex(verifierValue, true), QStringLiteral("\\1") + hidden);
    out.replace(regex(jsonMember, true), QStringLiteral("\\1\"<hidden>\""));
    out.replace(regex(email, false), QStringLiteral("<email>"));
    out.replace(regex(longNumber, false), QStringLiteral("<num>"));
    return hideHomeFolder(std::move(out));
}

QString clipText(const QString& text, qsizetype n) {
    return text.size() <= n ? text : text.left(n);
}

ErrorCategory classifyError(const QString& kind, const QString& cleanedMessage) {
    struct Rule {
        const char16_t* words[10];  // the first ones; the rest are null
        const char* pattern;        // instead of the words
        const char16_t* type;
        const char16_t* description;
    };
    static const Rule rules[] = {
        {{u"socketexception", u"failed host lookup", u"connection refused", u"connection reset",
          u"connection closed", u"timeoutexception", u"clientexception", u"handshakeexception",
          u"network is unreachable", u"certificate"},
         nullptr,
         u"الاتصال بالإنترنت",
         u"تعذّر الاتصال بالخادم أو انقطع أثناء جلب البيانات."},
        {{u"login", u"تسجيل الدخول", u"unauthorized", u"credentials", u"invalid_grant"},
         nullptr,
         u"تسجيل الدخول",
         u"تعذّر تسجيل الدخول أو تجديد الجلسة."},
        {{u"moodle", u"turnitin"},
         nullptr,
         u"بيانات Moodle",
         u"تعذّر جلب المواد أو الواجبات من Moodle."},
        {{},
         R"re(\bsis\b)re",
         u"النظام الأكاديمي (SIS)",
         u"تعذّر جلب الدرجات أو الجدول من النظام الأكاديمي."},
        {{}, R"re(\btrv\b)re", u"بوابة TRV", u"تعذّر تنفيذ طلب في بوابة TRV."},
        {{u"drive", u"oauth", u"cloudauth", u"googleapis"},
         nullptr,
         u"المزامنة السحابية",
         u"تعذّرت المزامنة مع Google Drive."},
        {{u"pdf", u"pdfium", u"codec", u"image"},
         nullptr,
         u"ملفات PDF والصور",
         u"تعذّر فتح ملف PDF أو صورة."},
        {{u"filesystemexception", u"pathnotfound", u"no space", u"permission denied"},
         nullptr,
         u"الملفات والتخزين",
         u"تعذّرت قراءة ملف أو كتابته على الجهاز."},
    };
    const QString lower = cleanedMessage.toLower();
    for (const Rule& rule : rules) {
        bool holds = false;
        if (rule.pattern) {
            holds = regex(rule.pattern, true).match(cleanedMessage).hasMatch();
        } else {
            for (const char16_t* word : rule.words) {
                holds = holds || (word && lower.contains(QStringView(word)));
            }
        }
        if (holds) {
            return {QString::fromUtf16(rule.type), QString::fromUtf16(rule.description)};
        }
    }
    if (kind == QStringView(frameworkErrorKind)) {
        return {QString::fromUtf16(u"عرض الشاشة"),
                QString::fromUtf16(u"ظهر خلل أثناء رسم إحدى الشاشات.")};
    }
    return {QString::fromUtf16(u"خطأ غير متوقع"),
            QString::fromUtf16(u"حدث خطأ غير متوقع في التطبيق.")};
}

QString errorIdentity(const QString& kind, const QString& cleanedMessage) {
    return kind + QLatin1Char(':') + QString::number(qHash(QStringView(cleanedMessage).left(300)));
}

QString errorLogPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("error.log"));
}

QCoro::Task<> appendErrorLog(QString text) {
    QString path;
    try {
        path = errorLogPath();
    } catch (...) {
        co_return;  // no data folder: the entry is dropped
    }
    QString entry = formatIsoLocal(systemClock().nowMicros()) + QLatin1Char('\n') + text +
                    QStringLiteral("\n\n");
    QFuture<void> writing = QtConcurrent::run(
        &errorLogPool(), [path, entry = std::move(entry)] { writeErrorLogEntry(path, entry); });
    co_await writing;
}

void waitForErrorLog() {
    errorLogPool().waitForDone();
}

}  // namespace velnor
