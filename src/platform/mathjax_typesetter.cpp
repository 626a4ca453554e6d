#include "platform/mathjax_typesetter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <limits>

#include <utility>

namespace velnor {

namespace {

// The watchdog stops the engine with setInterrupted, which is safe only in QV4's interpreter.
// A function compiled by its JIT (Qt 6.4) that unwinds for an interrupt returns whatever its
// accumulator held, even a raw C++ bool, and the engine's own callers use it as a value: a
// `new` through a bound function, as MathJax makes every node, reads it as an object and
// crashes. The interpreter returns undefined there. The JIT is switched off for the process,
// whose first engine reads the switch, and before main, while no other thread reads the
// environment; MathJax typesets as fast without it.
[[maybe_unused]] const bool interpreterOnly = [] {
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER")) {
        qputenv("QV4_FORCE_INTERPRETER", "1");
    }
    return true;
}();

}  // namespace

namespace mathjax_detail {

// The engine as the watchdog on the UI thread sees it. An interrupt names the job it is
// for, so one that comes late for a finished job cannot fail the next one, and one that
// comes before its job started still stops it.
struct EngineGuard {
    QMutex mutex;
    QJSEngine* engine = nullptr;
    quint64 interruptFor = 0;
    bool closing = false;

    void begin(quint64 job) {
        QMutexLocker lock(&mutex);
        if (engine && interruptFor != job && !closing) {
            engine->setInterrupted(false);
        }
    }
    // True when the job was interrupted; the engine is enabled again either way.
    bool end(quint64 job) {
        QMutexLocker lock(&mutex);
        const bool interrupted = interruptFor == job || closing;
        if (engine && !closing) {
            engine->setInterrupted(false);
        }
        return interrupted;
    }
    void interrupt(quint64 job) {
        QMutexLocker lock(&mutex);
        interruptFor = job;
        if (engine) {
            engine->setInterrupted(true);
        }
    }
    void close() {
        QMutexLocker lock(&mutex);
        closing = true;
        if (engine) {
            engine->setInterrupted(true);
        }
    }
};

// Gives MathJax the real width of text it cannot measure itself (the text of \text{…}),
// at 1000 px, the size of one em in its SVG.
class TextMeasurer : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE double width(const QString& text, const QString& family, bool italic,
                             bool bold) const {
        QFont font(family);
        font.setPixelSize(1000);
        font.setItalic(italic);
        font.setBold(bold);
        return QFontMetricsF(font).horizontalAdvance(text);
    }
};

// Lives on the engine's thread and owns everything of the engine.
class Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<EngineGuard> guard) : guard_(std::move(guard)) {}

    ~Worker() override {
        {
            QMutexLocker lock(&guard_->mutex);
            guard_->engine = nullptr;
        }
        typesetFunction_ = QJSValue();
        engine_.reset();
    }

    // An empty text when the engine is ready, else why not.
    QString warmUp(const QString& textFamily) {
        QFile file(u":/velnor/mathjax/typeset.js"_qs);
        if (!file.open(QIODevice::ReadOnly)) {
            return u"the MathJax bundle is missing"_qs;
        }
        const QString source = QString::fromUtf8(file.readAll());
        engine_ = std::make_unique<QJSEngine>();
        {
            QMutexLocker lock(&guard_->mutex);
            guard_->engine = engine_.get();
            if (guard_->closing) {
                return u"closed"_qs;
            }
        }
        QJSValue global = engine_->globalObject();
        global.setProperty(u"globalThis"_qs, global);
        const QJSValue evaluated = engine_->evaluate(source, u"typeset.js"_qs);
        if (evaluated.isError()) {
            return evaluated.toString();
        }
        const QJSValue create = global.property(u"velnorCreateTypesetter"_qs);
        typesetFunction_ =
            create.call({engine_->newQObject(new TextMeasurer), QJSValue(textFamily)});
        if (typesetFunction_.isError() || !typesetFunction_.isCallable()) {
            const QString why = typesetFunction_.toString();
            typesetFunction_ = QJSValue();
            return why;
        }
        return {};
    }

    // The result, and whether it is the engine's own verdict on the text (worth keeping).
    std::pair<TypesetResult, bool> run(quint64 job, const QString& latex, double fontPx,
                                       const QColor& colour) {
        guard_->begin(job);
        const QJSValue out = typesetFunction_.call({QJSValue(latex)});
        if (guard_->end(job)) {
            return {TypesetResult::failed(u"interrupted: over the time limit"_qs), false};
        }
        if (out.isError()) {
            return {TypesetResult::failed(out.toString()), false};
        }
        const QJSValue error = out.property(u"error"_qs);
        if (!error.isUndefined()) {
            return {TypesetResult::failed(error.toString()), true};
        }
        return {formulaFromSvg(out.property(u"svg"_qs).toString(), fontPx, colour), true};
    }

private:
    std::shared_ptr<EngineGuard> guard_;
    std::unique_ptr<QJSEngine> engine_;
    QJSValue typesetFunction_;
};

}  // namespace mathjax_detail

using mathjax_detail::EngineGuard;
using mathjax_detail::Worker;

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The minified bundle makes the QML compiler warn about its style, which is not ours to fix.
// Other categories keep whatever filter was there.
void withoutQmlCompiler(QLoggingCategory* category) {
    if (previousFilter) {
        previousFilter(category);
    }
    if (qstrncmp(category->categoryName(), "qt.qml.compiler", 15) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

void quietQmlCompiler() {
    static const bool installed = [] {
        previousFilter = QLoggingCategory::installFilter(withoutQmlCompiler);
        return true;
    }();
    (void)installed;
}

}  // namespace

MathJaxTypesetter::MathJaxTypesetter(TimerSource& timers, MathJaxSettings settings, QObject* parent)
    : QObject(parent),
      timers_(&timers),
      settings_(std::move(settings)),
      guard_(std::make_shared<EngineGuard>()) {}

MathJaxTypesetter::~MathJaxTypesetter() {
    closing_ = true;
    watchdog_.cancel();
    guard_->close();
    if (thread_) {
        // Deleting the worker on its own thread also ends that thread's loop.
        Worker* worker = worker_;
        QMetaObject::invokeMethod(worker, [worker] {
            delete worker;
            QThread::currentThread()->quit();
        });
        thread_->wait();
        delete thread_;
    }
    warmUpDone_ = true;
    if (warmUpError_.isEmpty()) {
        warmUpError_ = u"closed"_qs;
    }
    for (std::coroutine_handle<> waiter : std::exchange(warmUpWaiters_, {})) {
        waiter.resume();
    }
    if (running_) {
        answer(std::exchange(running_, {}), TypesetResult::failed(u"closed"_qs));
    }
    for (const std::shared_ptr<Request>& request : std::exchange(waiting_, {})) {
        answer(request, TypesetResult::failed(u"closed"_qs));
    }
}

void MathJaxTypesetter::startWarmUp() {
    if (warmUpStarted_ || closing_) {
        return;
    }
    warmUpStarted_ = true;
    quietQmlCompiler();
    thread_ = new QThread;
    thread_->setObjectName(u"typesetter"_qs);
    // Room for MathJax's recursion within the group limit, also with the sanitizers' frames.
    thread_->setStackSize(64u << 20);
    worker_ = new Worker(guard_);
    worker_->moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(worker_, [this, worker = worker_, family = settings_.textFamily] {
        QElapsedTimer clock;
        clock.start();
        QString error = worker->warmUp(family);
        const std::chrono::milliseconds took(clock.elapsed());
        QMetaObject::invokeMethod(
            this, [this, error = std::move(error), took] { onWarmUpEnded(error, took); },
            Qt::QueuedConnection);
    });
}

QCoro::Task<bool> MathJaxTypesetter::warmedUp() {
    startWarmUp();
    co_return co_await WarmUpAwaiter{this};
}

void MathJaxTypesetter::onWarmUpEnded(QString error, std::chrono::milliseconds took) {
    warmUpDone_ = true;
    warmUpError_ = std::move(error);
    warmUpTime_ = took;
    pump();
    for (std::coroutine_handle<> waiter : std::exchange(warmUpWaiters_, {})) {
        waiter.resume();
    }
}

QCoro::Task<TypesetResult> MathJaxTypesetter::typeset(QString latex, double fontPx, QColor colour) {
    return request(std::move(latex), fontPx, std::move(colour), false);
}

QCoro::Task<TypesetResult> MathJaxTypesetter::preview(QString latex, double fontPx, QColor colour) {
    return request(std::move(latex), fontPx, std::move(colour), true);
}

namespace {

// MathJax parses and lays out a formula recursively, and QJSEngine stops a run whose calls
// nest too deeply ("Maximum call stack size exceeded."). A text is refused before it gets
// there, by what its nesting costs: thousandths of the engine's depth a level of each
// construct takes, measured as the deepest nesting of it that typesets (59 brace groups,
// 131 \frac or \left, 25 matrices, 15 \boxed). A fifth is kept spare for what the count
// misses; a macro can still nest deeper than its text shows, and the engine fails it.
constexpr int kNestingBudget = 800;
constexpr int kGroupCost = 17;             // {…}
constexpr int kScriptCost = 18;            // more for the group of ^ or _ (x'^{…}: 29 deep)
constexpr int kLeftCost = 8;               // \left…\right
constexpr int kEnvironmentCost = 40;       // \begin…\end
constexpr int kUnlistedArgumentCost = 67;  // an argument of a command not listed: as \boxed's

// The commands measured, those of a row alike.
struct CommandCost {
    QStringView names;
    int argumentCost;  // each of its first `arguments` brace groups
    int arguments;
    int switchCost = 0;  // what it adds to the group it stands in: a style switch
};

constexpr CommandCost kCommandCosts[] = {
    {u"operatorname", 7, 1},
    {u"boldsymbol", 8, 1},
    {u"frac", 8, 2},
    {u"overline underline overleftarrow overrightarrow overleftrightarrow underleftarrow "
     u"underrightarrow",
     11, 1},
    {u"overset underset", 11, 2},
    {u"binom textcolor", 16, 2},
    {u"sqrt text mathrm mathbf mathit mathsf mathtt mathbb mathcal mathfrak mathscr mathop "
     u"mathbin mathrel cancel bcancel xcancel",
     17, 1},
    {u"dfrac tfrac", 24, 2},
    {u"cancelto", 27, 2},
    {u"hat widehat check tilde widetilde acute grave dot ddot breve bar vec mathring overbrace "
     u"underbrace",
     29, 1},
    {u"dbinom tbinom", 32, 2},
    {u"substack", 33, 1},
    {u"phantom", 34, 1},
    {u"smash", 35, 1},
    {u"stackrel", 46, 2},
    {u"cfrac", 48, 2},
    {u"hphantom vphantom", 50, 1},
    {u"boxed", 67, 1},
    {u"color", 17, 1, 16},
    {u"displaystyle textstyle scriptstyle scriptscriptstyle tiny small normalsize large Large "
     u"huge Huge",
     0, 0, 16},
};

// The command whose arguments may come next.
struct Arguments {
    int cost = kGroupCost;
    int left = 0;
};

Arguments argumentsOf(QStringView command, int* switchCost) {
    for (const CommandCost& known : kCommandCosts) {
        for (QStringView name : known.names.tokenize(u' ')) {
            if (name == command) {
                *switchCost = known.switchCost;
                return {known.argumentCost, known.arguments};
            }
        }
    }
    *switchCost = 0;
    return {kUnlistedArgumentCost, std::numeric_limits<int>::max()};
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

struct Nesting {
    int cost = 0;            // of the dearest chain of groups, against kNestingBudget
    bool lineBreak = false;  // a \\ outside every group and environment
};

Nesting nestingOf(QStringView latex) {
    struct Open {
        int cost;
        Arguments after;  // the arguments still to come of the command this group is one of
        bool script;
    };
    std::vector<Open> open;
    int depth = 0;
    Nesting nesting;
    Arguments pending{kGroupCost, 0};
    bool script = false;
    const auto enter = [&](int cost, Arguments after, bool inScript) {
        open.push_back({cost, after, inScript});
        depth += cost;
        nesting.cost = std::max(nesting.cost, depth);
    };
    const auto leave = [&] {
        if (!open.empty()) {
            depth -= open.back().cost;
            open.pop_back();
        }
    };
    // Past the {name} of \begin or \end.
    const auto skipName = [&](qsizetype& i) {
        qsizetype at = i + 1;
        while (at < latex.size() && latex[at].isSpace()) {
            ++at;
        }
        if (at < latex.size() && latex[at] == u'{') {
            const qsizetype close = latex.indexOf(u'}', at);
            if (close > 0) {
                i = close;
            }
        }
    };
    for (qsizetype i = 0; i < latex.size(); ++i) {
        const QChar c = latex[i];
        if (c.isSpace()) {
            continue;
        }
        if (c == u'%') {  // a comment, to the end of the line
            while (i + 1 < latex.size() && latex[i + 1] != u'\n') {
                ++i;
            }
            continue;
        }
        if (c == u'\\' && i + 1 < latex.size() && isAsciiLetter(latex[i + 1])) {
            qsizetype end = i + 1;
            while (end < latex.size() && isAsciiLetter(latex[end])) {
                ++end;
            }
            const QStringView name = latex.mid(i + 1, end - i - 1);
            i = end - 1;
            if (name == u"left") {
                enter(kLeftCost + (script ? kScriptCost : 0), {}, false);
            } else if (name == u"right") {
                leave();
            } else if (name == u"begin") {
                skipName(i);
                enter(kEnvironmentCost + (script ? kScriptCost : 0), {}, false);
            } else if (name == u"end") {
                skipName(i);
                leave();
            } else {
                int switchCost = 0;
                pending = argumentsOf(name, &switchCost);
                if (switchCost > 0) {
                    if (!open.empty()) {
                        open.back().cost += switchCost;
                    }
                    depth += switchCost;
                    nesting.cost = std::max(nesting.cost, depth);
                }
                continue;  // a script mark before it stays for its argument
            }
            pending = {};
            script = false;
            continue;
        }
        if (c == u'\\') {
            // A control symbol: \{ draws a brace and opens nothing; \\ breaks the line.
            if (i + 1 < latex.size() && latex[i + 1] == u'\\' && open.empty()) {
                nesting.lineBreak = true;
            }
            ++i;
            pending = {};
            script = false;
            continue;
        }
        if (c == u'{') {
            const bool argument = pending.left > 0;
            Arguments after = pending;
            if (argument) {
                --after.left;
            }
            enter((argument ? pending.cost : kGroupCost) + (script ? kScriptCost : 0), after,
                  script);
            pending = {};
            script = false;
            continue;
        }
        if (c == u'}') {
            // What follows may be the next argument of the same command, in the same script.
            if (!open.empty()) {
                pending = open.back().after;
                script = open.back().script;
            }
            leave();
            continue;
        }
        pending = {};
        script = c == u'^' || c == u'_';
    }
    return nesting;
}

}  // namespace

QCoro::Task<TypesetResult> MathJaxTypesetter::request(QString latex, double fontPx, QColor colour,
                                                      bool preview) {
    if (closing_) {
        co_return TypesetResult::failed(u"closed"_qs);
    }
    if (!(fontPx > 0) || !colour.isValid()) {
        co_return TypesetResult::failed(u"no usable font size or colour"_qs);
    }
    const Nesting nesting = nestingOf(latex);
    if (nesting.cost + (nesting.lineBreak ? kEnvironmentCost : 0) > kNestingBudget) {
        co_return TypesetResult::failed(u"groups nested too deeply"_qs);
    }
    auto request = std::make_shared<Request>();
    // MathJax 3 draws a formula on one line whatever its \\ say; the rows of an environment
    // are drawn each on a line of its own.
    request->latex = nesting.lineBreak ? u"\\begin{gathered}"_qs + latex + u"\\end{gathered}"_qs
                                       : std::move(latex);
    request->fontPx = fontPx;
    request->colour = std::move(colour);
    request->preview = preview;
    if (const auto cached = cache_.constFind(cacheKey(*request)); cached != cache_.cend()) {
        co_return *cached;
    }
    std::shared_ptr<Request> replaced;
    if (preview) {
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if ((*it)->preview) {
                replaced = *it;
                waiting_.erase(it);
                break;
            }
        }
    }
    waiting_.push_back(request);
    startWarmUp();
    pump();
    if (replaced) {
        answer(replaced, TypesetResult::failed(u"replaced by a newer preview"_qs));
    }
    co_return co_await RequestAwaiter{request.get()};
}

QString MathJaxTypesetter::cacheKey(const Request& request) {
    return request.colour.name(QColor::HexArgb) + u' ' + QString::number(request.fontPx, 'g', 17) +
           u' ' + request.latex;
}

void MathJaxTypesetter::remember(const Request& request, const TypesetResult& result) {
    if (settings_.cacheEntries <= 0) {
        return;
    }
    const QString key = cacheKey(request);
    if (cache_.contains(key)) {
        return;
    }
    while (static_cast<int>(cacheOrder_.size()) >= settings_.cacheEntries) {
        cache_.remove(cacheOrder_.front());
        cacheOrder_.pop_front();
    }
    cache_.insert(key, result);
    cacheOrder_.push_back(key);
}

void MathJaxTypesetter::pump() {
    if (closing_ || !warmUpDone_ || running_) {
        return;
    }
    if (!warmUpError_.isEmpty()) {
        // Without an engine every request fails, with the reason the engine did not start.
        for (const std::shared_ptr<Request>& request : std::exchange(waiting_, {})) {
            answer(request,
                   TypesetResult::failed(u"the typesetter did not start: "_qs + warmUpError_));
        }
        return;
    }
    if (waiting_.empty()) {
        return;
    }
    running_ = waiting_.front();
    waiting_.pop_front();
    const quint64 job = ++lastJob_;
    runningJob_ = job;
    watchdog_ = timers_->schedule(settings_.timeLimit, [this, job] { onTimeLimit(job); });
    QMetaObject::invokeMethod(worker_, [this, worker = worker_, job, latex = running_->latex,
                                        fontPx = running_->fontPx, colour = running_->colour] {
        auto ran = worker->run(job, latex, fontPx, colour);
        QMetaObject::invokeMethod(
            this,
            [this, job, result = std::move(ran.first), cacheable = ran.second] {
                onFinished(job, result, cacheable);
            },
            Qt::QueuedConnection);
    });
}

void MathJaxTypesetter::onTimeLimit(quint64 job) {
    if (job != runningJob_ || !running_ || running_->result) {
        return;
    }
    guard_->interrupt(job);
    // The caller hears now; the next request goes once the engine has stopped.
    answer(running_, TypesetResult::failed(u"interrupted: over the time limit"_qs));
}

void MathJaxTypesetter::onFinished(quint64 job, TypesetResult result, bool cacheable) {
    if (job != runningJob_ || !running_) {
        return;
    }
    watchdog_.cancel();
    std::shared_ptr<Request> request = std::exchange(running_, {});
    runningJob_ = 0;
    const bool answered = request->result.has_value();
    if (!answered && cacheable) {
        remember(*request, result);
    }
    pump();
    if (!answered) {
        answer(request, std::move(result));
    }
}

void MathJaxTypesetter::answer(const std::shared_ptr<Request>& request, TypesetResult result) {
    if (request->result) {
        return;
    }
    request->result = std::move(result);
    if (std::coroutine_handle<> waiter = std::exchange(request->waiter, {})) {
        waiter.resume();
    }
}

}  // namespace velnor

#include "mathjax_typesetter.moc"
