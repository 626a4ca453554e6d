#pragma once

#include <QString>

#include <gmpxx.h>

#include <cstdint>

namespace velnor {

// No integer of the solver grows past this many bits. Each operation estimates its result's
// size from its operands before GMP runs and raises SolverSizeError beyond it.
inline constexpr std::size_t kMaxIntegerBits = 8192;

// Raises SolverSizeError when `bits` exceeds kMaxIntegerBits.
void checkIntegerBits(std::size_t bits);
std::size_t bitLength(const mpz_class& n);

// An exact rational: always normalised (positive denominator, lowest terms, zero is 0/1).
class Fraction {
public:
    Fraction() : num_(0), den_(1) {}
    Fraction(long n) : num_(n), den_(1) {}  // NOLINT: integers convert implicitly
    // Raises SolverError "قسمة على صفر." when den is zero.
    Fraction(mpz_class num, mpz_class den);
    static Fraction fromInteger(mpz_class n);

    const mpz_class& numerator() const { return num_; }
    const mpz_class& denominator() const { return den_; }

    Fraction operator+(const Fraction& o) const;
    Fraction operator-(const Fraction& o) const;
    Fraction operator*(const Fraction& o) const;
    Fraction operator/(const Fraction& o) const;  // raises division by zero
    Fraction operator-() const;
    Fraction abs() const;
    // Repeated squaring; a negative e inverts (zero then raises division by zero).
    Fraction power(std::int64_t e) const;

    // Each part rounded to the nearest double (an infinity beyond the range), then divided.
    double toDouble() const;
    // Each part cut to its top 64 bits, then divided: within a few units of the last place
    // of a long double, where that type is wider than a double.
    long double toLongDouble() const;

    bool isZero() const { return num_ == 0; }
    bool isOne() const { return num_ == 1 && den_ == 1; }
    bool isInteger() const { return den_ == 1; }
    bool isNegative() const { return num_ < 0; }
    // The sign of a·d − c·b: -1, 0 or 1.
    int compare(const Fraction& o) const;
    bool operator==(const Fraction& o) const { return num_ == o.num_ && den_ == o.den_; }

private:
    struct Normalised {};
    Fraction(mpz_class num, mpz_class den, Normalised)
        : num_(std::move(num)), den_(std::move(den)) {}
    void normalise();

    mpz_class num_;
    mpz_class den_;
};

// The nearest double to n (ties to even); an infinity beyond the double range.
double nearestDouble(const mpz_class& n);

QString integerText(const mpz_class& n);

}  // namespace velnor
