#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace velnor {

// A failure of the solver that the user is to see. The message is translated by whoever
// raises it, so callers show it as it is.
class SolverError : public std::exception {
public:
    explicit SolverError(QString message)
        : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// An integer would outgrow the solver's size cap (kMaxIntegerBits). Raised before the
// arithmetic runs, because GMP ends the process on an oversized or failed allocation.
// Shown as "could not solve" unless a caller turns it into something better.
class SolverSizeError : public SolverError {
public:
    SolverSizeError();
};

// The expression is not a polynomial, or expanding it would grow too large. Carries no
// text: callers fall back to numeric solving or report the system as non-linear.
class NotPolynomialError : public std::exception {
public:
    const char* what() const noexcept override { return "not a polynomial"; }
};

}  // namespace velnor
