#include "math/fraction.h"

#include "math/solver_error.h"
#include "math/test_fractions.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velnor {
namespace {

using test::frac;

TEST(Fraction, NormalisesEveryConstruction) {
    struct Row {
        long n, d;
        long num, den;
    };
    const Row rows[] = {{6, -4, -3, 2}, {0, 5, 0, 1}, {0, -7, 0, 1}, {-3, -9, 1, 3}, {7, 1, 7, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.n << "/" << row.d);
        const Fraction f = frac(row.n, row.d);
        EXPECT_EQ(f.numerator(), row.num);
        EXPECT_EQ(f.denominator(), row.den);
    }
}

TEST(Fraction, ZeroDenominatorAndZeroDivisorRaiseDivisionByZero) {
    const QString text = QStringLiteral("قسمة على صفر.");
    auto messageOf = [](auto&& f) {
        try {
            f();
        } catch (const SolverError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(messageOf([] { frac(1, 0); }), text);
    EXPECT_EQ(messageOf([] { frac(1, 2) / Fraction(0); }), text);
    EXPECT_EQ(messageOf([] { Fraction(0).power(-1); }), text);
}

TEST(Fraction, OperationTable) {
    const Fraction a = frac(1, 2);
    const Fraction b = frac(-2, 3);
    EXPECT_EQ(a + b, frac(-1, 6));
    EXPECT_EQ(a - b, frac(7, 6));
    EXPECT_EQ(a * b, frac(-1, 3));
    EXPECT_EQ(a / b, frac(-3, 4));
    EXPECT_EQ(-b, frac(2, 3));
    EXPECT_EQ(b.abs(), frac(2, 3));
    EXPECT_EQ(b.power(3), frac(-8, 27));
    EXPECT_EQ(b.power(-2), frac(9, 4));
    EXPECT_EQ(Fraction(0).power(0), Fraction(1));
    EXPECT_EQ(Fraction(-1).power(std::numeric_limits<std::int64_t>::min()), Fraction(1));
    EXPECT_EQ(a.compare(b), 1);
    EXPECT_EQ(b.compare(a), -1);
    EXPECT_EQ(a.compare(frac(2, 4)), 0);
    EXPECT_TRUE(Fraction(0).isZero());
    EXPECT_TRUE(frac(3, 3).isOne());
    EXPECT_TRUE(frac(4, 2).isInteger());
    EXPECT_FALSE(a.isInteger());
    EXPECT_TRUE(b.isNegative());
    EXPECT_EQ(b.toDouble(), -2.0 / 3.0);
}

TEST(Fraction, ToDoubleRoundsEachPartToNearest) {
    // 2^53 + 1 lies halfway between two doubles: ties go to even (2^53); 2^53 + 3 rounds up.
    const mpz_class two53 = mpz_class(1) << 53;
    EXPECT_EQ(nearestDouble(two53 + 1), 9007199254740992.0);
    EXPECT_EQ(nearestDouble(two53 + 3), 9007199254740996.0);
    // Just above a tie: truncation would give 2^60, the nearest is one step up.
    const mpz_class two60 = mpz_class(1) << 60;
    EXPECT_EQ(nearestDouble(two60 + 129), std::ldexp(1.0, 60) + 256);
    EXPECT_EQ(nearestDouble(-(two60 + 129)), -(std::ldexp(1.0, 60) + 256));
    EXPECT_EQ(nearestDouble((mpz_class(1) << 2000)), HUGE_VAL);
    EXPECT_EQ(Fraction(mpz_class(1) << 2000, 3).toDouble(), HUGE_VAL);
    EXPECT_EQ(Fraction(1, mpz_class(1) << 2000).toDouble(), 0.0);
}

TEST(Fraction, ToLongDoubleKeepsSixtyFourBits) {
    // 20! needs 62 bits: a double rounds it, a long double (where wider) holds it.
    const mpz_class twentyFactorial("2432902008176640000");
    const long double value = Fraction::fromInteger(twentyFactorial).toLongDouble();
    if (std::numeric_limits<long double>::digits >= 64) {
        EXPECT_EQ(value, 2432902008176640000.0L);
    }
    EXPECT_NEAR(double(value / 2432902008176640000.0L), 1.0, 1e-15);
    // Parts far beyond 64 bits are cut, not overflowed: (2^3000 + 1) / 2^3000 is about 1.
    const mpz_class big = mpz_class(1) << 3000;
    EXPECT_NEAR(double(Fraction(big + 1, big).toLongDouble()), 1.0, 1e-15);
    EXPECT_EQ(frac(-1, 4).toLongDouble(), -0.25L);
}

TEST(Fraction, SizeCapRaisesBeforeGmpRuns) {
    const Fraction big = Fraction::fromInteger(mpz_class(1) << 5000);
    EXPECT_THROW(big * big, SolverSizeError);
    EXPECT_THROW(big.power(2), SolverSizeError);
    EXPECT_THROW(Fraction(3).power(std::numeric_limits<std::int64_t>::max()), SolverSizeError);
    EXPECT_THROW(Fraction(1, mpz_class(1) << 5000) + Fraction(1, (mpz_class(1) << 5000) + 1),
                 SolverSizeError);
    EXPECT_NO_THROW(big + big);
    EXPECT_EQ(Fraction(1).power(1'000'000'000'000), Fraction(1));
    // A power is judged by the bits it has, the cap's last bit included.
    struct Row {
        long base;
        std::int64_t exponent;
        bool fits;
    };
    for (const Row& row :
         {Row{2, 8000, true}, Row{2, 8191, true}, Row{2, 8192, false}, Row{-2, -8191, true},
          Row{3, 5168, true}, Row{3, 5169, false}, Row{1023, 819, true}, Row{1024, 820, false}}) {
        SCOPED_TRACE(row.base);
        SCOPED_TRACE(row.exponent);
        if (row.fits) {
            const Fraction p = Fraction(row.base).power(row.exponent);
            mpz_class expected;
            mpz_pow_ui(expected.get_mpz_t(), mpz_class(row.base).get_mpz_t(),
                       static_cast<unsigned long>(std::abs(row.exponent)));
            EXPECT_EQ(row.exponent < 0 ? p.denominator() : p.numerator(),
                      row.exponent < 0 ? ::abs(expected) : expected);
        } else {
            EXPECT_THROW(Fraction(row.base).power(row.exponent), SolverSizeError);
        }
    }
    try {
        big* big;
    } catch (const SolverError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("تعذّر حل هذه المعادلة."));
    }
}

}  // namespace
}  // namespace velnor
