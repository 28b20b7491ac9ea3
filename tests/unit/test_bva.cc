// Bounded variable addition (simp/bva.cc): a product of clauses is reencoded through a new
// variable, with the proof records in the order a RAT checker needs; at-most-one constraints
// shrink; the formula stays equisatisfiable and the model that leaves the solver is one of the
// input, over the input's variables only; library use never adds a variable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simp/SimpSolver.h"
#include "tests/unit/proof_records.h"

using namespace Kelmora;

namespace {

typedef std::vector<int> DClause;
typedef std::vector<DClause> DFormula;

Lit lit(int d) { return mkLit(std::abs(d) - 1, d < 0); }
int dimacs(Lit p) { return sign(p) ? -(var(p) + 1) : var(p) + 1; }

std::unique_ptr<SimpSolver> makeSolver(int nvars, bool bva = true) {
    SolverOptions o;
    o.bva = bva;
    std::unique_ptr<SimpSolver> S(new SimpSolver(o));
    S->verbosity = 0;
    S->quiet = true;
    for (int i = 0; i < nvars; i++) S->newVar(true, true);
    return S;
}

void read(SimpSolver& S, const DFormula& f) {
    S.parsing = true;
    for (const DClause& c : f) {
        vec<Lit> ps;
        for (int d : c) ps.push(lit(d));
        S.addClause_(ps);
    }
    S.parsing = false;
}

DFormula live(const SimpSolver& S) {
    DFormula f;
    for (int i = 0; i < S.clauses.size(); i++) {
        const Clause& c = S.ca[S.clauses[i]];
        if (c.mark() != Clause::LIVE) continue;
        DClause d;
        for (int k = 0; k < c.size(); k++) d.push_back(dimacs(c[k]));
        std::sort(d.begin(), d.end());
        f.push_back(d);
    }
    std::sort(f.begin(), f.end());
    return f;
}

using test::proofRecords;

bool satisfies(const vec<lbool>& model, const DFormula& f) {
    for (const DClause& c : f) {
        bool sat = false;
        for (int d : c) {
            const int v = std::abs(d) - 1;
            sat = sat || (v < model.size() && model[v] == (d > 0 ? lbool_True : lbool_False));
        }
        if (!sat) return false;
    }
    return true;
}

DFormula atMostOne(const std::vector<int>& lits) {
    DFormula f;
    for (size_t i = 0; i < lits.size(); i++)
        for (size_t j = i + 1; j < lits.size(); j++) f.push_back({-lits[i], -lits[j]});
    return f;
}

bool bruteForceSat(int nvars, const DFormula& f) {
    for (uint32_t a = 0; a < (1u << nvars); a++) {
        vec<lbool> m;
        for (int v = 0; v < nvars; v++) m.push((a >> v) & 1 ? lbool_True : lbool_False);
        if (satisfies(m, f)) return true;
    }
    return false;
}

// The product {1, 2, 3} x {4, 5, 6}: nine clauses become six over the new variable 7, the two
// sides joined through it.  The proof adds the six clauses with the new literal first, those
// with 7 before those with -7 (each RAT when written), then deletes the nine.
TEST(Bva, ProductIsReencodedWithRatRecordsFirst) {
    DFormula f;
    for (int a : {1, 2, 3})
        for (int b : {4, 5, 6}) f.push_back({a, b});
    std::unique_ptr<SimpSolver> S = makeSolver(6);
    read(*S, f);
    FILE* sink = fopen("/dev/null", "wb");
    S->drup_file = sink;
    ASSERT_TRUE(S->boundedVariableAddition());
    S->drup_file = nullptr;
    fclose(sink);
    EXPECT_EQ(S->nVars(), 7);
    EXPECT_EQ(S->bva_first_var, 6);
    EXPECT_EQ(S->bva_vars, 1);
    EXPECT_EQ(S->bva_removed, 3u);
    // Either side may end up with the positive literal; both are a valid reencoding.
    const DFormula got = live(*S);
    const DFormula a = {{-7, 1}, {-7, 2}, {-7, 3}, {4, 7}, {5, 7}, {6, 7}};
    const DFormula b = {{-7, 4}, {-7, 5}, {-7, 6}, {1, 7}, {2, 7}, {3, 7}};
    EXPECT_TRUE(got == a || got == b) << got.size() << " clauses";
    const std::vector<std::string> r = proofRecords(*S);
    ASSERT_EQ(r.size(), 15u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r[i].substr(0, 4), "a 7 ") << r[i];
    for (int i = 3; i < 6; i++) EXPECT_EQ(r[i].substr(0, 5), "a -7 ") << r[i];
    for (int i = 6; i < 15; i++) EXPECT_EQ(r[i][0], 'd') << r[i];
}

// A pairwise at-most-one over n literals (n(n-1)/2 clauses) with the at-least-one beside it:
// the at-most-one shrinks to O(n) clauses, the formula is solved, and the model that leaves
// solve_() has exactly the input's variables, exactly one of them true.
TEST(Bva, AtMostOneShrinksAndModelIsOverInputVariables) {
    for (int n : {5, 8, 12, 20}) {
        SCOPED_TRACE(n);
        std::vector<int> xs;
        for (int i = 1; i <= n; i++) xs.push_back(i);
        DFormula f = atMostOne(xs);
        f.push_back(xs);
        std::unique_ptr<SimpSolver> S = makeSolver(n);
        read(*S, f);
        // Frozen: elimination would otherwise remove the at-most-one's variables first.
        for (int v = 0; v < n; v++) S->setFrozen(v, true);
        ASSERT_TRUE(S->boundedVariableAddition());
        EXPECT_GT(S->bva_vars, 0);
        EXPECT_GT(S->nVars(), n);
        EXPECT_LT((int)live(*S).size(), (int)f.size()) << "not reencoded";
        // O(n): at most 3n clauses are left of the n(n-1)/2.
        EXPECT_LE((int)live(*S).size(), 3 * n + 1);
        vec<Lit> none;
        ASSERT_EQ(S->solveLimited(none), lbool_True);
        EXPECT_EQ(S->model.size(), n);
        EXPECT_TRUE(satisfies(S->model, f));
        int ones = 0;
        for (int v = 0; v < n; v++) ones += S->model[v] == lbool_True;
        EXPECT_EQ(ones, 1);
    }
}

// Pigeonhole formulas: unsatisfiable with and without the reencoding, and the reencoding makes
// the refutation far cheaper (the whole point of the technique on them).
TEST(Bva, PigeonholeStaysUnsatisfiableAndGetsEasier) {
    const int holes = 7;
    auto var = [&](int p, int h) { return p * holes + h + 1; };
    DFormula f;
    for (int p = 0; p <= holes; p++) {
        DClause c;
        for (int h = 0; h < holes; h++) c.push_back(var(p, h));
        f.push_back(c);
    }
    for (int h = 0; h < holes; h++) {
        std::vector<int> in_hole;
        for (int p = 0; p <= holes; p++) in_hole.push_back(var(p, h));
        for (const DClause& c : atMostOne(in_hole)) f.push_back(c);
    }
    uint64_t conflicts[2];
    for (int on = 0; on < 2; on++) {
        std::unique_ptr<SimpSolver> S = makeSolver((holes + 1) * holes, on == 1);
        read(*S, f);
        vec<Lit> none;
        EXPECT_EQ(S->solveLimited(none), lbool_False);
        EXPECT_EQ(S->bva_vars > 0, on == 1);
        conflicts[on] = S->conflicts;
    }
    EXPECT_LT(conflicts[1] * 2, conflicts[0]);
}

// Random small formulas built from products (at-most-ones, shared sides) and random clauses:
// with the reencoding the verdict is the brute-force verdict and every model satisfies the
// input, over its variables only.
TEST(Bva, RandomProductFormulasStayEquisatisfiable) {
    int reencoded = 0, sat = 0, unsat = 0;
    for (int seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int n = 8 + (int)(rng() % 5);
        auto randLit = [&]() { return (int)(rng() % n + 1) * (rng() % 2 ? 1 : -1); };
        DFormula f;
        // A product: a few literals times a few short sides.
        const int a = 2 + rng() % 3, b = 2 + rng() % 3;
        std::vector<int> side_lits;
        for (int i = 0; i < a; i++) side_lits.push_back(randLit());
        for (int j = 0; j < b; j++) {
            DClause rest;
            for (int k = 0, len = 1 + rng() % 2; k < len; k++) rest.push_back(randLit());
            for (int l : side_lits) {
                DClause c = rest;
                c.push_back(l);
                f.push_back(c);
            }
        }
        std::vector<int> amo;
        for (int i = 0; i < 4 + (int)(rng() % 3); i++) amo.push_back(randLit());
        for (const DClause& c : atMostOne(amo)) f.push_back(c);
        for (int i = 0, m = 2 * n + rng() % (2 * n); i < m; i++)
            f.push_back({randLit(), randLit(), randLit()});
        std::unique_ptr<SimpSolver> S = makeSolver(n);
        read(*S, f);
        vec<Lit> none;
        const lbool r = S->okay() ? S->solveLimited(none) : lbool_False;
        reencoded += S->bva_vars > 0;
        const bool expect = bruteForceSat(n, f);
        ASSERT_EQ(r, expect ? lbool_True : lbool_False);
        if (r == lbool_True) {
            sat++;
            EXPECT_EQ(S->model.size(), n);
            EXPECT_TRUE(satisfies(S->model, f));
        } else {
            unsat++;
        }
    }
    EXPECT_GT(reencoded, 100);
    EXPECT_GT(sat, 20);
    EXPECT_GT(unsat, 20);
}

// Library use (restorable) and -classic never add a variable.
TEST(Bva, OffInLibraryUseAndUnderClassic) {
    DFormula f;
    for (int a : {1, 2, 3})
        for (int b : {4, 5, 6}) f.push_back({a, b});
    for (int mode = 0; mode < 2; mode++) {
        SolverOptions o;
        o.bva = true;
        o.classic = mode == 1;
        SimpSolver S(o);
        S.verbosity = 0;
        S.restorable = mode == 0;
        for (int i = 0; i < 6; i++) S.newVar(true, true);
        read(S, f);
        ASSERT_TRUE(S.boundedVariableAddition());
        EXPECT_EQ(S.nVars(), 6);
        EXPECT_EQ(S.bva_first_var, -1);
        EXPECT_EQ(live(S).size(), 9u);
    }
}

}  // namespace
