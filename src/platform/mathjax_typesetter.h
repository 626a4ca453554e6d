#pragma once

#include "base/timer.h"
#include "platform/typesetter.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

class QThread;

namespace velnor {

struct MathJaxSettings {
    // A typeset still running after this is interrupted and fails.
    std::chrono::milliseconds timeLimit{3000};
    // Answers kept by text, size and colour; 0 keeps none.
    int cacheEntries = 64;
    // The family of \text{…}: Qt lays it out when drawing, so Arabic is shaped.
    QString textFamily = QStringLiteral("Noto Sans");
};

namespace mathjax_detail {
class Worker;
struct EngineGuard;
}  // namespace mathjax_detail

// The typesetter over MathJax in a QJSEngine. The engine lives on a thread of its own and
// is only used there; requests wait in a queue on the UI thread and go to it one at a time,
// each under a watchdog. A text whose lines end in \\ outside every group is drawn a line
// under another; one nested deeper than the engine can typeset fails before it is queued.
// UI thread only.
class MathJaxTypesetter final : public QObject, public Typesetter {
    Q_OBJECT

public:
    explicit MathJaxTypesetter(TimerSource& timers, MathJaxSettings settings = {},
                               QObject* parent = nullptr);
    // Interrupts a running typeset, stops the thread and waits for it; calls still waiting
    // fail.
    ~MathJaxTypesetter() override;

    // Starts the engine and evaluates the bundle on the engine's thread, and returns at once.
    // The first request starts it too.
    void startWarmUp();
    bool warmUpStarted() const { return warmUpStarted_; }
    // Returns once the engine is ready (true) or could not start (false).
    QCoro::Task<bool> warmedUp();
    // How long the engine start with the bundle took; zero until it ended.
    std::chrono::milliseconds warmUpTime() const { return warmUpTime_; }

    QCoro::Task<TypesetResult> typeset(QString latex, double fontPx, QColor colour) override;
    QCoro::Task<TypesetResult> preview(QString latex, double fontPx, QColor colour) override;

private:
    struct Request {
        QString latex;
        double fontPx = 0;
        QColor colour;
        bool preview = false;
        std::optional<TypesetResult> result;
        std::coroutine_handle<> waiter;
    };
    // Holds a plain pointer: the waiting coroutine keeps the request alive in its frame.
    struct RequestAwaiter {
        Request* request;
        bool await_ready() const noexcept { return request->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { request->waiter = h; }
        TypesetResult await_resume() const { return *request->result; }
    };
    struct WarmUpAwaiter {
        MathJaxTypesetter* typesetter;
        bool await_ready() const noexcept { return typesetter->warmUpDone_; }
        void await_suspend(std::coroutine_handle<> h) { typesetter->warmUpWaiters_.push_back(h); }
        bool await_resume() const noexcept { return typesetter->warmUpError_.isEmpty(); }
    };

    QCoro::Task<TypesetResult> request(QString latex, double fontPx, QColor colour, bool preview);
    static QString cacheKey(const Request& request);
    void remember(const Request& request, const TypesetResult& result);
    void pump();
    void onWarmUpEnded(QString error, std::chrono::milliseconds took);
    void onFinished(quint64 job, TypesetResult result, bool cacheable);
    void onTimeLimit(quint64 job);
    static void answer(const std::shared_ptr<Request>& request, TypesetResult result);

    TimerSource* timers_;
    MathJaxSettings settings_;
    QThread* thread_ = nullptr;
    mathjax_detail::Worker* worker_ = nullptr;
    std::shared_ptr<mathjax_detail::EngineGuard> guard_;

    bool warmUpStarted_ = false;
    bool warmUpDone_ = false;
    bool closing_ = false;
    QString warmUpError_;
    std::chrono::milliseconds warmUpTime_{0};
    std::vector<std::coroutine_handle<>> warmUpWaiters_;

    std::deque<std::shared_ptr<Request>> waiting_;
    std::shared_ptr<Request> running_;
    quint64 runningJob_ = 0;
    quint64 lastJob_ = 0;
    TimerHandle watchdog_;

    QHash<QString, TypesetResult> cache_;
    std::deque<QString> cacheOrder_;
};

}  // namespace velnor
