// One object, many solves: what a solve leaves for the next (core/incremental.cc), the search's
// refusal to call an assignment with unassigned variables a model, and the check every model
// passes before it is an answer (simp/check_model.cc).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

// A solver object as the library makes it: quiet, restorable, no preprocessing unless asked.
struct Object {
    SimpSolver S;
    std::vector<std::vector<int>> clauses;
    explicit Object(int nvars, bool pre = false) {
        S.quiet = true;
        S.verbosity = 0;
        S.restorable = true;
        S.parsing = true;
        if (!pre) S.eliminate(true);
        for (int v = 0; v < nvars; v++) S.newVar();
    }
    void add(const std::vector<int>& c) {
        vec<Lit> ps;
        for (int d : c) ps.push(L(d));
        S.addClause_(ps);
        clauses.push_back(c);
    }
    lbool solve(const std::vector<int>& assumptions = {}, bool pre = false) {
        vec<Lit> as;
        for (int d : assumptions) as.push(L(d));
        S.parsing = false;
        const lbool r = S.solveLimited(as, pre, pre);
        S.parsing = true;
        return r;
    }
    // Every variable has a value and every clause added holds.
    bool modelIsTotalAndSatisfies() const {
        if (S.model.size() != S.nVars()) return false;
        for (int v = 0; v < S.nVars(); v++)
            if (S.model[v] == lbool_Undef) return false;
        for (const auto& c : clauses) {
            bool sat = false;
            for (int d : c) sat = sat || (S.model[std::abs(d) - 1] ^ (d < 0)) == lbool_True;
            if (!sat) return false;
        }
        return true;
    }
};

std::vector<std::vector<int>> random3Sat(int n, int m, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<std::vector<int>> f;
    while ((int)f.size() < m) {
        int a = (int)(g() % n) + 1, b = (int)(g() % n) + 1, c = (int)(g() % n) + 1;
        if (a == b || a == c || b == c) continue;
        std::vector<int> cl = {a, b, c};
        for (int& x : cl)
            if (g() & 1) x = -x;
        f.push_back(cl);
    }
    return f;
}

}  // namespace

// Late in a long run (past the 50,000 conflicts of the distance heap) a solve that finds its
// model in its first VSIDS episode ends with the VSIDS heap emptied by its decisions and the
// variables back in the CHB heap.  The next solve starts in VSIDS mode: it must find every
// variable there, not an empty heap whose "every variable is assigned" is a lie.
TEST(Incremental, LaterSolveDecidesEveryVariable) {
    Object o(120);
    for (const auto& c : random3Sat(120, 450, 7)) o.add(c);
    o.S.initial_ls = false;  // the search, not the local search, finds the models
    o.S.conflicts = 60000;   // as after a long run: the distance heap is behind us
    ASSERT_EQ(o.solve(), lbool_True);
    ASSERT_TRUE(o.modelIsTotalAndSatisfies());
    ASSERT_GT(o.S.conflicts, 60000u);
    // The state the first solve leaves, which is what this test is about.
    ASSERT_TRUE(o.S.order_heap_VSIDS.empty());
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(o.solve(), lbool_True);
        EXPECT_TRUE(o.S.internal_error.empty()) << o.S.internal_error;
        EXPECT_TRUE(o.modelIsTotalAndSatisfies());
    }
    EXPECT_EQ(o.S.solves, 4u);
}

// The search meets an empty decision heap while a variable is unassigned: an internal error,
// reported, and the solve ends without a verdict, not with a model.
TEST(Incremental, EmptyHeapWithUnassignedVariableIsAnInternalError) {
    Object o(3);
    o.add({1, 2});
    o.add({-1, 3});
    // No level-0 simplification is due (it would rebuild the heaps).
    o.S.simpDB_assigns = o.S.nAssigns();
    o.S.simpDB_props = 1;
    o.S.order_heap_CHB.clear();
    o.S.order_heap_VSIDS.clear();
    o.S.order_heap_distance.clear();
    o.S.VSIDS = true;
    int budget = 100;
    EXPECT_EQ(o.S.search(budget), lbool_Undef);
    EXPECT_NE(o.S.internal_error.find("decision heap is empty"), std::string::npos);
    EXPECT_TRUE(o.S.asynch_interrupt);
    EXPECT_EQ(o.S.decisionLevel(), 0);
}

// A clause the search never saw (here: stored, not watched) and the model falsifies: the solve
// ends without a verdict and says which clause.
TEST(Incremental, ModelThatFailsItsCheckIsNoAnswer) {
    Object o(2);
    o.add({1});
    o.add({2});
    vec<Lit> lost;
    lost.push(L(-1));
    lost.push(L(-2));
    o.S.clauses.push(o.S.ca.alloc(lost, false));
    EXPECT_EQ(o.solve(), lbool_Undef);
    EXPECT_EQ(o.S.internal_error, "the model falsifies the clause -1 -2");
    // A fault is reported once per solve and cleared by the next.
    o.S.clauses.pop();
    o.S.asynch_interrupt = false;
    EXPECT_EQ(o.solve(), lbool_True);
    EXPECT_TRUE(o.S.internal_error.empty());
}

// The check reads everything the object holds of the formula: a table of models, each
// falsifying one kind of thing it holds and nothing before it in the check's order.
TEST(Incremental, ModelCheckCoversEveryPartOfTheFormula) {
    // x1 is eliminated (its clauses (1 2) and (-1 3) go; the resolvent (2 3) stays); the others
    // are frozen.  (5) is a level-0 unit, 6 an assumption.
    Object o(6, /*pre=*/true);
    for (int v = 2; v <= 6; v++) o.S.setFrozen(v - 1, true);
    o.add({1, 2});
    o.add({-1, 3});
    o.add({-2, -3, 4});
    o.add({5});
    ASSERT_EQ(o.solve({6}, /*pre=*/true), lbool_True);
    ASSERT_TRUE(o.S.isEliminated(0));
    ASSERT_TRUE(o.S.modelHolds());
    ASSERT_TRUE(o.modelIsTotalAndSatisfies());

    // The saved clause of the model extension is one of x1's two; restoring keeps both.
    const int n = (int)o.S.elimclauses[o.S.elimclauses.size() - 1];
    ASSERT_EQ(n, 1);  // the default unit, last
    const Lit first = toLit(o.S.elimclauses[0]);
    ASSERT_EQ(var(first), 0);
    const std::vector<int> saved = sign(first) ? std::vector<int>{-1, 3} : std::vector<int>{1, 2};
    const std::vector<int> other = sign(first) ? std::vector<int>{1, 2} : std::vector<int>{-1, 3};

    vec<lbool> good;
    o.S.model.copyTo(good);
    struct Case {
        const char* what;
        std::vector<int> set;  // literals made true, in order
        const char* expected;
    };
    auto falsify = [](const std::vector<int>& c, int keep) {
        std::vector<int> lits;
        for (int d : c) lits.push_back(-d);
        lits.push_back(keep);  // the other of x2, x3 true: (2 3) and (-2 -3 4) still hold
        return lits;
    };
    const int keep_saved = std::abs(saved[1]) == 2 ? 3 : 2;
    const int keep_other = std::abs(other[1]) == 2 ? 3 : 2;
    const std::vector<Case> cases = {
        {"problem clause", {2, 3, -4}, "the model falsifies the clause -2 -3 4"},
        {"saved clause", falsify(saved, keep_saved), "kept for an eliminated variable"},
        {"restore clause", falsify(other, keep_other), "kept for restoring an eliminated variable"},
        {"unit", {-5}, "the model falsifies the unit 5"},
        {"assumption", {-6}, "the model falsifies the assumption 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        good.copyTo(o.S.model);
        for (int d : c.set) o.S.model[std::abs(d) - 1] = d > 0 ? lbool_True : lbool_False;
        o.S.internal_error.clear();
        EXPECT_FALSE(o.S.modelHolds());
        EXPECT_NE(o.S.internal_error.find(c.expected), std::string::npos) << o.S.internal_error;
    }
    good.copyTo(o.S.model);
    EXPECT_TRUE(o.S.modelHolds());
}

// The library refuses a variable index whose variables below it would not fit in memory, by
// the estimate of what one variable costs: the estimate must stay close to what variables
// really cost (measured by the allocator, which the sanitizers replace).
#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
TEST(Incremental, CostOfAVariableIsEstimated) {
    auto allocated = [] {
        const struct mallinfo2 m = mallinfo2();
        return (double)(m.uordblks + m.hblkhd);
    };
    const int n = 200000;
    SimpSolver S;
    S.newVar();
    const double before = allocated();
    for (int v = 1; v < n; v++) S.newVar();
    const double per_var = (allocated() - before) / (n - 1);
    const double estimate = (double)SimpSolver::bytesPerVariable();
    // Arrays hold up to half as much again as they use; a solve adds the local search's four
    // assignments, which the estimate counts and newVar does not make.
    EXPECT_GE(estimate * 1.5, per_var) << "measured " << per_var << " bytes a variable";
    EXPECT_LE(estimate * 0.66, per_var) << "measured " << per_var << " bytes a variable";
}
#endif
