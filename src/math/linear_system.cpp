#include "math/linear_system.h"

#include "base/translation.h"
#include "math/polynomial.h"

#include <QStringList>

#include <algorithm>

namespace velnor {

namespace {

[[noreturn]] void failNonLinear() {
    throw SolverError(translate(u"الأنظمة غير الخطية غير مدعومة بعد."));
}

QString joinLatex(const QList<Fraction>& values, const QString& separator) {
    QStringList parts;
    for (const Fraction& f : values) {
        parts.append(fractionLatex(f));
    }
    return parts.join(separator);
}

}  // namespace

SolveResult solveLinearSystem(const QList<ParsedEquation>& lines) {
    QList<Polynomial> polynomials;
    QSet<QString> names;
    for (const ParsedEquation& line : lines) {
        if (!line.right) {
            throw SolverError(translate(u"كل سطر في النظام يجب أن يحوي علامة =."));
        }
        try {
            const Polynomial left = toPolynomial(*line.left);
            const Polynomial right = toPolynomial(*line.right);
            polynomials.append(left.subtract(right));
        } catch (const NotPolynomialError&) {
            failNonLinear();
        }
        names.unite(polynomials.last().variables());
    }
    if (names.isEmpty()) {
        throw SolverError(translate(u"تعذّر فهم المعادلة. راجع الأقواس والرموز."));
    }
    const qsizetype m = polynomials.size();
    const qsizetype n = names.size();
    if (m > kMaxSystemEquations || n > kMaxSystemUnknowns) {
        throw SolverError(translate(u"تعذّر حل هذه المعادلة."));
    }
    QStringList unknowns(names.cbegin(), names.cend());
    std::sort(unknowns.begin(), unknowns.end());  // code-unit order

    QList<QList<Fraction>> rows(m, QList<Fraction>(n + 1));
    for (qsizetype i = 0; i < m; ++i) {
        const Polynomial::Terms& terms = polynomials[i].terms();
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            if (it.key().isEmpty()) {
                rows[i][n] = -it.value();
                continue;
            }
            const QMap<QString, qint64> powers = parseMonomialKey(it.key());
            if (powers.size() != 1 || powers.first() != 1) {
                failNonLinear();
            }
            rows[i][unknowns.indexOf(powers.firstKey())] = it.value();
        }
    }

    QList<SolveStep> steps;
    steps.append(SolveStep::explanation(translate(u"نكتب النظام على صورة مصفوفات AX = B:")));
    QStringList coefficientRows;
    QList<Fraction> constants;
    for (const QList<Fraction>& row : rows) {
        coefficientRows.append(joinLatex(row.first(n), u" & "_qs));
        constants.append(row[n]);
    }
    QStringList unknownLatex;
    for (const QString& name : unknowns) {
        unknownLatex.append(variableLatex(name));
    }
    steps.append(SolveStep::formula(u"\\begin{bmatrix}"_qs + coefficientRows.join(u" \\\\ "_qs) +
                                    u"\\end{bmatrix}\\begin{bmatrix}"_qs +
                                    unknownLatex.join(u" \\\\ "_qs) +
                                    u"\\end{bmatrix}=\\begin{bmatrix}"_qs +
                                    joinLatex(constants, u" \\\\ "_qs) + u"\\end{bmatrix}"_qs));
    steps.append(SolveStep::explanation(translate(u"نطبّق طريقة الحذف (غاوس–جوردان).")));

    QList<qsizetype> pivots;
    qsizetype r = 0;
    for (qsizetype j = 0; j < n && r < m; ++j) {
        qsizetype i = r;
        while (i < m && rows[i][j].isZero()) {
            ++i;
        }
        if (i == m) {
            continue;
        }
        rows.swapItemsAt(r, i);
        const Fraction pivot = rows[r][j];
        for (Fraction& entry : rows[r]) {
            entry = entry / pivot;
        }
        for (qsizetype k = 0; k < m; ++k) {
            const Fraction f = rows[k][j];
            if (k == r || f.isZero()) {
                continue;
            }
            for (qsizetype c = 0; c <= n; ++c) {
                rows[k][c] = rows[k][c] - f * rows[r][c];
            }
        }
        pivots.append(j);
        ++r;
    }

    SolveResult result;
    result.steps = steps;
    for (qsizetype i = r; i < m; ++i) {
        if (!rows[i][n].isZero()) {
            result.note = translate(u"لا يوجد حل: النظام متناقض.");
            return result;
        }
    }
    if (pivots.size() < n) {
        QList<qsizetype> free;
        QStringList freeNames;
        for (qsizetype c = 0; c < n; ++c) {
            if (!pivots.contains(c)) {
                free.append(c);
                freeNames.append(unknowns[c]);
            }
        }
        for (qsizetype i = 0; i < pivots.size(); ++i) {
            const Fraction& constant = rows[i][n];
            QString expression = constant.isZero() ? QString() : fractionLatex(constant);
            for (const qsizetype c : free) {
                const Fraction g = -rows[i][c];
                if (g.isZero()) {
                    continue;
                }
                QString term = variableLatex(unknowns[c]);
                if (!g.abs().isOne()) {
                    term = fractionLatex(g.abs()) + term;
                }
                if (!expression.isEmpty()) {
                    term = (g.isNegative() ? u'-' : u'+') + term;
                } else if (g.isNegative()) {
                    term = u'-' + term;
                }
                expression += term;
            }
            if (expression.isEmpty()) {
                expression = u"0"_qs;
            }
            result.answers.append(variableLatex(unknowns[pivots[i]]) + u'=' + expression);
        }
        result.note =
            translate(u"عدد لا نهائي من الحلول؛ المتغيّرات الحرّة: ") + freeNames.join(u"، "_qs);
        return result;
    }
    for (qsizetype j = 0; j < n; ++j) {
        const Fraction& value = rows[j][n];
        result.answers.append(variableLatex(unknowns[j]) + u'=' + fractionLatex(value) +
                              approxSuffix(value));
    }
    return result;
}

}  // namespace velnor
