// The local search engine: construction, the incremental state checked from
// scratch after every flip, results of whole runs, and the edge cases of the
// interface the CDCL engine relies on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Dimacs.h"
#include "tests/unit/zerva_probe.h"
#include "utils/InputStream.h"
#include "utils/zerva.h"

using ZERVA::lit;
using ZERVA::ls_solver;
using ZERVA::P;

namespace {

using Formula = std::vector<std::vector<int>>;  // DIMACS literals

// Random clauses with lengths in [kmin, kmax] over distinct variables 1..n.
Formula random_formula(std::mt19937& rng, int n, int m, int kmin, int kmax) {
    Formula f;
    for (int c = 0; c < m; c++) {
        const int k = kmin + (int)(rng() % (uint32_t)(kmax - kmin + 1));
        std::vector<int> cl;
        while ((int)cl.size() < k) {
            const int v = 1 + (int)(rng() % (uint32_t)n);
            bool dup = false;
            for (int l : cl) dup |= (l == v || l == -v);
            if (!dup) cl.push_back(rng() % 2 ? v : -v);
        }
        f.push_back(cl);
    }
    return f;
}

std::vector<char> random_assignment(std::mt19937& rng, int n) {
    std::vector<char> a(n);
    for (char& x : a) x = (char)(rng() % 2);
    return a;
}

// Builds the instance through the interface the CDCL engine uses; lists = 0
// or 1 stores no neighbour list or every one (-1: the engine's choice), and
// split = false keeps every occurrence list in clause order.
void fill(ls_solver& s, int n, const Formula& f, const ZERVA::ls_limits& limits = {},
          int lists = -1, bool split = true) {
    size_t literals = 0;
    for (const auto& cl : f) literals += cl.size();
    ASSERT_TRUE(s.begin(n, (int)f.size(), literals, limits));
    P(s)._neighbor_lists = lists;
    P(s)._split_occurrences = split;
    for (const auto& cl : f) s.add_clause(cl.data(), (int)cl.size());
    ASSERT_TRUE(s.finish());
}

// Falsified clauses under an assignment indexed from `base` (1 for the
// engine's arrays, 0 for a CDCL-style vector).
int falsified(const Formula& f, const std::vector<char>& a, int base) {
    int count = 0;
    for (const auto& cl : f) {
        bool sat = false;
        for (int l : cl) sat |= a[(l > 0 ? l : -l) - 1 + base] == (l > 0);
        count += !sat;
    }
    return count;
}

long long total_weight(ls_solver& s) {
    long long w = 0;
    for (int c = 0; c < P(s)._num_clauses; c++) w += P(s)._clauses[c].weight;
    return w;
}

struct StepStats {
    int flips = 0;
    int no_candidate = 0;  // steps that found _ccd_vars empty
    int aspiration = 0;    // ... and took the aspiration move
    int smoothings = 0;
    int tracked = 0;  // flips from a candidate list long enough to note its drops
};

// The loop of local_search driven one flip at a time from outside, with the
// whole state checked from scratch after initialisation and after every flip.
// Returns false on the first broken invariant.
bool stepped_run(ls_solver& s, const std::vector<char>* init, long long max_steps,
                 StepStats& st, std::vector<int>* flips = nullptr) {
    P(s)._random_gen.seed(P(s)._random_seed);
    P(s)._best_found_cost = P(s)._num_clauses;
    P(s).conflict_ct.assign((size_t)P(s)._num_vars + 10, 0);
    P(s).initialize(init);
    std::string why;
    if (!s.check_invariants(&why)) {
        ADD_FAILURE() << "after initialize: " << why;
        return false;
    }
    for (P(s)._step = 0; P(s)._step < max_steps && !P(s)._unsat_clauses.empty(); P(s)._step++) {
        const bool empty = P(s)._ccd_vars.empty();
        const long long weight = empty ? total_weight(s) : 0;
        const int avg = P(s)._avg_clause_weight;
        st.tracked += P(s)._ccd_vars.size() > ZERVA::ls_probe::scan_candidates_up_to();
        const int v = P(s).pick_var();
        if (empty) {
            st.no_candidate++;
            st.aspiration += total_weight(s) == weight;
        }
        st.smoothings += P(s)._avg_clause_weight < avg;
        P(s).flip(v);
        st.flips++;
        if (flips) flips->push_back(v);
        if (!s.check_invariants(&why)) {
            ADD_FAILURE() << "after flip " << P(s)._step << " of variable " << v << ": " << why;
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Incremental state against a from-scratch recomputation.

TEST(Zerva, IncrementalStateMatchesRecomputationAfterEveryFlip) {
    struct Shape {
        const char* name;
        int n, m, kmin, kmax;
        bool given_start;
        int swt_threshold;
        int steps;
        bool expect_smoothing;
    };
    const Shape shapes[] = {
        {"3-SAT at the threshold, random start", 30, 128, 3, 3, false, 50, 800, false},
        {"3-SAT at the threshold, given start", 30, 128, 3, 3, true, 50, 800, false},
        {"mixed lengths with units", 20, 60, 1, 6, false, 50, 600, false},
        {"overconstrained, early smoothing", 12, 80, 2, 4, true, 3, 1200, true},
        {"sparse with unused variables", 40, 20, 2, 3, false, 2, 300, false},
        {"long candidate lists, drops noted by the flip", 300, 1270, 3, 3, false, 50, 200, false},
    };
    const int kFormulas = 60;
    StepStats all;
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        std::mt19937 rng(1234);
        StepStats st;
        for (int i = 0; i < kFormulas; i++) {
            const Formula f = random_formula(rng, sh.n, sh.m, sh.kmin, sh.kmax);
            const std::vector<char> start = random_assignment(rng, sh.n);
            ls_solver s;
            fill(s, sh.n, f);
            ASSERT_TRUE(P(s)._distinct_vars);
            P(s)._swt_threshold = sh.swt_threshold;
            P(s)._random_seed = i;
            ASSERT_TRUE(stepped_run(s, sh.given_start ? &start : nullptr, sh.steps, st))
                << "formula " << i;
        }
        if (sh.expect_smoothing) {
            EXPECT_GT(st.smoothings, 0);
        }
        all.no_candidate += st.no_candidate;
        all.aspiration += st.aspiration;
        all.smoothings += st.smoothings;
        all.tracked += st.tracked;
        all.flips += st.flips;
    }
    // The three kinds of move were all exercised.
    EXPECT_GT(all.no_candidate, all.aspiration);
    EXPECT_GT(all.aspiration, 0);
    EXPECT_GT(all.smoothings, 0);
    // Both ways of removing candidates: a scan of a short list and the drops
    // the flip notes on a long one.
    EXPECT_GT(all.tracked, 0);
    EXPECT_GT(all.flips, all.tracked);
}

// The outside-driven loop above is the real one: same flips, same end state.
TEST(Zerva, SteppedLoopMakesTheFlipsOfLocalSearch) {
    std::mt19937 rng(77);
    for (int i = 0; i < 20; i++) {
        const int n = 40;
        const Formula f = random_formula(rng, n, 4 * n + (i % 3) * n / 2, 3, 3);
        const std::vector<char> start = random_assignment(rng, n);
        const std::vector<char>* init = i % 2 ? &start : nullptr;
        const long long budget = 2000;

        ls_solver a, b;
        fill(a, n, f);
        fill(b, n, f);
        P(a)._random_seed = P(b)._random_seed = 100 + i;
        P(b)._max_steps = budget;
        StepStats st;
        ASSERT_TRUE(stepped_run(a, init, budget, st));
        const bool sat = b.run(init);

        EXPECT_EQ(sat, P(a)._unsat_clauses.empty());
        EXPECT_EQ(st.flips, sat ? P(b)._step + 1 : P(b)._step);
        EXPECT_EQ(P(a)._solution, P(b)._solution);
        EXPECT_EQ(P(a)._mems, P(b)._mems);
        std::string why;
        EXPECT_TRUE(b.check_invariants(&why)) << why;
        // The best assignment really has the cost reported for it.
        if (P(b)._best_found_cost < P(b)._num_clauses) {
            EXPECT_EQ(falsified(f, P(b)._best_solution, 1), P(b)._best_found_cost);
        }
    }
}

// A clause falling to one true literal names it through the XOR of its true
// variables when no clause repeats a variable, and by reading the clause
// otherwise; with distinct variables the flip visits the occurrences split by
// sense, in two loops, and otherwise in clause order.  All three ways (split
// with the XOR, clause order with the XOR, clause order reading the clause)
// give the same run.
TEST(Zerva, TrueVariableByXorOrByReadingTheClauseGiveTheSameRun) {
    std::mt19937 rng(31);
    for (int i = 0; i < 6; i++) {
        const int n = 80;
        const Formula f = random_formula(rng, n, 4 * n + 30 * i, 2, 5);
        ls_solver a, b, c;
        fill(a, n, f);
        fill(b, n, f, {}, -1, false);
        fill(c, n, f, {}, -1, false);
        ASSERT_TRUE(P(a)._distinct_vars);
        ASSERT_FALSE(P(a)._occ_split.empty());
        ASSERT_TRUE(P(b)._occ_split.empty());
        P(b).treat_as_repeating();
        for (ls_solver* s : {&a, &b, &c}) {
            P(*s)._random_seed = 50 + i;
            P(*s)._max_steps = 20000;
            P(*s)._opt_confl_trans_zerva = 1000;
        }
        const bool solved = a.run(nullptr);
        for (ls_solver* s : {&b, &c}) {
            EXPECT_EQ(solved, s->run(nullptr));
            EXPECT_EQ(P(a)._step, P(*s)._step);
            EXPECT_EQ(P(a)._mems, P(*s)._mems);
            EXPECT_EQ(P(a)._solution, P(*s)._solution);
            EXPECT_EQ(P(a)._best_solution, P(*s)._best_solution);
            EXPECT_EQ(P(a).conflict_ct, P(*s).conflict_ct);
            EXPECT_EQ(P(a)._unsat_clauses.to_vector(), P(*s)._unsat_clauses.to_vector());
            EXPECT_EQ(P(a)._unsat_vars.to_vector(), P(*s)._unsat_vars.to_vector());
            EXPECT_EQ(P(a)._ccd_vars.to_vector(), P(*s)._ccd_vars.to_vector());
            std::string why;
            EXPECT_TRUE(s->check_invariants(&why)) << why;
        }
        std::string why;
        EXPECT_TRUE(a.check_invariants(&why)) << why;
    }
    // A variable in both signs is noticed, in the first or in a later clause;
    // a literal given twice is kept once and leaves the variables distinct.
    struct Case {
        Formula f;
        bool distinct;
    };
    for (const Case& k : {Case{{{1, 2, -1}, {2, 3}}, false}, Case{{{1, 2}, {-3, 2, 3}}, false},
                          Case{{{1, 2, 1}, {2, 3, 3}}, true}}) {
        ls_solver s;
        fill(s, 3, k.f);
        EXPECT_EQ(P(s)._distinct_vars, k.distinct);
    }
}

// Repeated literals are dropped the same way on both sides of the length at
// which add_clause stops comparing within the clause and uses its per-literal
// stamps: the first occurrence stays, in place, and a variable in both signs
// stays twice.  Clauses of each kind alternate, so that a stamp left by a long
// clause cannot hide a literal of a later short one.
TEST(Zerva, RepeatedLiteralsKeptOnceInShortAndLongClauses) {
    struct Case {
        Formula given, kept;
    };
    const Case cases[] = {
        {{{1, 1}}, {{1}}},
        {{{1, -1, 1, -1}}, {{1, -1}}},
        {{{3, 2, 3, 1, 2, 3, 4, 1}}, {{3, 2, 1, 4}}},                          // 8: short
        {{{3, 2, 3, 1, 2, 3, 4, 1, 5}}, {{3, 2, 1, 4, 5}}},                    // 9: long
        {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, -9, 9}, {1, 9}, {-1, 2, 3, 4, 5, 6, 7, 8, 9, -1}, {-1, 2, 2}},
         {{1, 2, 3, 4, 5, 6, 7, 8, 9, -9}, {1, 9}, {-1, 2, 3, 4, 5, 6, 7, 8, 9}, {-1, 2}}},
    };
    for (const Case& k : cases) {
        ls_solver s;
        fill(s, 9, k.given);
        ASSERT_EQ(P(s)._num_clauses, (int)k.kept.size());
        for (int c = 0; c < (int)k.kept.size(); c++) {
            std::vector<int> lits;
            for (const lit& l : P(s).clause_literals(c)) lits.push_back(l.sense ? l.var_num : -l.var_num);
            EXPECT_EQ(lits, k.kept[c]) << "clause " << c << " of a case of " << k.given.size();
        }
    }
}

// ---------------------------------------------------------------------------
// Whole runs.

TEST(Zerva, SolvesRandom3SatWellBelowTheThreshold) {
    const int sizes[] = {100, 200, 300};
    for (int n : sizes) {
        for (int seed = 1; seed <= 3; seed++) {
            std::mt19937 rng(n * 10 + seed);
            const Formula f = random_formula(rng, n, 3 * n, 3, 3);
            ls_solver s;
            fill(s, n, f);
            P(s)._random_seed = seed;
            P(s)._opt_confl_trans_zerva = 100;
            ASSERT_TRUE(s.run(nullptr)) << "n " << n << " seed " << seed;
            EXPECT_EQ(P(s)._best_found_cost, 0);
            EXPECT_EQ(falsified(f, P(s)._best_solution, 1), 0) << "n " << n << " seed " << seed;
            EXPECT_GT(P(s)._init_unsat_nums, 0);
        }
    }
}

TEST(Zerva, UnsatisfiableRunKeepsItsBestAndHandsBackConflictRates) {
    // All eight clauses over x1..x3: every assignment falsifies exactly one;
    // x4 is only in a satisfiable side clause.
    Formula f;
    for (int m = 0; m < 8; m++)
        f.push_back({m & 1 ? 1 : -1, m & 2 ? 2 : -2, m & 4 ? 3 : -3});
    f.push_back({4, 1});
    ls_solver s;
    fill(s, 4, f);
    P(s)._max_steps = 5000;
    P(s)._opt_confl_trans_zerva = 1000;
    EXPECT_FALSE(s.run(nullptr));
    EXPECT_EQ(P(s)._step, 5000);
    EXPECT_EQ(P(s)._best_found_cost, 1);
    EXPECT_EQ(falsified(f, P(s)._best_solution, 1), 1);
    // x1..x3 are in a falsified clause after every step; rates are per 1000 steps.
    ASSERT_GE(P(s).in_conflicts.size(), 3u);
    EXPECT_EQ(std::vector<int>(P(s).in_conflicts.begin(), P(s).in_conflicts.begin() + 3),
              (std::vector<int>{0, 1, 2}));
    for (int v = 0; v < 3; v++) EXPECT_EQ(P(s).conflict_ct[v], 1000);
    for (size_t k = 1; k < P(s).in_conflicts.size(); k++)
        EXPECT_LT(P(s).in_conflicts[k - 1], P(s).in_conflicts[k]);
}

// The stagnation cutoff stops a run max(stall_steps, 4 B) steps after it reached its best at
// step B, and changes nothing before: the run it stops has made the flips of a run of that
// length without the cutoff.
TEST(Zerva, StagnationCutoffStopsARunThatNoLongerImproves) {
    std::mt19937 rng(21);
    const int n = 40;
    const Formula f = random_formula(rng, n, 400, 3, 3);  // ratio 10: unsatisfiable
    for (long long stall : {1LL, 50LL, 700LL}) {
        SCOPED_TRACE(stall);
        ZERVA::ls_limits limits;
        limits.stall_steps = stall;
        ls_solver cut;
        fill(cut, n, f, limits);
        P(cut)._max_steps = 200000;
        EXPECT_FALSE(cut.run(nullptr));
        const long long stopped = P(cut)._step;
        ASSERT_LT(stopped, 200000);
        ASSERT_GE(stopped, stall);
        // The same run without the cutoff, up to the same step.
        ls_solver ref;
        fill(ref, n, f);
        P(ref)._max_steps = stopped;
        EXPECT_FALSE(ref.run(nullptr));
        EXPECT_EQ(P(ref)._step, stopped);
        EXPECT_EQ(P(ref)._solution, P(cut)._solution);
        EXPECT_EQ(P(ref)._best_solution, P(cut)._best_solution);
        EXPECT_EQ(P(ref)._mems, P(cut)._mems);
        // B: the fewest steps after which a run without the cutoff has the final best.
        long long best_at = 0;
        for (long long k = 1; k <= stopped && best_at == 0; k++) {
            ls_solver probe;
            fill(probe, n, f);
            P(probe)._max_steps = k;
            probe.run(nullptr);
            if (P(probe)._best_found_cost == P(cut)._best_found_cost) best_at = k;
        }
        ASSERT_GT(best_at, 0);
        EXPECT_EQ(stopped, best_at + std::max(stall, 4 * best_at));
    }
    // Without a cutoff the run goes on to its budget.
    ls_solver full;
    fill(full, n, f);
    P(full)._max_steps = 30000;
    EXPECT_FALSE(full.run(nullptr));
    EXPECT_EQ(P(full)._step, 30000);
}

TEST(Zerva, SameSeedAndStartMakeTheSameFlips) {
    std::mt19937 rng(5);
    const int n = 60;
    const Formula f = random_formula(rng, n, 300, 3, 3);  // ratio 5: unsatisfiable
    const std::vector<char> start = random_assignment(rng, n);
    for (const std::vector<char>* init : {(const std::vector<char>*)nullptr, &start}) {
        ls_solver a, b, c;
        fill(a, n, f);
        fill(b, n, f);
        fill(c, n, f);
        for (ls_solver* s : {&a, &b, &c}) {
            P(*s)._max_steps = 20000;
            P(*s)._opt_confl_trans_zerva = 1;
        }
        P(a)._random_seed = P(b)._random_seed = 8;
        P(c)._random_seed = 9;
        a.run(init);
        b.run(init);
        c.run(init);
        EXPECT_EQ(P(a)._step, P(b)._step);
        EXPECT_EQ(P(a)._mems, P(b)._mems);
        EXPECT_EQ(P(a)._solution, P(b)._solution);
        EXPECT_EQ(P(a)._best_solution, P(b)._best_solution);
        EXPECT_EQ(P(a).conflict_ct, P(b).conflict_ct);
        EXPECT_EQ(P(a).in_conflicts, P(b).in_conflicts);
        // The seed is really used.
        EXPECT_NE(P(a)._mems, P(c)._mems);
    }
}

TEST(Zerva, StopsOnEachBudgetAndOnInterrupt) {
    std::mt19937 rng(11);
    const int n = 50;
    const Formula f = random_formula(rng, n, 300, 3, 3);  // unsatisfiable
    struct Case {
        long long max_steps, max_mems;
        bool interrupt;
    };
    const Case cases[] = {{37, 100000000, false}, {900000000, 5000, false}, {900000000, 100000000, true}};
    for (const Case& k : cases) {
        ls_solver s;
        fill(s, n, f);
        P(s)._max_steps = k.max_steps;
        P(s)._max_mems = k.max_mems;
        volatile bool flag = k.interrupt;
        P(s)._interrupt = &flag;
        EXPECT_FALSE(s.run(nullptr));
        if (k.interrupt) {
            EXPECT_EQ(P(s)._step, 0);  // polled before the first flip
            EXPECT_EQ(P(s)._mems, 0);
        } else if (k.max_steps < 100) {
            EXPECT_EQ(P(s)._step, k.max_steps);
        } else {
            EXPECT_GT(P(s)._mems, k.max_mems);
            EXPECT_LT(P(s)._mems, k.max_mems + 1000);
        }
    }
}

TEST(Zerva, InterruptDuringARunStopsAtAPollingPoint) {
    std::mt19937 rng(12);
    const int n = 2000;
    const Formula f = random_formula(rng, n, 12000, 3, 3);  // ratio 6: unsatisfiable
    ls_solver s;
    fill(s, n, f);
    P(s)._max_mems = 1LL << 62;
    P(s)._opt_confl_trans_zerva = 1;
    static volatile bool flag;  // written by another thread, as a signal handler would
    flag = false;
    P(s)._interrupt = &flag;
    std::thread setter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flag = true;
    });
    const bool sat = s.run(nullptr);
    setter.join();
    EXPECT_FALSE(sat);
    EXPECT_GT(P(s)._step, 0);
    EXPECT_LT(P(s)._step, P(s)._max_steps);
    EXPECT_EQ(P(s)._step % 4096, 0);
    EXPECT_GT(P(s)._best_found_cost, 0);
    EXPECT_LT(P(s)._best_found_cost, P(s)._init_unsat_nums);  // the best assignment is kept
}

// ---------------------------------------------------------------------------
// Edge cases of the interface.

TEST(Zerva, SatisfyingStartReturnsAtOnce) {
    const Formula f = {{1, -2}, {2, 3}, {-1, -3}};
    const std::vector<char> start = {1, 1, 0};
    ls_solver s;
    fill(s, 3, f);
    EXPECT_TRUE(s.run(&start));
    EXPECT_EQ(P(s)._step, 0);
    EXPECT_EQ(P(s)._best_found_cost, 0);
    EXPECT_EQ(P(s)._init_unsat_nums, 0);
    EXPECT_EQ(P(s)._mems, 0);
    EXPECT_EQ(std::vector<char>(P(s)._best_solution.begin() + 1, P(s)._best_solution.begin() + 4), start);
    EXPECT_TRUE(P(s).in_conflicts.empty());
}

TEST(Zerva, ZeroStepBudgetFlipsNothing) {
    const Formula f = {{1, -2}, {2, 3}, {-1, -3}, {1, 2, 3}};
    const std::vector<char> start = {0, 1, 0};  // falsifies the first clause only
    ls_solver s;
    fill(s, 3, f);
    P(s)._max_steps = 0;
    EXPECT_FALSE(s.run(&start));
    EXPECT_EQ(P(s)._step, 0);
    EXPECT_EQ(P(s)._init_unsat_nums, 1);
    EXPECT_EQ(P(s)._best_found_cost, 4);  // nothing recorded: still the clause count
    EXPECT_EQ(std::vector<char>(P(s)._solution.begin() + 1, P(s)._solution.begin() + 4), start);
    EXPECT_EQ(std::vector<char>(P(s)._best_solution.begin() + 1, P(s)._best_solution.begin() + 4),
              start);
    EXPECT_TRUE(P(s).in_conflicts.empty());
}

TEST(Zerva, NeighboursInOrderOfFirstEncounter) {
    // {(x1 v -x2), (x2 v x3)} plus x4 that occurs nowhere.
    const Formula f = {{1, -2}, {2, 3}};
    ls_solver s;
    fill(s, 4, f);
    EXPECT_EQ(P(s).neighbors(1), (std::vector<int>{2}));
    EXPECT_EQ(P(s).neighbors(2), (std::vector<int>{1, 3}));
    EXPECT_EQ(P(s).neighbors(3), (std::vector<int>{2}));
    EXPECT_TRUE(P(s).neighbors(4).empty());
    // Occurrences: the positive ones first.
    ASSERT_EQ(P(s).occurrences(2).size(), 2u);
    EXPECT_EQ(P(s).occurrences(2)[0].clause_num, 1);
    EXPECT_EQ(P(s).occurrences(2)[0].sense, 1u);
    EXPECT_EQ(P(s).occurrences(2)[1].clause_num, 0);
    EXPECT_EQ(P(s).occurrences(2)[1].sense, 0u);
    EXPECT_TRUE(P(s).occurrences(4).empty());

    // The unused variable keeps its start value and never scores.
    const std::vector<char> start = {0, 1, 0, 1};
    EXPECT_TRUE(s.run(&start));
    EXPECT_EQ(P(s)._best_solution[4], 1);
    EXPECT_EQ(P(s)._vars[4].score, 0);
}

// Both ways of building the neighbour lists give the lists of the definition:
// per variable the variables of its clauses, in clause order, each once.
// Occurrence lists: with distinct variables the positive occurrences of each
// variable in clause order, then its negative ones in clause order, the split
// recorded; with a variable twice in some clause, or with splitting off, all
// of them in clause order.  The neighbour lists do not depend on it.
TEST(Zerva, OccurrencesSplitBySenseOnlyWithDistinctVariables) {
    struct Case {
        Formula f;
        bool split;
        // per variable 1..3: (clause, sense) in list order, and the split point
        std::vector<std::vector<std::pair<int, unsigned>>> occ;
        std::vector<size_t> positives;
    };
    const Case cases[] = {
        {{{-1, 2}, {1, -2, 3}, {-1, -3}, {1, 3}},
         true,
         {{{1, 1}, {3, 1}, {0, 0}, {2, 0}}, {{0, 1}, {1, 0}}, {{1, 1}, {3, 1}, {2, 0}}},
         {2, 1, 2}},
        {{{-1, 2}, {1, -2, 3}, {-1, -3}, {1, 3}},
         false,
         {{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {{0, 1}, {1, 0}}, {{1, 1}, {2, 0}, {3, 1}}},
         {}},
        {{{-1, -2}, {-1, 3}, {-3, -2}}, true, {{{0, 0}, {1, 0}}, {{0, 0}, {2, 0}}, {{1, 1}, {2, 0}}}, {0, 0, 1}},
        {{{2, 1}, {3, 2}, {1, 3}}, true, {{{0, 1}, {2, 1}}, {{0, 1}, {1, 1}}, {{1, 1}, {2, 1}}}, {2, 2, 2}},
        // x1 in both signs in clause 1: nothing is split
        {{{-1, 2}, {1, -1, 3}, {-2, 1}},
         true,
         {{{0, 0}, {1, 1}, {1, 0}, {2, 1}}, {{0, 1}, {2, 0}}, {{1, 1}}},
         {}},
    };
    for (const Case& k : cases) {
        ls_solver s, whole;
        fill(s, 3, k.f, {}, -1, k.split);
        fill(whole, 3, k.f, {}, -1, false);
        ASSERT_EQ(P(s)._occ_split.empty(), k.positives.empty());
        for (int v = 1; v <= 3; v++) {
            std::vector<std::pair<int, unsigned>> got;
            for (const auto& o : P(s).occurrences(v)) got.emplace_back((int)o.clause_num, (unsigned)o.sense);
            EXPECT_EQ(got, k.occ[(size_t)v - 1]) << "variable " << v;
            if (!k.positives.empty()) {
                EXPECT_EQ((size_t)P(s)._occ_split[(size_t)v] -
                              (size_t)(P(s).occurrences(v).begin() - P(s)._occurrences.data()),
                          k.positives[(size_t)v - 1])
                    << "variable " << v;
            }
            EXPECT_EQ(P(s).neighbors(v), P(whole).neighbors(v)) << v;
        }
        // Every run of the split instance checks out from scratch after each flip.
        StepStats st;
        const std::vector<char> start = {0, 0, 0};
        EXPECT_TRUE(stepped_run(s, &start, 50, st));
    }
}

// Stored or read off the clauses, the neighbours are those of the definition:
// per variable the variables of its clauses, in clause order, each once.
TEST(Zerva, NeighboursStoredOrReadOffTheClausesInOrderOfFirstEncounter) {
    std::mt19937 rng(41);
    for (int i = 0; i < 12; i++) {
        const int n = 30 + 7 * i;
        Formula f = random_formula(rng, n, 3 * n, 1, 2 + i % 6);
        if (i % 4 == 3) f.push_back({2, -5, 2});  // a repeated variable
        std::vector<std::vector<int>> want(n + 1);
        for (int v = 1; v <= n; v++) {
            std::vector<char> seen(n + 1, 0);
            for (const auto& cl : f) {
                bool has = false;
                for (int l : cl) has |= std::abs(l) == v;
                if (!has) continue;
                for (int l : cl) {
                    const int u = std::abs(l);
                    if (u != v && !seen[u]) seen[u] = 1, want[v].push_back(u);
                }
            }
        }
        for (int lists : {-1, 0, 1}) {  // the engine's choice, none, all
            ls_solver s;
            fill(s, n, f, {}, lists);
            for (int v = 1; v <= n; v++) {
                ASSERT_EQ(P(s).neighbors(v), want[v]) << "formula " << i << " lists " << lists
                                                      << " variable " << v;
                if (lists >= 0) {
                    EXPECT_EQ(P(s)._vars[v].neighbors_listed, lists == 1 && !want[v].empty());
                }
            }
            for (int v = n + 1; v < (int)P(s)._vars.size(); v++) EXPECT_TRUE(P(s).neighbors(v).empty());
        }
    }
}

// After a flip the candidates come from the neighbours, stored or read off
// the clauses with repeats: every run makes the same flips and ends in the
// same state either way, with the occurrence lists split or whole, with the
// only true literal of a clause found by the XOR or by reading the clause,
// and with long candidate lists.
TEST(Zerva, NeighbourVisitMakesTheFlipsOfStoredLists) {
    struct Shape {
        int n, m, kmin, kmax;
        bool read_clause, split;
    };
    const Shape shapes[] = {{60, 250, 3, 3, false, true},  {40, 120, 1, 6, false, true},
                            {40, 120, 2, 5, true, false},  {50, 200, 2, 4, false, false},
                            {300, 1270, 3, 3, false, true}, {25, 150, 4, 9, false, true}};
    std::mt19937 rng(97);
    int compared = 0;
    for (const Shape& sh : shapes) {
        for (int i = 0; i < 4; i++) {
            const Formula f = random_formula(rng, sh.n, sh.m, sh.kmin, sh.kmax);
            const std::vector<char> start = random_assignment(rng, sh.n);
            ls_solver stored, visited, chosen;
            fill(stored, sh.n, f, {}, 1, sh.split);
            fill(visited, sh.n, f, {}, 0, sh.split);
            fill(chosen, sh.n, f, {}, -1, sh.split);
            std::vector<int> flips[3];
            StepStats st[3];
            ls_solver* all[3] = {&stored, &visited, &chosen};
            for (int k = 0; k < 3; k++) {
                if (sh.read_clause) P(*all[k]).treat_as_repeating();
                P(*all[k])._random_seed = 7 + i;
                P(*all[k])._swt_threshold = 5;  // smoothing too
                ASSERT_TRUE(stepped_run(*all[k], i % 2 ? &start : nullptr, 700, st[k], &flips[k]));
            }
            for (int k = 1; k < 3; k++) {
                EXPECT_EQ(flips[k], flips[0]);
                EXPECT_EQ(P(*all[k])._mems, P(stored)._mems);
                EXPECT_EQ(P(*all[k])._ccd_vars.to_vector(), P(stored)._ccd_vars.to_vector());
                EXPECT_EQ(P(*all[k])._unsat_vars.to_vector(), P(stored)._unsat_vars.to_vector());
                EXPECT_EQ(P(*all[k])._solution, P(stored)._solution);
            }
            compared += (int)flips[0].size();
        }
    }
    EXPECT_GT(compared, 8000);
}

// A large formula of short clauses, whose visit of a variable's clauses is
// hardly longer than its list, stores lists only up to the budget; a formula
// whose clauses repeat their variables stores them all.  Either way the runs
// make the flips of stored lists.
TEST(Zerva, NeighbourListsOfLargeFormulasKeptWithinTheirBudget) {
    std::mt19937 rng(5);
    const int n = 50000;
    const Formula f = random_formula(rng, n, 213000, 3, 3);
    ls_solver chosen, stored;
    fill(chosen, n, f);
    fill(stored, n, f, {}, 1);
    EXPECT_GT(P(stored)._neighbors.size(), P(stored).small_list_budget() + 100000);
    EXPECT_LE(P(chosen)._neighbors.size(), P(chosen).small_list_budget());
    EXPECT_GT(P(chosen)._neighbors.size(), P(chosen).small_list_budget() - 100);
    int listed = 0;
    for (int v = 1; v <= n; v++) listed += P(chosen)._vars[v].neighbors_listed;
    EXPECT_GT(listed, n / 2);
    EXPECT_LT(listed, n - 5000);
    for (int v = 1; v <= n; v += 997) ASSERT_EQ(P(chosen).neighbors(v), P(stored).neighbors(v)) << v;
    for (ls_solver* s : {&chosen, &stored}) {
        P(*s)._max_steps = 5000;
        P(*s)._opt_confl_trans_zerva = 100;
        s->run(nullptr);
    }
    EXPECT_EQ(P(chosen)._step, P(stored)._step);
    EXPECT_EQ(P(chosen)._mems, P(stored)._mems);
    EXPECT_EQ(P(chosen)._solution, P(stored)._solution);
    EXPECT_EQ(P(chosen).conflict_ct, P(stored).conflict_ct);

    // Eight clauses over the same three variables, for every triple of a chain:
    // each variable meets its few neighbours again and again.
    Formula dense;
    for (int v = 1; v + 2 <= 300; v++)
        for (int m = 0; m < 8; m++)
            dense.push_back({m & 1 ? v : -v, m & 2 ? v + 1 : -(v + 1), m & 4 ? v + 2 : -(v + 2)});
    ls_solver d;
    fill(d, 300, dense);
    for (int v = 1; v <= 300; v++) EXPECT_TRUE(P(d)._vars[v].neighbors_listed) << v;
}

TEST(Zerva, InitialStateOfAClauseList) {
    // x1 = 1, x2 = 1, x3 = 0.
    const Formula f = {{1, 2, -3}, {-1, -2, 3}, {-1, 3}, {3}, {2}};
    const std::vector<char> start = {1, 1, 0};
    ls_solver s;
    fill(s, 3, f);
    P(s)._random_gen.seed(1);
    P(s).initialize(&start);
    std::string why;
    ASSERT_TRUE(s.check_invariants(&why)) << why;
    // With distinct variables the only true variable of a clause is the XOR of
    // its true variables, and no sat_var is kept.
    EXPECT_TRUE(P(s)._sat_var.empty());
    EXPECT_EQ(P(s)._clauses[0].true_xor, 1 ^ 2 ^ 3);
    EXPECT_EQ(P(s).only_true_var(4), 2);
    // Where a clause repeats a variable, sat_var is the last true literal, or
    // -1; (x1 v x2 v -x1) repeats x1.
    {
        ls_solver r;
        fill(r, 3, {{1, 2, -3}, {-1, -2, 3}, {-1, 3}, {3}, {2}, {1, 2, -1}});
        ASSERT_FALSE(P(r)._distinct_vars);
        P(r).initialize(&start);
        ASSERT_TRUE(r.check_invariants(&why)) << why;
        const int sat_var[] = {3, -1, -1, -1, 2, 2};
        for (int c = 0; c < 6; c++) EXPECT_EQ(P(r)._sat_var[c], sat_var[c]) << "clause " << c;
        EXPECT_EQ(P(r).only_true_var(4), 2);
    }
    EXPECT_EQ(P(s)._unsat_clauses.size(), 3u);
    for (int v = 1; v <= 3; v++) EXPECT_TRUE(P(s)._vars[v].cc_value);
    EXPECT_EQ(P(s)._vars[1].unsat_appear, 2);
    EXPECT_EQ(P(s)._vars[3].unsat_appear, 3);
    EXPECT_EQ(P(s)._vars[1].score, 2);  // makes (-1 -2 3) and (-1 3)
    EXPECT_EQ(P(s)._vars[2].score, 0);  // makes (-1 -2 3), breaks (2)
    EXPECT_EQ(P(s)._vars[3].score, 3);  // makes three; (1 2 -3) has other true literals
    EXPECT_EQ(P(s)._ccd_vars.to_vector(), (std::vector<int>{1, 3}));
}

TEST(Zerva, PickVarPrefersScoreThenAgeThenListOrder) {
    struct Case {
        const char* name;
        std::vector<int> ccd;
        long long score[4];
        long long last_flip[4];
        int avg;
        bool aspiration;
        int want;
        bool weights_rise;
    };
    const Case cases[] = {
        {"greedy, tie on score", {2, 3, 4}, {0, 5, 7, 7}, {0, 3, 9, 4}, 1, true, 4, false},
        {"greedy, complete tie", {3, 2}, {0, 5, 5, 0}, {0, 2, 2, 0}, 1, true, 3, false},
        {"aspiration", {}, {1, 6, 2, 6}, {0, 5, 0, 1}, 5, true, 4, false},
        {"aspiration needs more than the average", {}, {5, 5, 5, 5}, {0, 0, 0, 0}, 5, true, 1,
         true},
        {"aspiration off", {}, {1, 9, 2, 6}, {0, 0, 0, 0}, 5, false, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ls_solver s;
        fill(s, 4, {{1, 2, 3, 4}});
        const std::vector<char> start(4, 0);
        P(s)._random_gen.seed(1);
        P(s).initialize(&start);
        ASSERT_EQ(P(s)._unsat_vars.to_vector(), (std::vector<int>{1, 2, 3, 4}));
        for (int v = 1; v <= 4; v++) {
            P(s)._vars[v].score = k.score[v - 1];
            P(s)._vars[v].last_flip_step = k.last_flip[v - 1];
            P(s)._vars[v].is_in_ccd_vars = false;
        }
        P(s).set_candidates(k.ccd);
        for (size_t i = 0; i < k.ccd.size(); i++) {
            ZERVA::variable& vp = P(s)._vars[k.ccd[i]];
            vp.is_in_ccd_vars = true;
            vp.index_in_ccd = (int)i;
        }
        P(s)._avg_clause_weight = k.avg;
        P(s)._aspiration_active = k.aspiration;
        EXPECT_EQ(P(s).pick_var(), k.want);
        EXPECT_EQ(P(s)._clauses[0].weight, k.weights_rise ? 2 : 1);
    }
}

// The aspiration move scans short and long lists of falsified-clause
// variables in different ways; both must find the variable of highest score,
// then oldest flip, then earliest in the list, and take it only above the
// average weight.  Scores and ages from small ranges make ties common.
TEST(Zerva, AspirationPicksTheBestOfShortAndLongLists) {
    std::mt19937 rng(4242);
    int taken = 0, refused = 0;
    for (int n : {1, 2, 9, 63, 64, 65, 66, 200}) {
        for (int round = 0; round < 40; round++) {
            SCOPED_TRACE(testing::Message() << n << " variables, round " << round);
            std::vector<int> clause(n);
            std::iota(clause.begin(), clause.end(), 1);
            ls_solver s;
            fill(s, n, {clause});
            const std::vector<char> start((size_t)n, 0);
            P(s).initialize(&start);
            ASSERT_EQ(P(s)._unsat_vars.size(), (size_t)n);
            // A list order other than 1..n.
            std::vector<int> order = P(s)._unsat_vars.to_vector();
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i = 0; i < order.size(); i++) P(s)._unsat_vars[i] = order[i];
            for (int v = 1; v <= n; v++) {
                P(s)._vars[v].score = (long long)(rng() % 6) - 2;
                P(s)._vars[v].last_flip_step = (long long)(rng() % 3);
                P(s)._vars[v].is_in_ccd_vars = false;
            }
            P(s).set_candidates({});
            P(s)._avg_clause_weight = (int)(rng() % 4);
            int want = order[0];
            for (int v : order) {
                const ZERVA::variable &u = P(s)._vars[v], &b = P(s)._vars[want];
                if (u.score > b.score || (u.score == b.score && u.last_flip_step < b.last_flip_step))
                    want = v;
            }
            const bool qualifies = P(s)._vars[want].score > P(s)._avg_clause_weight;
            const int got = P(s).pick_var();
            if (qualifies) {
                EXPECT_EQ(got, want);
                EXPECT_EQ(P(s)._clauses[0].weight, 1);
                taken++;
            } else {
                EXPECT_EQ(P(s)._clauses[0].weight, 2);  // diversification instead
                refused++;
            }
        }
    }
    EXPECT_GT(taken, 50);
    EXPECT_GT(refused, 50);
}

TEST(Zerva, FalsifiedUnitPickedByDiversification) {
    // x1 = x2 = x3 = 0: (x1) is falsified; x1 alone satisfies the other two, so
    // no variable has a positive score even after the weight increase.
    const Formula f = {{1}, {-1, 2}, {-1, 3}};
    const std::vector<char> start = {0, 0, 0};
    ls_solver s;
    fill(s, 3, f);
    P(s)._random_gen.seed(1);
    P(s).initialize(&start);
    ASSERT_TRUE(P(s)._ccd_vars.empty());
    EXPECT_EQ(P(s).pick_var(), 1);
    EXPECT_EQ(P(s)._clauses[0].weight, 2);
    EXPECT_EQ(P(s)._vars[1].score, 0);
    std::string why;
    EXPECT_TRUE(s.check_invariants(&why)) << why;

    // A variable that occurs in a unit clause only has no neighbours: flipping
    // it makes no other variable a candidate, whether lists are stored or not.
    for (int lists : {-1, 0, 1}) {
        ls_solver u;
        fill(u, 4, {{1, -2}, {2, 3}, {4}}, {}, lists);
        EXPECT_FALSE(P(u)._vars[4].neighbors_listed);
        const std::vector<char> from = {1, 0, 1, 0};  // only (x4) is falsified
        EXPECT_TRUE(u.run(&from));
        EXPECT_EQ(u.steps(), 0);  // the first step solves it
        EXPECT_EQ(P(u)._solution[4], 1);
        EXPECT_TRUE(u.check_invariants(&why)) << why;
    }
}

TEST(Zerva, SmoothingTruncatesInSinglePrecisionAndKeepsWeightsPositive) {
    struct Case {
        std::vector<long long> weights;
        int avg;
        float p, q;
        std::vector<long long> smoothed;
        int new_avg;
        long long delta;
    };
    const Case cases[] = {
        {{10, 3, 1, 7}, 5, 0.3f, 0.7f, {6, 3, 3, 5}, 4, 1},
        {{100, 1}, 10, 0.3f, 0.7f, {37, 7}, 2, 40},  // the average rises once per clause
        {{5, 1, 2}, 1, 0.0f, 0.0f, {1, 1, 1}, 1, 0},  // never below 1
        {{10, 20}, 1, 0.7f, 0.3f, {7, 14}, 2, 17},    // 10 * 0.7f is 7 in float, not 6.99...
    };
    for (const Case& k : cases) {
        const int m = (int)k.weights.size();
        Formula f;
        for (int c = 0; c < m; c++) f.push_back({c % 2 ? c + 1 : -(c + 1), m + 1});
        const std::vector<char> start(m + 1, 0);  // falsifies the odd clauses
        ls_solver s;
        fill(s, m + 1, f);
        P(s)._random_gen.seed(1);
        P(s).initialize(&start);
        for (int c = 0; c < m; c++) P(s)._clauses[c].weight = k.weights[c];
        P(s)._avg_clause_weight = k.avg;
        P(s)._swt_p = k.p;
        P(s)._swt_q = k.q;
        P(s).smooth_clause_weights();
        for (int c = 0; c < m; c++) EXPECT_EQ(P(s)._clauses[c].weight, k.smoothed[c]) << c;
        EXPECT_EQ(P(s)._avg_clause_weight, k.new_avg);
        EXPECT_EQ(P(s)._delta_total_clause_weight, k.delta);
        std::string why;
        EXPECT_TRUE(s.check_invariants(&why)) << why;
    }
}

TEST(Zerva, ConflictCountsScaledToZeroBasedRates) {
    struct Case {
        std::vector<int> counts;  // entries 1..n
        long long steps;
        int factor;
        std::vector<int> listed;
        std::vector<int> rates;
    };
    const Case cases[] = {
        {{0, 30, 0}, 100, 100, {1}, {30}},
        {{7, 0, 1}, 3, 10, {0, 2}, {23, 3}},                    // truncating division
        {{50000, 2}, 100000, 100000, {0, 1}, {50000, 2}},      // 64-bit intermediate
    };
    for (const Case& k : cases) {
        ls_solver s;
        P(s)._num_vars = (int)k.counts.size();
        P(s).conflict_ct.assign(k.counts.size() + 10, 0);
        for (size_t v = 0; v < k.counts.size(); v++) P(s).conflict_ct[v + 1] = k.counts[v];
        P(s)._step = k.steps;
        P(s)._opt_confl_trans_zerva = k.factor;
        P(s).trans_conflict();
        EXPECT_EQ(P(s).in_conflicts, k.listed);
        for (size_t i = 0; i < k.listed.size(); i++)
            EXPECT_EQ(P(s).conflict_ct[k.listed[i]], k.rates[i]) << "index " << k.listed[i];
    }
}


// ---------------------------------------------------------------------------
// The interface the CDCL engine uses.

TEST(Zerva, EmptyInstanceIsRefusedQuietlyAndForgetsTheLastOne) {
    const int sizes[][2] = {{0, 5}, {5, 0}, {0, 0}};
    for (const auto& nm : sizes) {
        ls_solver s;
        fill(s, 3, {{1, 2}, {-1}});
        ASSERT_TRUE(s.run(nullptr));
        testing::internal::CaptureStdout();
        const bool ok = s.begin(nm[0], nm[1], 0, {});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(ok);
        EXPECT_TRUE(P(s)._vars.empty());
        EXPECT_TRUE(P(s)._clauses.empty());
        EXPECT_EQ(P(s)._num_vars, 0);
        std::vector<char> best = {1};
        s.best_assignment(best);
        EXPECT_TRUE(best.empty());
    }
}

TEST(Zerva, StartOfTheWrongLengthIsRefusedWithoutAStep) {
    const Formula f = {{1, 2}, {-1, 3}, {-2, -3}};
    for (size_t len : {0u, 2u, 4u}) {
        ls_solver s;
        fill(s, 3, f);
        const std::vector<char> wrong(len, 1);
        EXPECT_FALSE(s.run(&wrong)) << len;
        EXPECT_EQ(s.steps(), 0);
        EXPECT_EQ(P(s)._mems, 0);
        EXPECT_EQ(s.best_unsat(), 3);  // nothing recorded
        EXPECT_TRUE(s.conflict_vars().empty());
        // The instance is untouched: a good start runs as on a fresh one.
        const std::vector<char> start = {0, 0, 0};
        ls_solver fresh;
        fill(fresh, 3, f);
        EXPECT_TRUE(fresh.run(&start));
        EXPECT_TRUE(s.run(&start));
        EXPECT_EQ(s.steps(), fresh.steps());
        EXPECT_EQ(P(s)._best_solution, P(fresh)._best_solution);
    }
}

// Results outlive release(); begin() starts over, results and counters
// included; the limits reach the run.
TEST(Zerva, ResultsOutliveReleaseAndBeginStartsOver) {
    std::mt19937 rng(3);
    const int n = 120;
    const Formula sat = random_formula(rng, n, 3 * n, 3, 3);
    const Formula unsat = random_formula(rng, 40, 320, 3, 3);  // ratio 8
    ls_solver s;
    fill(s, n, sat);
    ASSERT_TRUE(s.run(nullptr));
    std::vector<char> best;
    s.best_assignment(best);
    ASSERT_EQ(best.size(), (size_t)n);
    EXPECT_EQ(falsified(sat, best, 0), 0);
    const long long steps = s.steps();
    const int initial = s.initial_unsat();
    EXPECT_GT(steps, 0);
    EXPECT_GT(initial, 0);

    s.release();
    for (bool empty : {P(s)._vars.empty(), P(s)._clauses.empty(), P(s)._solution.empty(),
                       P(s)._unsat_clauses.empty(), P(s)._ccd_vars.empty()})
        EXPECT_TRUE(empty);
    std::vector<char> again;
    s.best_assignment(again);
    EXPECT_EQ(again, best);
    EXPECT_EQ(s.steps(), steps);
    EXPECT_EQ(s.initial_unsat(), initial);
    EXPECT_EQ(s.best_unsat(), 0);

    ZERVA::ls_limits limits;
    limits.max_steps = 777;
    limits.conflict_scale = 1000;
    P(s)._swt_threshold = 3;  // settings of the last instance do not carry over
    P(s)._random_seed = 9;
    fill(s, 40, unsat, limits);
    EXPECT_EQ(P(s)._mems, 0);
    EXPECT_TRUE(s.conflict_vars().empty());
    EXPECT_EQ(s.steps(), 0);
    EXPECT_EQ(P(s)._swt_threshold, 50);
    EXPECT_EQ(P(s)._random_seed, 1);
    EXPECT_EQ(P(s)._max_steps, 777);
    EXPECT_EQ(P(s)._max_mems, 100000000);
    EXPECT_EQ(P(s)._interrupt, nullptr);
    EXPECT_FALSE(s.run(nullptr));
    EXPECT_EQ(s.steps(), 777);
    ASSERT_FALSE(s.conflict_vars().empty());
    for (int v : s.conflict_vars()) {
        EXPECT_GT(s.conflict_rates()[v], 0);
        EXPECT_LE(s.conflict_rates()[v], 1000);
    }
    // The budget of work too.
    limits.max_steps = 900000000;
    limits.max_mems = 3000;
    fill(s, 40, unsat, limits);
    EXPECT_FALSE(s.run(nullptr));
    EXPECT_GT(P(s)._mems, 3000);
    EXPECT_LT(P(s)._mems, 3000 + 1000);
}

TEST(Zerva, InterruptedBuildGivesTheInstanceBack) {
    volatile bool flag = true;
    ZERVA::ls_limits limits;
    limits.interrupt = &flag;
    ls_solver s;
    ASSERT_TRUE(s.begin(3, 2, 4, limits));
    const int c0[] = {1, -2}, c1[] = {2, 3};
    s.add_clause(c0, 2);
    s.add_clause(c1, 2);
    EXPECT_FALSE(s.finish());
    EXPECT_TRUE(P(s)._clauses.empty());
    EXPECT_TRUE(P(s)._vars.empty());
    flag = false;
    ASSERT_TRUE(s.begin(3, 2, 4, limits));
    s.add_clause(c0, 2);
    s.add_clause(c1, 2);
    EXPECT_TRUE(s.finish());
    EXPECT_TRUE(s.run(nullptr));
}

TEST(Zerva, MoveAssignmentTakesOverTheInstance) {
    std::mt19937 rng(21);
    const Formula f = random_formula(rng, 50, 150, 3, 3);
    ZERVA::ls_limits limits;
    limits.max_mems = 12345;
    ls_solver a, ref;
    fill(a, 50, f, limits);
    fill(ref, 50, f, limits);
    P(a)._random_seed = P(ref)._random_seed = 4;

    ls_solver b;
    b = std::move(a);
    EXPECT_EQ(P(b)._num_vars, 50);
    EXPECT_EQ(P(b).neighbors(1), P(ref).neighbors(1));
    EXPECT_EQ(P(b)._max_mems, 12345);
    EXPECT_EQ(b.run(nullptr), ref.run(nullptr));
    EXPECT_EQ(P(b)._solution, P(ref)._solution);
    EXPECT_EQ(P(b)._mems, P(ref)._mems);
}

namespace {

// Takes what the project's DIMACS reader hands over, in DIMACS notation.
struct ClauseCollector {
    int vars = 0;
    Formula clauses;
    int nVars() const { return vars; }
    Kelmora::Var newVar(bool, bool) { return vars++; }
    bool addClause_(Kelmora::vec<Kelmora::Lit>& ps) {
        std::vector<int> cl;
        for (int i = 0; i < ps.size(); i++)
            cl.push_back(Kelmora::sign(ps[i]) ? -(Kelmora::var(ps[i]) + 1)
                                              : Kelmora::var(ps[i]) + 1);
        clauses.push_back(cl);
        return true;
    }
};

}  // namespace

TEST(Zerva, FormulaReadByTheProjectsReader) {
    const std::string path = testing::TempDir() + "zerva_reader_" + std::to_string(getpid()) + ".cnf";
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Clause 2 repeats a literal, which the local search keeps once; clause 3
    // is a tautology and stays as it is.
    fputs("c a comment\np cnf 5 5\n1 -2 0\n2 2 3\n0 1 -1 4 0\n-3 0 4 -1 0\n", out);
    fclose(out);
    Kelmora::InputStream input;
    ASSERT_TRUE(input.open(path.c_str()));
    ClauseCollector got;
    const int vars = Kelmora::parse_DIMACS(input, got, path.c_str());
    input.close();
    remove(path.c_str());
    EXPECT_EQ(vars, 5);  // the header's count: x5 occurs nowhere
    const Formula want = {{1, -2}, {2, 2, 3}, {1, -1, 4}, {-3}, {4, -1}};
    ASSERT_EQ(got.clauses, want);

    ls_solver s;
    fill(s, vars, got.clauses);
    const Formula kept = {{1, -2}, {2, 3}, {1, -1, 4}, {-3}, {4, -1}};
    for (int c = 0; c < (int)want.size(); c++) {
        std::vector<int> lits;
        for (const lit& l : P(s).clause_literals(c)) {
            lits.push_back(l.sense ? l.var_num : -l.var_num);
        }
        EXPECT_EQ(lits, kept[c]) << "clause " << c;
    }
    EXPECT_FALSE(P(s)._distinct_vars);
    EXPECT_EQ(P(s).occurrences(1).size(), 4u);
    EXPECT_EQ(P(s).neighbors(1), (std::vector<int>{2, 4}));
    EXPECT_TRUE(P(s).neighbors(5).empty());
    EXPECT_TRUE(s.run(nullptr));
    std::vector<char> best;
    s.best_assignment(best);
    EXPECT_EQ(falsified(want, best, 0), 0);
    std::string why;
    EXPECT_TRUE(s.check_invariants(&why)) << why;
}
