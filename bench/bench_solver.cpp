// No text may make the solver slow: converting the largest expansions its caps allow, and
// each hostile text that the caps refuse, should each stay well under a second, and each
// numeric search within half a second, whether it answers or gives up at its budget.
// "refused" counts runs that ended in NotPolynomialError.
#include "math/equation_solver.h"
#include "math/latex_parser.h"
#include "math/polynomial.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using velnor::NotPolynomialError;

QString nested(const QString& inner, const QString& outer, int levels) {
    QString text = inner;
    for (int i = 0; i < levels; ++i) {
        text = u'(' + text + u')' + outer;
    }
    return text;
}

QString sumOfPowers(const QString& name, int terms) {
    QString text = u"1"_qs;
    for (int i = 1; i < terms; ++i) {
        text += u'+' + name + u"^{"_qs + QString::number(i) + u'}';
    }
    return u'(' + text + u')';
}

// Two 500-term factors, (10 terms)(10 terms)(5 terms) each, multiplied: 250,000 pairs, the
// most one multiplication may visit, giving 3249 terms.
QString pairCapProduct() {
    const QString half =
        sumOfPowers(u"x"_qs, 10) + sumOfPowers(u"y"_qs, 10) + sumOfPowers(u"z"_qs, 5);
    return u'(' + half + u")("_qs + half + u')';
}

void convert(benchmark::State& state, const QString& line) {
    const velnor::ParsedEquation parsed = velnor::parseEquationLine(line);
    qint64 refused = 0;
    qint64 terms = 0;
    for (auto _ : state) {
        try {
            terms = velnor::toPolynomial(*parsed.left).size();
        } catch (const NotPolynomialError&) {
            ++refused;
        }
    }
    state.counters["terms"] = double(terms);
    state.counters["refused"] = double(refused) / double(state.iterations());
}

void parse(benchmark::State& state, const QString& line) {
    for (auto _ : state) {
        try {
            velnor::parseEquationLine(line);
        } catch (const velnor::SolverError&) {
        }
    }
}

void BM_FivePowerFifteen(benchmark::State& s) {
    convert(s, u"(v+w+x+y+z)^{15}"_qs);
}
void BM_PairCapProduct(benchmark::State& s) {
    convert(s, pairCapProduct());
}
void BM_PastPairCap(benchmark::State& s) {
    convert(s, u"(a+b+c+1)^{13}(x+y+z+1)^{13}"_qs);
}
void BM_NestedPowersOfTen(benchmark::State& s) {
    convert(s, nested(u"10^{20}"_qs, u"^{20}"_qs, 6));
}
void BM_PowerTower(benchmark::State& s) {
    convert(s, u"10^{10^{10}}"_qs);
}
void BM_NestedPowersOfX(benchmark::State& s) {
    convert(s, nested(u"x^{20}"_qs, u"^{20}"_qs, 3));
}
void BM_LongNumber(benchmark::State& s) {
    convert(s, QString(3000, u'7'));
}
void BM_DeepBrackets(benchmark::State& s) {
    parse(s, QString(1999, u'(') + u'x' + QString(1999, u')'));
}
void BM_LongSum(benchmark::State& s) {
    QString sum = u"x"_qs;
    for (int i = 1; i < 2000; ++i) {
        sum += u"+x"_qs;
    }
    parse(s, sum);
}
void BM_HugeText(benchmark::State& s) {
    parse(s, QString(100000, u'1'));
}

// A whole solve through the entry, as the dialog runs it.
void solve(benchmark::State& state, const QString& text) {
    qint64 answers = 0;
    for (auto _ : state) {
        answers = velnor::solveEquationSafely(text).answers.size();
    }
    state.counters["answers"] = double(answers);
}

// 50 equations in 50 one-letter unknowns ("e" is the constant), each line the sum of a
// cyclic window of 37 of them: non-singular, dense after elimination, and just within the
// text cap.
QString fiftyByFifty() {
    QString letters;
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        if (c != u'e') {
            letters += QChar(c);
        }
    }
    for (char16_t c = u'A'; letters.size() < 50; ++c) {
        letters += QChar(c);
    }
    QStringList lines;
    for (int i = 0; i < 50; ++i) {
        QStringList terms;
        for (int k = 0; k < 37; ++k) {
            terms.append(letters[(i + k) % 50]);
        }
        lines.append(terms.join(u'+') + u'=' + QString::number(i));
    }
    return lines.join(u';');
}

void BM_SolveNestedPowersOfTen(benchmark::State& s) {
    solve(s, nested(u"10^{20}"_qs, u"^{20}"_qs, 6));
}
void BM_SolvePowerTower(benchmark::State& s) {
    solve(s, u"10^{10^{10}}=1"_qs);
}
void BM_SolveNestedPowersOfX(benchmark::State& s) {
    solve(s, nested(u"x^{20}"_qs, u"^{20}"_qs, 3) + u"=2"_qs);
}
void BM_SolveLongNumber(benchmark::State& s) {
    solve(s, u"x="_qs + QString(3000, u'7'));
}
void BM_SolveLongDivisor(benchmark::State& s) {
    solve(s, u"x/"_qs + QString(3000, u'7') + u"=1"_qs);
}
void BM_SolvePastPairCap(benchmark::State& s) {
    solve(s, u"(v+w+x+y+z)^{15}(v+w+x+y+z)^{15}=1\\\\x=1"_qs);
}
void BM_SolveTermCap(benchmark::State& s) {
    solve(s, u"(v+w+x+y+z)^{15}=1\\\\x=1"_qs);
}
void BM_SolveDeepBrackets(benchmark::State& s) {
    solve(s, QString(1999, u'(') + u'x' + QString(1999, u')'));
}
void BM_SolveHugeText(benchmark::State& s) {
    solve(s, QString(100000, u'1'));
}
// 2^28 leading, a 40-bit constant with 6720 divisors: 194,880 candidate pairs.
void BM_SolveRationalCandidates(benchmark::State& s) {
    solve(s, u"268435456x^{20}+x+963761198400=0"_qs);
}
void BM_SolveDegree100(benchmark::State& s) {
    solve(s, u"(x^{20})^{5}+x+3=0"_qs);
}
void BM_SolveSine(benchmark::State& s) {
    solve(s, u"\\sin(x)=0.5"_qs);
}
void BM_SolveCubeRoot(benchmark::State& s) {
    solve(s, u"x^3=2"_qs);
}
void BM_SolveFiftyByFifty(benchmark::State& s) {
    solve(s, fiftyByFifty());
}

// Repeated roots that are not rational, and rational roots past the candidate limits.
QString productOfLinears(int count) {
    QString text;
    for (int k = 1; k <= count; ++k) {
        text += u"(x-"_qs + QString::number(k) + u')';
    }
    return text + u"=0"_qs;
}
void BM_SolveSquaredQuadratic(benchmark::State& s) {
    solve(s, u"-2x^{4}-162=-20x^3+14x^{2}+180x"_qs);
}
void BM_SolveCubedQuadratic(benchmark::State& s) {
    solve(s, u"(x^2+8x+2)^3=0"_qs);
}
void BM_SolveRepeatedQuinticAndCubic(benchmark::State& s) {
    solve(s, u"(x^5-3x+1)^{2}(x^3-2)^{3}(x^2+1)^{4}=0"_qs);
}
void BM_SolveRepeatedFactorsDegree91(benchmark::State& s) {
    solve(s, u"(x^{7}-x+1)^{5}(x^{5}+2x-3)^{4}(x^{3}-5)^{8}(x^{2}+x+7)^{6}=0"_qs);
}
// Dense, of degree 100 and without repeated roots: the exact gcd and count run into the cap.
void BM_SolveDenseDegree100(benchmark::State& s) {
    solve(s, u"(x^{20}+3x^{19}-x^{7}+5)^{5}+x=0"_qs);
}
void BM_SolveDenseRepeatedDegree100(benchmark::State& s) {
    solve(s, u"(x^{20}+3x^{19}-x^{7}+5)^{3}(x^{20}-2x^{13}+7)^{2}=0"_qs);
}
void BM_SolveWilkinson(benchmark::State& s) {
    solve(s, productOfLinears(20));
}

// A cosine crossing zero in every cell of the grid beside a long expression times zero,
// `length` characters: every cell is bisected through the whole tree, once 7.5 s at 435.
QString fastCosineBesideZero(qsizetype length) {
    QString text = u"\\cos(628.3185307179586x)+0\\cdot(x"_qs;
    const QString term = u"+\\sin(x)^{2}"_qs;
    while (text.size() + term.size() <= length - 3) {
        text += term;
    }
    text += QString(length - 3 - text.size(), u' ');
    return text + u")=0"_qs;
}

// `terms` terms `term(k)` summed, = 0.5.
QString sumOf(int terms, const std::function<QString(int)>& term) {
    QStringList summands;
    for (int k = 1; k <= terms; ++k) {
        summands.append(term(k));
    }
    return summands.join(u'+') + u"=0.5"_qs;
}

void BM_SolveFastCosine435(benchmark::State& s) {
    solve(s, fastCosineBesideZero(435));
}
void BM_SolveFastCosine4000(benchmark::State& s) {
    solve(s, fastCosineBesideZero(velnor::kMaxEquationLength));
}
// The largest trees the budget lets the grid walk (199 nodes), of the slowest nodes it
// evaluates: each spends its whole budget, answering or giving up.
void BM_SolveSineSumAtTheBudget(benchmark::State& s) {
    solve(s, sumOf(39, [](int k) { return u"\\sin("_qs + QString::number(k) + u"x)"_qs; }));
}
void BM_SolveTanhSumAtTheBudget(benchmark::State& s) {
    solve(s, sumOf(39, [](int k) { return u"\\tanh("_qs + QString::number(k) + u"x)"_qs; }));
}
void BM_SolveHugeArgumentCosines(benchmark::State& s) {
    solve(s, u"\\cos(10^{300}"_qs.repeated(39) + u'x' + QString(39, u')') + u"=0.001"_qs);
}
void BM_SolveRootPowerSum(benchmark::State& s) {
    solve(s, sumOf(32, [](int k) { return u"\\sqrt[3]{x}^{0."_qs + QString::number(k) + u'}'; }));
}
void BM_SolveDeepCoshNest(benchmark::State& s) {
    solve(s, u"\\cosh("_qs.repeated(197) + u'x' + QString(197, u')') + u"=1"_qs);
}
// A sum past what the budget lets the grid walk: refused before any work.
void BM_SolveLongTrigSum(benchmark::State& s) {
    solve(s, sumOf(500, [](int k) { return u"\\sin("_qs + QString::number(k) + u"x)"_qs; }));
}
void BM_SolveDeepSineNest(benchmark::State& s) {
    solve(s, u"\\sin("_qs.repeated(160) + u'x' + QString(160, u')') + u"=0"_qs);
}
void BM_SolveDeepTanhNest(benchmark::State& s) {
    solve(s, u"\\tanh("_qs.repeated(190) + u"3x"_qs + QString(190, u')') + u"=0.001"_qs);
}

// Equations whose roots sit where the grid alone sees none: underflowing factors, large
// sides, two roots in one cell, a root beside the edge of the domain, high frequencies.
void BM_SolveUnderflowingGaussian(benchmark::State& s) {
    solve(s, u"\\exp(-3x^2)=0"_qs);
}
void BM_SolveDampedSine(benchmark::State& s) {
    solve(s, u"\\sin(x)\\cdot\\exp(-x^2)=0"_qs);
}
void BM_SolveTrueOnAStretch(benchmark::State& s) {
    solve(s, u"|x+5|=x+5"_qs);
}
void BM_SolveLargeSides(benchmark::State& s) {
    solve(s, u"\\exp(2x)=10^{16}"_qs);
}
void BM_SolveRootPairsInACell(benchmark::State& s) {
    solve(s, u"\\cos(x-2)=1-10^{-7}"_qs);
}
void BM_SolveRootBesideTheDomainEdge(benchmark::State& s) {
    solve(s, u"\\log(\\tfrac{3}{2}x)=-3"_qs);
}
void BM_SolveSine629(benchmark::State& s) {
    solve(s, u"\\sin(629x)=0"_qs);
}
void BM_SolveCosine200Pi(benchmark::State& s) {
    solve(s, u"\\cos(628.3185307179586x)=0"_qs);
}
void BM_SolveSinePlusCosine300(benchmark::State& s) {
    solve(s, u"\\sin(300x)+\\cos(300x)=0.5"_qs);
}
void BM_SolveSawtooth30(benchmark::State& s) {
    solve(s, sumOf(30, [](int k) {
              return u"\\frac{\\sin("_qs + QString::number(k) + u"x)}{"_qs + QString::number(k) +
                     u'}';
          }));
}
// A domain edge in every cell and no root: each edge is approached, none crossed.
void BM_SolveEdgeInEveryCell(benchmark::State& s) {
    solve(s, u"\\ln(\\sin(629x))=1"_qs);
}
void BM_SolveSineSum39(benchmark::State& s) {
    QStringList terms;
    for (int k = 1; k <= 39; ++k) {
        terms.append(u"\\sin("_qs + QString::number(k) + u"x)"_qs);
    }
    solve(s, terms.join(u'+') + u"=0"_qs);
}

BENCHMARK(BM_FivePowerFifteen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairCapProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PastPairCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedPowersOfTen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerTower)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedPowersOfX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveNestedPowersOfTen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolvePowerTower)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveNestedPowersOfX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLongNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLongDivisor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolvePastPairCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveTermCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDeepBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveHugeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRationalCandidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDegree100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveCubeRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveFiftyByFifty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSquaredQuadratic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveCubedQuadratic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRepeatedQuinticAndCubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRepeatedFactorsDegree91)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDenseDegree100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDenseRepeatedDegree100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveWilkinson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveFastCosine435)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveFastCosine4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSineSumAtTheBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveTanhSumAtTheBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveHugeArgumentCosines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRootPowerSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDeepCoshNest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLongTrigSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDeepSineNest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDeepTanhNest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveUnderflowingGaussian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveDampedSine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveTrueOnAStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLargeSides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRootPairsInACell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveRootBesideTheDomainEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSine629)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveCosine200Pi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSinePlusCosine300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSawtooth30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveEdgeInEveryCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveSineSum39)->Unit(benchmark::kMillisecond);

}  // namespace
