#pragma once

#include "platform/typesetter.h"

#include <QHash>
#include <QList>

#include <coroutine>
#include <memory>

namespace velnor::test {

// A typesetter whose answers the test decides: a text with unbalanced braces fails, any
// other is a black box of the size given for it (10 px a character by the font size's
// height otherwise). While `hold` is set, calls wait until the test releases them, in any
// order. Release or drop every held call before the fake goes.
class FakeTypesetter final : public Typesetter {
public:
    struct Call {
        QString latex;
        double fontPx = 0;
        bool preview = false;
        std::optional<TypesetResult> result;
        std::coroutine_handle<> waiter;
    };

    bool hold = false;
    QHash<QString, QSizeF> sizes;
    QList<std::shared_ptr<Call>> calls;

    QCoro::Task<TypesetResult> typeset(QString latex, double fontPx, QColor) override {
        return answer(std::move(latex), fontPx, false);
    }
    QCoro::Task<TypesetResult> preview(QString latex, double fontPx, QColor) override {
        return answer(std::move(latex), fontPx, true);
    }

    // The held calls not yet answered.
    QList<std::shared_ptr<Call>> waiting() const {
        QList<std::shared_ptr<Call>> open;
        for (const auto& call : calls) {
            if (!call->result) {
                open.append(call);
            }
        }
        return open;
    }
    void release(const std::shared_ptr<Call>& call) {
        call->result = resultFor(call->latex, call->fontPx);
        if (auto waiter = std::exchange(call->waiter, {})) {
            waiter.resume();
        }
    }
    void releaseAll() {
        for (const auto& call : waiting()) {
            release(call);
        }
    }

    TypesetResult resultFor(const QString& latex, double fontPx) const {
        if (latex.count(u'{') != latex.count(u'}')) {
            return TypesetResult::failed(QStringLiteral("Missing close brace"));
        }
        const QSizeF size = sizes.value(latex, QSizeF(10.0 * latex.size(), fontPx));
        const QByteArray svg =
            QStringLiteral(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\">"
                "<rect width=\"%1\" height=\"%2\" fill=\"black\"/></svg>")
                .arg(size.width())
                .arg(size.height())
                .toUtf8();
        return TypesetResult::drawn(TypesetFormula{svg, size});
    }

private:
    struct Awaiter {
        std::shared_ptr<Call> call;
        bool await_ready() const noexcept { return call->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { call->waiter = h; }
        TypesetResult await_resume() const { return *call->result; }
    };

    QCoro::Task<TypesetResult> answer(QString latex, double fontPx, bool preview) {
        auto call = std::make_shared<Call>(Call{latex, fontPx, preview, std::nullopt, {}});
        calls.append(call);
        if (!hold) {
            call->result = resultFor(latex, fontPx);
        }
        // A named awaiter: g++ 12 mishandles braced temporaries in co_await expressions.
        Awaiter awaiter{call};
        co_return co_await awaiter;
    }
};

}  // namespace velnor::test
