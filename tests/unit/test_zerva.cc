// The local search engine: construction, the incremental state checked from
// scratch after every flip, results of whole runs, and the edge cases of the
// interface the CDCL engine relies on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "utils/zerva.h"

using ZERVA::lit;
using ZERVA::ls_solver;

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

// Fills the engine the way the CDCL engine does.
void fill(ls_solver& s, int n, const Formula& f) {
    s._num_vars = n;
    s._num_clauses = (int)f.size();
    ASSERT_TRUE(s.make_space());
    for (const auto& cl : f) s.add_clause(cl.data(), (int)cl.size());
    s.build_neighborhood();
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

long long total_weight(const ls_solver& s) {
    long long w = 0;
    for (int c = 0; c < s._num_clauses; c++) w += s._clauses[c].weight;
    return w;
}

struct StepStats {
    int flips = 0;
    int no_candidate = 0;  // steps that found _ccd_vars empty
    int aspiration = 0;    // ... and took the aspiration move
    int smoothings = 0;
};

// The loop of local_search driven one flip at a time from outside, with the
// whole state checked from scratch after initialisation and after every flip.
// Returns false on the first broken invariant.
bool stepped_run(ls_solver& s, const std::vector<char>* init, long long max_steps,
                 StepStats& st, std::vector<int>* flips = nullptr) {
    s._random_gen.seed(s._random_seed);
    s._best_found_cost = s._num_clauses;
    s.conflict_ct.assign((size_t)s._num_vars + 10, 0);
    s.initialize(init);
    std::string why;
    if (!s.check_invariants(&why)) {
        ADD_FAILURE() << "after initialize: " << why;
        return false;
    }
    for (s._step = 0; s._step < max_steps && !s._unsat_clauses.empty(); s._step++) {
        const bool empty = s._ccd_vars.empty();
        const long long weight = empty ? total_weight(s) : 0;
        const int avg = s._avg_clause_weight;
        const int v = s.pick_var();
        if (empty) {
            st.no_candidate++;
            st.aspiration += total_weight(s) == weight;
        }
        st.smoothings += s._avg_clause_weight < avg;
        s.flip(v);
        st.flips++;
        if (flips) flips->push_back(v);
        if (!s.check_invariants(&why)) {
            ADD_FAILURE() << "after flip " << s._step << " of variable " << v << ": " << why;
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
            ASSERT_TRUE(s._distinct_vars);
            s._swt_threshold = sh.swt_threshold;
            s._random_seed = i;
            ASSERT_TRUE(stepped_run(s, sh.given_start ? &start : nullptr, sh.steps, st))
                << "formula " << i;
        }
        if (sh.expect_smoothing) {
            EXPECT_GT(st.smoothings, 0);
        }
        all.no_candidate += st.no_candidate;
        all.aspiration += st.aspiration;
        all.smoothings += st.smoothings;
    }
    // The three kinds of move were all exercised.
    EXPECT_GT(all.no_candidate, all.aspiration);
    EXPECT_GT(all.aspiration, 0);
    EXPECT_GT(all.smoothings, 0);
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
        a._random_seed = b._random_seed = 100 + i;
        b._max_steps = budget;
        StepStats st;
        ASSERT_TRUE(stepped_run(a, init, budget, st));
        const bool sat = b.local_search(init);

        EXPECT_EQ(sat, a._unsat_clauses.empty());
        EXPECT_EQ(st.flips, sat ? b._step + 1 : b._step);
        EXPECT_EQ(a._solution, b._solution);
        EXPECT_EQ(a._mems, b._mems);
        std::string why;
        EXPECT_TRUE(b.check_invariants(&why)) << why;
        // The best assignment really has the cost reported for it.
        if (b._best_found_cost < b._num_clauses) {
            EXPECT_EQ(falsified(f, b._best_solution, 1), b._best_found_cost);
        }
    }
}

// A clause falling to one true literal names it through the XOR of its true
// variables when no clause repeats a variable, and by reading the clause
// otherwise: both give the same run.
TEST(Zerva, TrueVariableByXorOrByReadingTheClauseGiveTheSameRun) {
    std::mt19937 rng(31);
    for (int i = 0; i < 6; i++) {
        const int n = 80;
        const Formula f = random_formula(rng, n, 4 * n + 30 * i, 2, 5);
        ls_solver a, b;
        fill(a, n, f);
        fill(b, n, f);
        ASSERT_TRUE(b._distinct_vars);
        b._distinct_vars = false;
        for (ls_solver* s : {&a, &b}) {
            s->_random_seed = 50 + i;
            s->_max_steps = 20000;
            s->_opt_confl_trans_zerva = 1000;
        }
        EXPECT_EQ(a.local_search(nullptr), b.local_search(nullptr));
        EXPECT_EQ(a._step, b._step);
        EXPECT_EQ(a._mems, b._mems);
        EXPECT_EQ(a._solution, b._solution);
        EXPECT_EQ(a._best_solution, b._best_solution);
        EXPECT_EQ(a.conflict_ct, b.conflict_ct);
        std::string why;
        EXPECT_TRUE(b.check_invariants(&why)) << why;
    }
    // A repeated variable is noticed, in the first or in a later clause.
    for (const Formula& f : {Formula{{1, 2, 1}, {2, 3}}, Formula{{1, 2}, {-3, 2, 3}}}) {
        ls_solver s;
        fill(s, 3, f);
        EXPECT_FALSE(s._distinct_vars);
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
            s._random_seed = seed;
            s._opt_confl_trans_zerva = 100;
            ASSERT_TRUE(s.local_search(nullptr)) << "n " << n << " seed " << seed;
            EXPECT_EQ(s._best_found_cost, 0);
            EXPECT_EQ(falsified(f, s._best_solution, 1), 0) << "n " << n << " seed " << seed;
            EXPECT_GT(s._init_unsat_nums, 0);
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
    s._max_steps = 5000;
    s._opt_confl_trans_zerva = 1000;
    EXPECT_FALSE(s.local_search(nullptr));
    EXPECT_EQ(s._step, 5000);
    EXPECT_EQ(s._best_found_cost, 1);
    EXPECT_EQ(falsified(f, s._best_solution, 1), 1);
    // x1..x3 are in a falsified clause after every step; rates are per 1000 steps.
    ASSERT_GE(s.in_conflicts.size(), 3u);
    EXPECT_EQ(std::vector<int>(s.in_conflicts.begin(), s.in_conflicts.begin() + 3),
              (std::vector<int>{0, 1, 2}));
    for (int v = 0; v < 3; v++) EXPECT_EQ(s.conflict_ct[v], 1000);
    for (size_t k = 1; k < s.in_conflicts.size(); k++)
        EXPECT_LT(s.in_conflicts[k - 1], s.in_conflicts[k]);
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
            s->_max_steps = 20000;
            s->_opt_confl_trans_zerva = 1;
        }
        a._random_seed = b._random_seed = 8;
        c._random_seed = 9;
        a.local_search(init);
        b.local_search(init);
        c.local_search(init);
        EXPECT_EQ(a._step, b._step);
        EXPECT_EQ(a._mems, b._mems);
        EXPECT_EQ(a._solution, b._solution);
        EXPECT_EQ(a._best_solution, b._best_solution);
        EXPECT_EQ(a.conflict_ct, b.conflict_ct);
        EXPECT_EQ(a.in_conflicts, b.in_conflicts);
        // The seed is really used.
        EXPECT_NE(a._mems, c._mems);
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
        s._max_steps = k.max_steps;
        s._max_mems = k.max_mems;
        volatile bool flag = k.interrupt;
        s._interrupt = &flag;
        EXPECT_FALSE(s.local_search(nullptr));
        if (k.interrupt) {
            EXPECT_EQ(s._step, 0);  // polled before the first flip
            EXPECT_EQ(s._mems, 0);
        } else if (k.max_steps < 100) {
            EXPECT_EQ(s._step, k.max_steps);
        } else {
            EXPECT_GT(s._mems, k.max_mems);
            EXPECT_LT(s._mems, k.max_mems + 1000);
        }
    }
}

TEST(Zerva, InterruptDuringARunStopsAtAPollingPoint) {
    std::mt19937 rng(12);
    const int n = 2000;
    const Formula f = random_formula(rng, n, 12000, 3, 3);  // ratio 6: unsatisfiable
    ls_solver s;
    fill(s, n, f);
    s._max_mems = 1LL << 62;
    s._opt_confl_trans_zerva = 1;
    static volatile bool flag;  // written by another thread, as a signal handler would
    flag = false;
    s._interrupt = &flag;
    std::thread setter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flag = true;
    });
    const bool sat = s.local_search(nullptr);
    setter.join();
    EXPECT_FALSE(sat);
    EXPECT_GT(s._step, 0);
    EXPECT_LT(s._step, s._max_steps);
    EXPECT_EQ(s._step % 4096, 0);
    EXPECT_GT(s._best_found_cost, 0);
    EXPECT_LT(s._best_found_cost, s._init_unsat_nums);  // the best assignment is kept
}

// ---------------------------------------------------------------------------
// Edge cases of the interface.

TEST(Zerva, SatisfyingStartReturnsAtOnce) {
    const Formula f = {{1, -2}, {2, 3}, {-1, -3}};
    const std::vector<char> start = {1, 1, 0};
    ls_solver s;
    fill(s, 3, f);
    EXPECT_TRUE(s.local_search(&start));
    EXPECT_EQ(s._step, 0);
    EXPECT_EQ(s._best_found_cost, 0);
    EXPECT_EQ(s._init_unsat_nums, 0);
    EXPECT_EQ(s._mems, 0);
    EXPECT_EQ(std::vector<char>(s._best_solution.begin() + 1, s._best_solution.begin() + 4), start);
    EXPECT_TRUE(s.in_conflicts.empty());
}

TEST(Zerva, ZeroStepBudgetFlipsNothing) {
    const Formula f = {{1, -2}, {2, 3}, {-1, -3}, {1, 2, 3}};
    const std::vector<char> start = {0, 1, 0};  // falsifies the first clause only
    ls_solver s;
    fill(s, 3, f);
    s._max_steps = 0;
    EXPECT_FALSE(s.local_search(&start));
    EXPECT_EQ(s._step, 0);
    EXPECT_EQ(s._init_unsat_nums, 1);
    EXPECT_EQ(s._best_found_cost, 4);  // nothing recorded: still the clause count
    EXPECT_EQ(std::vector<char>(s._solution.begin() + 1, s._solution.begin() + 4), start);
    EXPECT_EQ(std::vector<char>(s._best_solution.begin() + 1, s._best_solution.begin() + 4),
              start);
    EXPECT_TRUE(s.in_conflicts.empty());
}

TEST(Zerva, NeighboursInOrderOfFirstEncounter) {
    // {(x1 v -x2), (x2 v x3)} plus x4 that occurs nowhere.
    const Formula f = {{1, -2}, {2, 3}};
    ls_solver s;
    fill(s, 4, f);
    EXPECT_EQ(s.neighbors(1).to_vector(), (std::vector<int>{2}));
    EXPECT_EQ(s.neighbors(2).to_vector(), (std::vector<int>{1, 3}));
    EXPECT_EQ(s.neighbors(3).to_vector(), (std::vector<int>{2}));
    EXPECT_TRUE(s.neighbors(4).empty());
    ASSERT_EQ(s.occurrences(2).size(), 2u);
    EXPECT_EQ(s.occurrences(2)[0].clause_num, 0);
    EXPECT_EQ(s.occurrences(2)[0].sense, 0u);
    EXPECT_EQ(s.occurrences(2)[1].clause_num, 1);
    EXPECT_EQ(s.occurrences(2)[1].sense, 1u);
    EXPECT_TRUE(s.occurrences(4).empty());

    // The unused variable keeps its start value and never scores.
    const std::vector<char> start = {0, 1, 0, 1};
    EXPECT_TRUE(s.local_search(&start));
    EXPECT_EQ(s._best_solution[4], 1);
    EXPECT_EQ(s._vars[4].score, 0);
}

// Both ways of building the neighbour lists give the lists of the definition:
// per variable the variables of its clauses, in clause order, each once.
TEST(Zerva, NeighbourListsLaidOutFirstOrReadThroughOccurrences) {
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
        for (long long limit : {-1LL, 0LL, 1LL << 40}) {  // default, never, always
            ls_solver s;
            s._max_neighbor_stream = limit;
            fill(s, n, f);
            for (int v = 1; v <= n; v++)
                ASSERT_EQ(s.neighbors(v).to_vector(), want[v]) << "formula " << i << " limit "
                                                                 << limit << " variable " << v;
            for (int v = n + 1; v < (int)s._vars.size(); v++) EXPECT_TRUE(s.neighbors(v).empty());
        }
    }
}

TEST(Zerva, InitialStateOfAClauseList) {
    // x1 = 1, x2 = 1, x3 = 0.
    const Formula f = {{1, 2, -3}, {-1, -2, 3}, {-1, 3}, {3}, {2}};
    const std::vector<char> start = {1, 1, 0};
    ls_solver s;
    fill(s, 3, f);
    s._random_gen.seed(1);
    s.initialize(&start);
    std::string why;
    ASSERT_TRUE(s.check_invariants(&why)) << why;
    const int sat_var[] = {3, -1, -1, -1, 2};  // last true literal, or -1
    for (int c = 0; c < 5; c++) EXPECT_EQ(s._clauses[c].sat_var, sat_var[c]) << "clause " << c;
    EXPECT_EQ(s._unsat_clauses.size(), 3u);
    for (int v = 1; v <= 3; v++) EXPECT_TRUE(s._vars[v].cc_value);
    EXPECT_EQ(s._vars[1].unsat_appear, 2);
    EXPECT_EQ(s._vars[3].unsat_appear, 3);
    EXPECT_EQ(s._vars[1].score, 2);  // makes (-1 -2 3) and (-1 3)
    EXPECT_EQ(s._vars[2].score, 0);  // makes (-1 -2 3), breaks (2)
    EXPECT_EQ(s._vars[3].score, 3);  // makes three; (1 2 -3) has other true literals
    EXPECT_EQ(s._ccd_vars, (std::vector<int>{1, 3}));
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
        s._random_gen.seed(1);
        s.initialize(&start);
        ASSERT_EQ(s._unsat_vars, (std::vector<int>{1, 2, 3, 4}));
        for (int v = 1; v <= 4; v++) {
            s._vars[v].score = k.score[v - 1];
            s._vars[v].last_flip_step = k.last_flip[v - 1];
            s._vars[v].is_in_ccd_vars = false;
        }
        s._ccd_vars = k.ccd;
        for (size_t i = 0; i < k.ccd.size(); i++) {
            ZERVA::variable& vp = s._vars[k.ccd[i]];
            vp.is_in_ccd_vars = true;
            vp.index_in_ccd = (int)i;
        }
        s._avg_clause_weight = k.avg;
        s._aspiration_active = k.aspiration;
        EXPECT_EQ(s.pick_var(), k.want);
        EXPECT_EQ(s._clauses[0].weight, k.weights_rise ? 2 : 1);
    }
}

TEST(Zerva, FalsifiedUnitPickedByDiversification) {
    // x1 = x2 = x3 = 0: (x1) is falsified; x1 alone satisfies the other two, so
    // no variable has a positive score even after the weight increase.
    const Formula f = {{1}, {-1, 2}, {-1, 3}};
    const std::vector<char> start = {0, 0, 0};
    ls_solver s;
    fill(s, 3, f);
    s._random_gen.seed(1);
    s.initialize(&start);
    ASSERT_TRUE(s._ccd_vars.empty());
    EXPECT_EQ(s.pick_var(), 1);
    EXPECT_EQ(s._clauses[0].weight, 2);
    EXPECT_EQ(s._vars[1].score, 0);
    std::string why;
    EXPECT_TRUE(s.check_invariants(&why)) << why;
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
        s._random_gen.seed(1);
        s.initialize(&start);
        for (int c = 0; c < m; c++) s._clauses[c].weight = k.weights[c];
        s._avg_clause_weight = k.avg;
        s._swt_p = k.p;
        s._swt_q = k.q;
        s.smooth_clause_weights();
        for (int c = 0; c < m; c++) EXPECT_EQ(s._clauses[c].weight, k.smoothed[c]) << c;
        EXPECT_EQ(s._avg_clause_weight, k.new_avg);
        EXPECT_EQ(s._delta_total_clause_weight, k.delta);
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
        s._num_vars = (int)k.counts.size();
        s.conflict_ct.assign(k.counts.size() + 10, 0);
        for (size_t v = 0; v < k.counts.size(); v++) s.conflict_ct[v + 1] = k.counts[v];
        s._step = k.steps;
        s._opt_confl_trans_zerva = k.factor;
        s.trans_conflict();
        EXPECT_EQ(s.in_conflicts, k.listed);
        for (size_t i = 0; i < k.listed.size(); i++)
            EXPECT_EQ(s.conflict_ct[k.listed[i]], k.rates[i]) << "index " << k.listed[i];
    }
}

TEST(Zerva, EmptyInstanceIsRefused) {
    const int sizes[][2] = {{0, 5}, {5, 0}, {0, 0}};
    for (const auto& nm : sizes) {
        ls_solver s;
        s._num_vars = nm[0];
        s._num_clauses = nm[1];
        testing::internal::CaptureStdout();
        const bool ok = s.make_space();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, "c The formula size is zero. You may forgot to read the formula.\n");
        EXPECT_TRUE(s._vars.empty());
    }
}

TEST(Zerva, InitialSolutionOfTheWrongLengthEndsTheProcess) {
    ls_solver s;
    fill(s, 3, {{1, 2}});
    const std::vector<char> start = {0, 1};
    EXPECT_EXIT(s.local_search(&start), testing::ExitedWithCode(0), "");
}

TEST(Zerva, MoveAssignmentTakesOverAndFreshObjectResets) {
    std::mt19937 rng(21);
    const Formula f = random_formula(rng, 50, 150, 3, 3);
    ls_solver a, ref;
    fill(a, 50, f);
    fill(ref, 50, f);
    a._random_seed = ref._random_seed = 4;
    a._max_mems = ref._max_mems = 12345;

    ls_solver b;
    b = std::move(a);
    EXPECT_EQ(b._num_vars, 50);
    EXPECT_EQ(b.neighbors(1).to_vector(), ref.neighbors(1).to_vector());
    EXPECT_EQ(b._max_mems, 12345);
    EXPECT_EQ(b.local_search(nullptr), ref.local_search(nullptr));
    EXPECT_EQ(b._solution, ref._solution);
    EXPECT_EQ(b._mems, ref._mems);

    // The CDCL engine's reset between calls.
    b = ls_solver();
    EXPECT_TRUE(b._vars.empty());
    EXPECT_TRUE(b._clauses.empty());
    EXPECT_EQ(b._mems, 0);
    EXPECT_EQ(b._max_mems, 100000000);
    EXPECT_EQ(b._max_steps, 900000000);
    EXPECT_EQ(b._swt_threshold, 50);
    EXPECT_EQ(b._random_seed, 1);
    EXPECT_EQ(b._interrupt, nullptr);
}

TEST(Zerva, BuildInstanceReadsDimacs) {
    const std::string path = testing::TempDir() + "zerva_build_instance.cnf";
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Clause 2 repeats a literal; clause 3 is a tautology and gives its index up.
    fputs("c a comment\nc another\np cnf 4 5\n1 -2 0\n2 2 3\n0 1 -1 4 0\n-3 0 4 -1 0\n", out);
    fclose(out);

    ls_solver s;
    ASSERT_TRUE(s.build_instance(path));
    EXPECT_EQ(s._num_vars, 4);
    EXPECT_EQ(s._num_clauses, 4);
    const Formula want = {{1, -2}, {2, 3}, {-3}, {4, -1}};
    for (int c = 0; c < 4; c++) {
        std::vector<int> got;
        for (const lit& l : s.clause_literals(c)) {
            EXPECT_EQ(l.clause_num, c);
            got.push_back(l.sense ? l.var_num : -l.var_num);
        }
        EXPECT_EQ(got, want[c]) << "clause " << c;
    }
    EXPECT_EQ(s.occurrences(1).size(), 2u);
    EXPECT_EQ(s.neighbors(1).to_vector(), (std::vector<int>{2, 4}));
    EXPECT_TRUE(s.local_search(nullptr));
    EXPECT_EQ(falsified(want, s._best_solution, 1), 0);
    remove(path.c_str());

    ls_solver missing;
    EXPECT_FALSE(missing.build_instance(testing::TempDir() + "zerva_no_such_file.cnf"));
}
