#include "app/error_capture.h"

#include "base/clock.h"
#include "base/detach.h"
#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/iso_time.h"
#include "base/pool_runs.h"
#include "base/pool_task.h"
#include "store/app_data_dir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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
    static QThreadPool* pool = newProgramPool(1);
    return *pool;
}

void writeErrorLogEntry(const QString& path, const QString& entry) {
    // Where the entry starts: a short write (a full disk) is cut back to it, so no half
    // entry is left for the next one to be glued to.
    std::optional<qint64> start;
    bool existed = false;
    try {
        QFileInfo info(path);
        if (info.exists() && info.size() > errorLogLimitBytes) {
            writeFileBytes(path, QByteArrayView(), /*flush=*/true, WriteMode::write);
            info.refresh();
        }
        existed = info.exists();
        if (existed && !info.isFile()) {
            return;  // nothing can be appended to it
        }
        start = existed ? info.size() : 0;
        writeTextFile(path, entry, /*flush=*/true, WriteMode::append);
    } catch (...) {
        // The log is best effort; reporting its own failure would only loop.
        if (start && existed) {
            QFile::resize(path, *start);
        } else if (start) {
            QFile::remove(path);
        }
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

// A token after the word Bearer in any case, also when its space is %-encoded.
constexpr char bearerToken[] = R"re((bearer)(?:\s+|%20|\+)[A-Za-z0-9\-._~+/=%]+)re";
// A value whose name says it is a secret: a header, a cookie, a query parameter (also
// percent-encoded, "token%3D..." ending at "%26"), a "key=value" or a JSON member (quoted
// with ", ' or \"). The match starts at the telling word and takes in the rest of the name.
// Words that merely begin with one (author, passed, keyboard, codec, decode...) are left
// alone.
constexpr char namedValue[] =
    R"re((?=[ptsakcv])((?:password|passwd|passphrase|pass(?!ed|es|ing|age|enger|port|ive|ion)|pwd|)re"
    R"re(token|secret|authorization|auth(?!or|entic)|key(?!board|word|note|frame|stroke|pad)|)re"
    R"re(session|sessid|(?<![a-z])sid(?![a-z])|cookie|(?<!de|en|uni)code(?!c|d|r)|verifier))re"
    R"re([\w\-]*)(\\?["']|%2[27])?(\s*(?:[:=]|%3[ad])\s*))re"
    R"re((?:\\"([^\\]*+(?:\\(?!")[^\\]*+)*+)(?:\\")?)re"
    R"re(|"([^"\\]*+(?:\\.[^"\\]*+)*+)"?)re"
    R"re(|'([^'\\]*+(?:\\.[^'\\]*+)*+)'?)re"
    R"re(|((?:basic|bearer|digest|negotiate|ntlm)(?:\s+|%20|\+))re"
    R"re((?:[\w\-]+=(?:"[^"\\]*+(?:\\.[^"\\]*+)*+"|[^\s,;&"]*))re"
    R"re((?:\s*,\s*[\w\-]+=(?:"[^"\\]*+(?:\\.[^"\\]*+)*+"|[^\s,;&"]*))*|[\w\-.~+/%]+=*)))re"
    R"re(|(?<=%3[ad])((?:[^\s,;&"'%]|%(?!2[0267c]|3b)[0-9a-f]{2})+))re"
    R"re(|([^\s,;&"']+)))re";
// The further words of a password written without quotes ("password = my secret words"),
// up to a punctuation mark or the next "name:" or "name=".
constexpr char passwordRest[] = R"re((?:[ \t]+(?![\w\-]+\s*[:=])[^\s,;&"']+)*)re";
// Google's access and refresh tokens, also without a name before them.
constexpr char googleToken[] =
    R"re((?<![\w\-.])ya29(?:\.|%2[Ee])[\w\-.~+/%]+|(?<![\w/%])1(?://|%2[Ff]%2[Ff])0[\w\-.~+/%]{6,})re";
// Further "; name=value" pairs of a cookie list, right after the first one.
constexpr char cookieRest[] = R"re((?:;\s*[^\s;,=]+=[^\s;,]*)*)re";
// A JSON web token: base64url parts joined by dots, the first a JSON object ("eyJ").
constexpr char webToken[] = R"re(eyJ[\w\-]+\.[\w\-]+\.[\w\-]*(?:\.[\w\-]*){0,2})re";
// E-mail addresses, also with letters of any script.
constexpr char email[] =
    R"re((?<![\w.+\-%\p{L}\p{M}\p{N}])[\w.+\-%\p{L}\p{M}\p{N}]+@[\w\-\p{L}\p{M}\p{N}]+)re"
    R"re((?:\.[\w\-\p{L}\p{M}\p{N}]+)+)re";
// What ends a file name like "icon@2x.png", which is not an address.
constexpr char fileEnding[] =
    R"re(\.(?:png|jpe?g|gif|webp|svg|bmp|ico|tiff?|heic|pdf|json|txt|log)$)re";
// Digits of groups separated by single spaces or hyphens, as phone numbers are written.
constexpr char groupedNumber[] =
    R"re((?:\+|\(|(?<![\w\p{Nd}.,+\-(]))[0-9\x{0660}-\x{0669}\x{06F0}-\x{06F9}]{1,4}\)?)re"
    R"re((?:(?:[ \-]|(?<=\)))\(?\p{Nd}{2,4}\)?){2,4}(?![\w\p{Nd}]|[.,:/\-]\p{Nd}))re";
constexpr char isoDate[] = R"re(^\p{Nd}{4}-\p{Nd}\p{Nd}-\p{Nd}\p{Nd})re";
// Six or more digits of any script standing as a word.
constexpr char longNumber[] =
    R"re((?<![\w\p{Nd}])[0-9\x{0660}-\x{0669}\x{06F0}-\x{06F9}]{6,}(?![\w\p{Nd}]))re";
// A user's folder name, also of a few words ("Jane Doe") when a further folder follows it.
#define VELNOR_FOLDER_NAME \
    R"re((?:[^\\/\s"',;:]+(?: [^\\/\s"',;:]+){1,3}(?=[\\/])|[^\\/\s"',;:]+))re"
// Profile folders on a shared drive (\\server\share\Users\name), then on this one
// (C:\Users\name, /Users/name, /home/name). The drive letter is looked for behind the
// folder, which is much faster than before it.
constexpr char sharedProfilePath[] =
    R"re((?:\\\\|(?<!:)//)[^\\/\s"',;:]+(?:[\\/][^\\/\s"',;:]+)*?[\\/](?:Users|home))re"
    R"re([\\/])re" VELNOR_FOLDER_NAME;
constexpr char profilePath[] =
    R"re((?:(?<=[A-Za-z]:)[\\/]Users[\\/]|(?<![\w.~\-:])/Users/|/home/))re" VELNOR_FOLDER_NAME;
#undef VELNOR_FOLDER_NAME
// What may follow a home folder path: not a further character of its last name.
constexpr char16_t afterFolder[] = uR"re((?![^\\/\s"',;:()\[\]<>]))re";

// `text` with every match of `re`, left to right and without overlap, replaced by what
// `replace` gives for it; nothing keeps the match. `replace` may move `start` back or `end`
// on to take in more of the text. The text must be valid UTF-16.
template <typename Replace>
QString replaceMatches(const QString& text, const QRegularExpression& re, Replace replace) {
    QString out;
    bool changed = false;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from <= text.size()) {
        // Checked once by the caller: a check here would read the whole text every time.
        const QRegularExpressionMatch m =
            re.match(text, from, QRegularExpression::NormalMatch,
                     QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch()) {
            break;
        }
        qsizetype start = m.capturedStart();
        qsizetype end = m.capturedEnd();
        const std::optional<QString> with = replace(m, start, end);
        if (with) {
            if (!changed) {
                out.reserve(text.size());
                changed = true;
            }
            start = std::max(start, copied);
            out += QStringView(text).mid(copied, start - copied);
            out += *with;
            copied = end;
        }
        from = std::max(end, m.capturedStart() + 1);
    }
    if (!changed) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The value of an "error code: 28": a number the reader needs, not a secret.
constexpr char statusNumber[] = R"re(^(?:-?\d{1,5}|0x[0-9a-f]{1,8})$)re";

// "error code: 28", "exitCode=1", "status_code: 404".
bool isStatusCode(const QString& text, const QRegularExpressionMatch& m, int name, int plain) {
    if (m.capturedView(name).compare(QLatin1String("code"), Qt::CaseInsensitive) != 0 ||
        !regex(statusNumber, true).match(m.capturedView(plain)).hasMatch()) {
        return false;
    }
    QStringView before = QStringView(text).left(m.capturedStart(name));
    if (!before.isEmpty() && QStringView(u" _-").contains(before.back())) {
        before.chop(1);
    }
    for (const char* word : {"error", "err", "exit", "status", "return", "result", "response"}) {
        const QLatin1String lead(word);
        if (before.endsWith(lead, Qt::CaseInsensitive) &&
            (before.size() == lead.size() || !before[before.size() - lead.size() - 1].isLetter())) {
            return true;
        }
    }
    return false;
}

std::optional<QString> hideNamedValue(const QString& text, const QRegularExpressionMatch& m,
                                      qsizetype& end) {
    enum {
        name = 1,
        quote,
        separator,
        escapedValue,
        doubleQuoted,
        singleQuoted,
        schemed,
        encoded,
        plain
    };
    const QString hidden = QStringLiteral("<hidden>");
    if (m.capturedStart(plain) >= 0 && isStatusCode(text, m, name, plain)) {
        return std::nullopt;
    }
    for (const int quoted : {escapedValue, doubleQuoted, singleQuoted}) {
        if (m.capturedStart(quoted) >= 0) {
            // The quotes and the spacing stay as written.
            return text.mid(m.capturedStart(), m.capturedStart(quoted) - m.capturedStart()) +
                   hidden + text.mid(m.capturedEnd(quoted), end - m.capturedEnd(quoted));
        }
    }
    QString kept = m.captured(name);
    if (m.capturedStart(quote) >= 0) {
        kept += m.captured(quote) + m.captured(separator);
        // A bare JSON value ends before the bracket that closes its object or list.
        if (m.capturedStart(plain) >= 0) {
            const QStringView value = m.capturedView(plain);
            const auto close = std::find_if(value.begin(), value.end(), [](QChar c) {
                return c == QLatin1Char('}') || c == QLatin1Char(']');
            });
            if (close != value.begin()) {
                end = m.capturedStart(plain) + (close - value.begin());
            }
        }
    } else {
        kept += QLatin1Char('=');
    }
    if (m.capturedStart(schemed) >= 0) {
        return kept + hidden + QLatin1Char(' ') + hidden;
    }
    const QStringView word = m.capturedView(name);
    if (m.capturedStart(plain) >= 0 && m.capturedStart(quote) < 0 &&
        (word.startsWith(QLatin1String("pass"), Qt::CaseInsensitive) ||
         word.startsWith(QLatin1String("pwd"), Qt::CaseInsensitive))) {
        // Nothing marks where a password without quotes ends: its further words go too.
        end = regex(passwordRest, false)
                  .match(text, end, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption |
                             QRegularExpression::DontCheckSubjectStringMatchOption)
                  .capturedEnd();
    }
    if (word.contains(QLatin1String("cookie"), Qt::CaseInsensitive)) {
        end = regex(cookieRest, false)
                  .match(text, end, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption |
                             QRegularExpression::DontCheckSubjectStringMatchOption)
                  .capturedEnd();
    }
    return kept + hidden;
}

// The patterns of the home folder's own path, made again only when it changes.
std::vector<QRegularExpression> homeFolderPatterns(const QString& home) {
    static std::mutex mutex;
    static QString madeFor;
    static std::vector<QRegularExpression> made;
    std::lock_guard lock(mutex);
    if (home != madeFor) {
#ifdef Q_OS_WIN
        const auto options = QRegularExpression::CaseInsensitiveOption;
#else
        const auto options = QRegularExpression::NoPatternOption;
#endif
        made.clear();
        for (const QString& form :
             {QDir::toNativeSeparators(home), QDir::fromNativeSeparators(home)}) {
            made.emplace_back(QRegularExpression::escape(form) + QString::fromUtf16(afterFolder),
                              options);
        }
        madeFor = home;
    }
    return made;
}

QString hideHomeFolder(QString text) {
    const QString home = QDir::homePath();
    if (home.size() > 1 && home != QDir::rootPath()) {
        for (const QRegularExpression& own : homeFolderPatterns(home)) {
            text.replace(own, QStringLiteral("<home>"));
        }
    }
    const auto folder = [](const QRegularExpressionMatch&, qsizetype&, qsizetype&) {
        return std::optional<QString>(QStringLiteral("<home>"));
    };
    text = replaceMatches(text, regex(sharedProfilePath, true), folder);
    return replaceMatches(text, regex(profilePath, true),
                          [&text](const QRegularExpressionMatch&, qsizetype& start, qsizetype&) {
                              if (start >= 2 && text[start - 1] == QLatin1Char(':')) {
                                  start -= 2;  // the drive letter and its colon
                              }
                              return std::optional<QString>(QStringLiteral("<home>"));
                          });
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
    const auto always = [](const QString& with) {
        return [with](const QRegularExpressionMatch&, qsizetype&, qsizetype&) {
            return std::optional<QString>(with);
        };
    };
    QString out = text;
    if (!QStringView(out).isValidUtf16()) {
        // No pattern matches in broken UTF-16 at all, which would let everything through.
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
                ++i;
            } else if (out[i].isSurrogate()) {
                out[i] = QChar::ReplacementCharacter;
            }
        }
    }
    out.replace(regex(bearerToken, true), QStringLiteral("\\1 <hidden>"));
    const QString named = std::move(out);
    out = replaceMatches(named, regex(namedValue, true),
                         [&named](const QRegularExpressionMatch& m, qsizetype&, qsizetype& end) {
                             return hideNamedValue(named, m, end);
                         });
    out = replaceMatches(out, regex(webToken, false), always(QStringLiteral("<hidden>")));
    out = replaceMatches(out, regex(googleToken, false), always(QStringLiteral("<hidden>")));
    if (out.contains(QLatin1Char('@'))) {
        out = replaceMatches(
            out, regex(email, false),
            [](const QRegularExpressionMatch& m, qsizetype&, qsizetype&) -> std::optional<QString> {
                if (regex(fileEnding, true).match(m.capturedView()).hasMatch()) {
                    return std::nullopt;
                }
                return QStringLiteral("<email>");
            });
    }
    out = replaceMatches(
        out, regex(groupedNumber, false),
        [](const QRegularExpressionMatch& m, qsizetype&, qsizetype&) -> std::optional<QString> {
            // Dates are not personal; a few short groups are ordinary numbers.
            const QStringView found = m.capturedView();
            const auto digits =
                std::count_if(found.begin(), found.end(), [](QChar c) { return c.isDigit(); });
            if (digits < 9 || regex(isoDate, false).match(found).hasMatch()) {
                return std::nullopt;
            }
            return QStringLiteral("<num>");
        });
    out = replaceMatches(out, regex(longNumber, false), always(QStringLiteral("<num>")));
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
    std::function<bool()> writing = [path, entry = std::move(entry)] {
        writeErrorLogEntry(path, entry);
        return true;
    };
    co_await runOnPool(&errorLogPool(), std::move(writing));
}

void waitForErrorLog() {
    errorLogPool().waitForDone();
}

}  // namespace velnor
