#include "math/polynomial.h"

#include "math/solver_error.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace velnor {
namespace {

using Monomial = QList<std::pair<QString, qint64>>;  // sorted by name

Monomial monomialOf(const QString& key) {
    const QMap<QString, qint64> parsed = parseMonomialKey(key);
    Monomial m;
    m.reserve(parsed.size());
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        m.append({it.key(), it.value()});
    }
    return m;
}

// The key of a·b, or NotPolynomialError when a variable's exponent would pass the cap.
QString productKey(const Monomial& a, const Monomial& b) {
    QString key;
    auto write = [&key](const QString& name, qint64 exponent) {
        if (exponent <= 0) {
            return;
        }
        if (exponent > kMaxVariableExponent) {
            throw NotPolynomialError();
        }
        if (!key.isEmpty()) {
            key += u',';
        }
        key += name;
        key += u':';
        key += QString::number(exponent);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
            write(a[i].first, a[i].second);
            ++i;
        } else if (i == a.size() || b[j].first < a[i].first) {
            write(b[j].first, b[j].second);
            ++j;
        } else {
            write(a[i].first, a[i].second + b[j].second);
            ++i;
            ++j;
        }
    }
    return key;
}

std::int64_t clampToInt64(const mpz_class& n) {
    // `long` is 32 bits on Windows, so not mpz_get_si.
    if (bitLength(n) <= 62) {
        return std::stoll(n.get_str());
    }
    return n < 0 ? std::numeric_limits<std::int64_t>::min()
                 : std::numeric_limits<std::int64_t>::max();
}

Polynomial convert(const MathExpr& expr) {
    switch (expr.kind) {
        case ExprKind::Number: {
            const std::optional<Fraction> value = fractionFromDecimal(as<NumberNode>(expr).text);
            if (!value) {
                throw NotPolynomialError();
            }
            return Polynomial::fromConstant(*value);
        }
        case ExprKind::Variable:
            return Polynomial::fromVariable(as<VariableNode>(expr).name);
        case ExprKind::Negate:
            return convert(*as<NegateNode>(expr).operand).negate();
        case ExprKind::Binary: {
            const auto& b = as<BinaryNode>(expr);
            const char16_t op = b.op[0].unicode();
            if (op == u'/') {
                const Polynomial divisor = convert(*b.right);
                if (!divisor.isConstant() || divisor.constantTerm().isZero()) {
                    throw NotPolynomialError();
                }
                return convert(*b.left).scale(Fraction(1) / divisor.constantTerm());
            }
            if (op == u'^') {
                const Polynomial exponent = convert(*b.right);
                if (!exponent.isConstant() || !exponent.constantTerm().isInteger()) {
                    throw NotPolynomialError();
                }
                const std::int64_t e = clampToInt64(exponent.constantTerm().numerator());
                const Polynomial base = convert(*b.left);
                if (e >= 0 && e <= kMaxPowerExponent) {
                    return base.power(int(e));
                }
                if (e < 0 && e >= -kMaxPowerExponent && base.isConstant() &&
                    !base.constantTerm().isZero()) {
                    return Polynomial::fromConstant(base.constantTerm().power(e));
                }
                throw NotPolynomialError();
            }
            const Polynomial left = convert(*b.left);
            const Polynomial right = convert(*b.right);
            switch (op) {
                case u'+':
                    return left.add(right);
                case u'-':
                    return left.subtract(right);
                case u'*':
                    return left.multiply(right);
            }
            throw NotPolynomialError();
        }
        case ExprKind::Constant:
        case ExprKind::Function:
            throw NotPolynomialError();
    }
    throw NotPolynomialError();
}

}  // namespace

Polynomial Polynomial::fromVariable(const QString& name) {
    Polynomial p;
    p.terms_.insert(name + QStringLiteral(":1"), Fraction(1));
    return p;
}

Polynomial Polynomial::fromConstant(const Fraction& c) {
    Polynomial p;
    if (!c.isZero()) {
        p.terms_.insert(QString(), c);
    }
    return p;
}

void Polynomial::addTerm(const QString& key, const Fraction& c) {
    auto it = terms_.find(key);
    if (it == terms_.end()) {
        if (!c.isZero()) {
            terms_.insert(key, c);
        }
        return;
    }
    const Fraction sum = *it + c;
    if (sum.isZero()) {
        terms_.erase(it);
    } else {
        *it = sum;
    }
}

Polynomial Polynomial::add(const Polynomial& q) const {
    Polynomial r = *this;
    for (auto it = q.terms_.begin(); it != q.terms_.end(); ++it) {
        r.addTerm(it.key(), it.value());
    }
    return r;
}

Polynomial Polynomial::negate() const {
    Polynomial r;
    for (auto it = terms_.begin(); it != terms_.end(); ++it) {
        r.terms_.insert(it.key(), -it.value());
    }
    return r;
}

Polynomial Polynomial::subtract(const Polynomial& q) const {
    return add(q.negate());
}

Polynomial Polynomial::multiply(const Polynomial& q) const {
    // Bounded before the loop, not after: the loop is the cost.
    if (qint64(terms_.size()) * qint64(q.terms_.size()) > kMaxMultiplyPairs) {
        throw NotPolynomialError();
    }
    QList<std::pair<Monomial, Fraction>> left;
    QList<std::pair<Monomial, Fraction>> right;
    for (auto it = terms_.begin(); it != terms_.end(); ++it) {
        left.append({monomialOf(it.key()), it.value()});
    }
    for (auto it = q.terms_.begin(); it != q.terms_.end(); ++it) {
        right.append({monomialOf(it.key()), it.value()});
    }
    Polynomial r;
    for (const auto& [m1, c1] : left) {
        for (const auto& [m2, c2] : right) {
            r.addTerm(productKey(m1, m2), c1 * c2);
        }
    }
    if (r.size() > kMaxPolynomialTerms) {
        throw NotPolynomialError();
    }
    return r;
}

Polynomial Polynomial::scale(const Fraction& c) const {
    Polynomial r;
    if (c.isZero()) {
        return r;
    }
    for (auto it = terms_.begin(); it != terms_.end(); ++it) {
        r.terms_.insert(it.key(), it.value() * c);
    }
    return r;
}

Polynomial Polynomial::power(int n) const {
    Polynomial r = fromConstant(Fraction(1));
    for (int i = 0; i < n; ++i) {
        r = r.multiply(*this);
    }
    return r;
}

bool Polynomial::isConstant() const {
    return terms_.isEmpty() || (terms_.size() == 1 && terms_.firstKey().isEmpty());
}

Fraction Polynomial::constantTerm() const {
    return terms_.value(QString(), Fraction(0));
}

QSet<QString> Polynomial::variables() const {
    QSet<QString> names;
    for (auto it = terms_.begin(); it != terms_.end(); ++it) {
        for (const auto& entry : monomialOf(it.key())) {
            names.insert(entry.first);
        }
    }
    return names;
}

QMap<QString, qint64> parseMonomialKey(const QString& key) {
    QMap<QString, qint64> result;
    if (key.isEmpty()) {
        return result;
    }
    for (const QString& entry : key.split(u',')) {
        const qsizetype colon = entry.indexOf(u':');
        result.insert(entry.left(colon), entry.mid(colon + 1).toLongLong());
    }
    return result;
}

Polynomial toPolynomial(const MathExpr& expr) {
    try {
        return convert(expr);
    } catch (const SolverSizeError&) {
        // "The expansion grows too large": the numeric path takes over.
        throw NotPolynomialError();
    }
}

std::optional<Fraction> fractionFromDecimal(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^([0-9]*)\\.?([0-9]*)$"));
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString whole = match.captured(1);
    const QString fraction = match.captured(2);
    if (whole.isEmpty() && fraction.isEmpty()) {
        return std::nullopt;
    }
    // log2(10) < 3.33 bits a digit, for the numerator and for 10^digits below it.
    checkIntegerBits(std::size_t((whole.size() + fraction.size()) * 333 / 100) + 1);
    const QString digits = (whole.isEmpty() ? QStringLiteral("0") : whole) + fraction;
    const mpz_class numerator(digits.toStdString(), 10);
    mpz_class denominator;
    mpz_ui_pow_ui(denominator.get_mpz_t(), 10, static_cast<unsigned long>(fraction.size()));
    return Fraction(numerator, denominator);
}

Coefficients trimmedCoefficients(Coefficients c) {
    while (!c.isEmpty() && c.last().isZero()) {
        c.removeLast();
    }
    return c;
}

Coefficients derivativeOf(const Coefficients& c) {
    Coefficients d;
    for (qsizetype k = 1; k < c.size(); ++k) {
        d.append(c[k] * Fraction(long(k)));
    }
    return trimmedCoefficients(std::move(d));
}

PolynomialDivision dividePolynomials(const Coefficients& a, const Coefficients& b) {
    PolynomialDivision result;
    result.remainder = trimmedCoefficients(a);
    const qsizetype n = b.size() - 1;
    if (result.remainder.size() <= n) {
        return result;
    }
    result.quotient = Coefficients(result.remainder.size() - n);
    for (qsizetype k = result.remainder.size() - 1; k >= n; --k) {
        const Fraction q = result.remainder[k] / b[n];
        result.quotient[k - n] = q;
        if (q.isZero()) {
            continue;
        }
        for (qsizetype j = 0; j <= n; ++j) {
            result.remainder[k - n + j] = result.remainder[k - n + j] - q * b[j];
        }
    }
    result.remainder.resize(n);
    result.remainder = trimmedCoefficients(std::move(result.remainder));
    return result;
}

namespace {

Coefficients monic(Coefficients c) {
    if (c.isEmpty() || c.last().isOne()) {
        return c;
    }
    const Fraction lead = c.last();
    for (Fraction& f : c) {
        f = f / lead;
    }
    return c;
}

bool isConstantPolynomial(const Coefficients& c) {
    return c.size() <= 1;
}

}  // namespace

Coefficients polynomialGcd(Coefficients a, Coefficients b) {
    a = trimmedCoefficients(std::move(a));
    b = trimmedCoefficients(std::move(b));
    while (!b.isEmpty()) {
        Coefficients r = dividePolynomials(a, b).remainder;
        a = std::move(b);
        // Monic remainders keep the fractions from growing needlessly.
        b = monic(std::move(r));
    }
    return monic(std::move(a));
}

QList<SquareFreeFactor> squareFreeFactors(const Coefficients& c) {
    const Coefficients f = trimmedCoefficients(c);
    QList<SquareFreeFactor> factors;
    if (isConstantPolynomial(f)) {
        return factors;
    }
    const Coefficients df = derivativeOf(f);
    const Coefficients g = polynomialGcd(f, df);
    Coefficients b = monic(dividePolynomials(f, g).quotient);
    Coefficients d = dividePolynomials(df, g).quotient;
    // f / g and f' / g share f's leading coefficient; b was made monic, so scale d alike.
    const Fraction lead = f.last();
    for (Fraction& x : d) {
        x = x / lead;
    }
    d = trimmedCoefficients(std::move(d));
    int multiplicity = 1;
    while (!isConstantPolynomial(b)) {
        const Coefficients db = derivativeOf(b);
        Coefficients e(std::max(d.size(), db.size()));
        for (qsizetype k = 0; k < e.size(); ++k) {
            e[k] = (k < d.size() ? d[k] : Fraction()) - (k < db.size() ? db[k] : Fraction());
        }
        const Coefficients a = polynomialGcd(b, e);
        if (!isConstantPolynomial(a)) {
            factors.append({a, multiplicity});
        }
        b = dividePolynomials(b, a).quotient;
        d = dividePolynomials(e, a).quotient;
        ++multiplicity;
    }
    return factors;
}

int realRootCount(const Coefficients& c) {
    Coefficients previous = trimmedCoefficients(c);
    if (isConstantPolynomial(previous)) {
        return 0;
    }
    Coefficients current = derivativeOf(previous);
    // Signs of the leading coefficients at +∞ and at −∞ (where odd degrees flip).
    int changesAtPlus = 0;
    int changesAtMinus = 0;
    int lastPlus = previous.last().isNegative() ? -1 : 1;
    int lastMinus = (previous.size() % 2 == 0) ? -lastPlus : lastPlus;
    while (!current.isEmpty()) {
        const int plus = current.last().isNegative() ? -1 : 1;
        const int minus = (current.size() % 2 == 0) ? -plus : plus;
        changesAtPlus += plus != lastPlus;
        changesAtMinus += minus != lastMinus;
        lastPlus = plus;
        lastMinus = minus;
        Coefficients r = dividePolynomials(previous, current).remainder;
        // The next member is −remainder; dividing by |lead| keeps its sign and its size small.
        if (!r.isEmpty()) {
            const Fraction scale = -r.last().abs();
            for (Fraction& x : r) {
                x = x / scale;
            }
        }
        previous = std::move(current);
        current = std::move(r);
    }
    return changesAtMinus - changesAtPlus;
}

}  // namespace velnor
