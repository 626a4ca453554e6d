#include "math/fraction.h"

#include "base/translation.h"
#include "math/solver_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velnor {
namespace {

[[noreturn]] void failDivisionByZero() {
    throw SolverError(translate(u"قسمة على صفر."));
}

std::size_t productBits(const mpz_class& a, const mpz_class& b) {
    return bitLength(a) + bitLength(b);
}

}  // namespace

SolverSizeError::SolverSizeError() : SolverError(translate(u"تعذّر حل هذه المعادلة.")) {}

void checkIntegerBits(std::size_t bits) {
    if (bits > kMaxIntegerBits) {
        throw SolverSizeError();
    }
}

std::size_t bitLength(const mpz_class& n) {
    return mpz_sizeinbase(n.get_mpz_t(), 2);
}

Fraction::Fraction(mpz_class num, mpz_class den) : num_(std::move(num)), den_(std::move(den)) {
    if (den_ == 0) {
        failDivisionByZero();
    }
    normalise();
}

Fraction Fraction::fromInteger(mpz_class n) {
    return Fraction(std::move(n), 1, Normalised{});
}

void Fraction::normalise() {
    if (den_ < 0) {
        num_ = -num_;
        den_ = -den_;
    }
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), num_.get_mpz_t(), den_.get_mpz_t());
    if (g > 1) {
        mpz_divexact(num_.get_mpz_t(), num_.get_mpz_t(), g.get_mpz_t());
        mpz_divexact(den_.get_mpz_t(), den_.get_mpz_t(), g.get_mpz_t());
    }
    if (num_ == 0) {
        den_ = 1;
    }
}

Fraction Fraction::operator+(const Fraction& o) const {
    // a·d + c·b: the larger product and one carry bit.
    checkIntegerBits(std::max(productBits(num_, o.den_), productBits(o.num_, den_)) + 1);
    checkIntegerBits(productBits(den_, o.den_));
    return Fraction(num_ * o.den_ + o.num_ * den_, den_ * o.den_);
}

Fraction Fraction::operator-(const Fraction& o) const {
    return *this + (-o);
}

Fraction Fraction::operator*(const Fraction& o) const {
    checkIntegerBits(productBits(num_, o.num_));
    checkIntegerBits(productBits(den_, o.den_));
    return Fraction(num_ * o.num_, den_ * o.den_);
}

Fraction Fraction::operator/(const Fraction& o) const {
    if (o.isZero()) {
        failDivisionByZero();
    }
    checkIntegerBits(productBits(num_, o.den_));
    checkIntegerBits(productBits(den_, o.num_));
    return Fraction(num_ * o.den_, den_ * o.num_);
}

Fraction Fraction::operator-() const {
    return Fraction(-num_, den_, Normalised{});
}

Fraction Fraction::abs() const {
    return Fraction(::abs(num_), den_, Normalised{});
}

Fraction Fraction::power(std::int64_t e) const {
    if (e < 0 && isZero()) {
        failDivisionByZero();
    }
    // |e| without overflow at the lowest int64.
    const std::uint64_t m = e < 0 ? std::uint64_t(-(e + 1)) + 1 : std::uint64_t(e);
    const mpz_class& base = e < 0 ? den_ : num_;
    const mpz_class& over = e < 0 ? num_ : den_;
    // 0, 1 and -1 stay that small whatever the exponent.
    auto raise = [m](const mpz_class& b) {
        if (::abs(b) <= 1) {
            if (b >= 0 || m % 2 == 0) {
                return b == 0 && m == 0 ? mpz_class(1) : mpz_class(::abs(b));
            }
            return mpz_class(b);
        }
        // |b| >= 2^(bits-1), so b^m has at least m(bits-1)+1 bits: refuse on that bound,
        // which also keeps the power computed below within twice the cap, then on the size
        // it really has.
        const std::size_t bits = bitLength(b);
        if (m > (kMaxIntegerBits - 1) / (bits - 1)) {
            throw SolverSizeError();
        }
        mpz_class r;
        mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(m));
        checkIntegerBits(bitLength(r));
        return r;
    };
    return Fraction(raise(base), raise(over));
}

double nearestDouble(const mpz_class& n) {
    const std::size_t bits = bitLength(n);
    if (bits <= 53) {
        return n.get_d();  // exact
    }
    // Keep 54 bits and round the 54th with a sticky bit for the rest: ties go to even.
    const mpz_class magnitude = ::abs(n);
    const std::size_t shift = bits - 54;
    mpz_class top;
    mpz_fdiv_q_2exp(top.get_mpz_t(), magnitude.get_mpz_t(), shift);
    const bool sticky = mpz_scan1(magnitude.get_mpz_t(), 0) < shift;
    std::uint64_t q = mpz_get_ui(top.get_mpz_t());
    const bool roundUp = (q & 1) && (sticky || (q & 2));
    q = (q >> 1) + (roundUp ? 1 : 0);
    const double value = std::ldexp(double(q), int(std::min<std::size_t>(shift + 1, 100000)));
    return n < 0 ? -value : value;
}

double Fraction::toDouble() const {
    return nearestDouble(num_) / nearestDouble(den_);
}

namespace {

// |n| cut to its top 64 bits, and the power of two that was cut off.
std::pair<long double, std::size_t> truncatedLongDouble(const mpz_class& n) {
    const std::size_t bits = bitLength(n);
    const std::size_t shift = bits > 64 ? bits - 64 : 0;
    mpz_class top;
    mpz_fdiv_q_2exp(top.get_mpz_t(), mpz_class(::abs(n)).get_mpz_t(), shift);
    // Two 32-bit halves: unsigned long is 32 bits wide on Windows.
    mpz_class high;
    mpz_fdiv_q_2exp(high.get_mpz_t(), top.get_mpz_t(), 32);
    const mpz_class low = top - (high << 32);
    return {std::ldexp(static_cast<long double>(high.get_ui()), 32) +
                static_cast<long double>(low.get_ui()),
            shift};
}

}  // namespace

long double Fraction::toLongDouble() const {
    const auto [n, nShift] = truncatedLongDouble(num_);
    const auto [d, dShift] = truncatedLongDouble(den_);
    // The shifts apart from the quotient, so that only a result beyond the range overflows.
    const long long shift = static_cast<long long>(nShift) - static_cast<long long>(dShift);
    const long double value = std::ldexp(n / d, int(std::clamp<long long>(shift, -100000, 100000)));
    return num_ < 0 ? -value : value;
}

int Fraction::compare(const Fraction& o) const {
    checkIntegerBits(std::max(productBits(num_, o.den_), productBits(o.num_, den_)));
    const mpz_class d = num_ * o.den_ - o.num_ * den_;
    return sgn(d);
}

QString integerText(const mpz_class& n) {
    return QString::fromStdString(n.get_str());
}

}  // namespace velnor
