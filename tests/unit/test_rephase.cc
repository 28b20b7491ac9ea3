// Local search calls from the CDCL engine and rephasing: the instance handed to
// the local search, the propagation-built start, the bookkeeping of results,
// the log lines, and the phase and activity updates.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/Solver.h"
#include "tests/unit/zerva_probe.h"

using namespace Kelmora;
using ZERVA::P;

namespace {

Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

using Formula = std::vector<std::vector<int>>;

struct Fixture {
    Solver S;
    Formula problem;  // as given, for independent checks

    explicit Fixture(int nvars) {
        S.verbosity = 0;
        for (int i = 0; i < nvars; i++) S.newVar();
        // The top-level solve sizes the phase vectors before any call.
        S.ls_mediation_soln.resize(nvars, 0);
        S.ls_best_soln.resize(nvars, 0);
        S.top_trail_soln.resize(nvars, 0);
        S.top_trail_local_search_soln.resize(nvars, 0);
    }
    void add(const Formula& f) {
        for (const auto& cl : f) {
            vec<Lit> ps;
            for (int d : cl) ps.push(L(d));
            ASSERT_TRUE(S.addClause_(ps));
            problem.push_back(cl);
        }
    }
    CRef learnt(std::initializer_list<int> lits, vec<CRef>& tier, unsigned mark) {
        vec<Lit> ps;
        for (int d : lits) ps.push(L(d));
        CRef cr = S.ca.alloc(ps, true);
        S.ca[cr].mark(mark);
        tier.push(cr);
        S.attachClause(cr);
        return cr;
    }
    void decide(int d) {
        S.newDecisionLevel();
        S.uncheckedEnqueue(L(d), S.decisionLevel());
    }
    // Runs f with standard output captured and returns what it printed.
    template <class F>
    std::string captured(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

bool satisfies(const Formula& f, const std::vector<char>& a) {
    for (const auto& cl : f) {
        bool sat = false;
        for (int d : cl) sat |= a[std::abs(d) - 1] == (d > 0);
        if (!sat) return false;
    }
    return true;
}

// The clauses of the local search instance as DIMACS literals.
Formula instance(Solver& S) {
    Formula f;
    for (int c = 0; c < P(S.zerva)._num_clauses; c++) {
        std::vector<int> cl;
        for (const ZERVA::lit l : P(S.zerva).clause_literals(c))
            cl.push_back(l.sense ? l.var_num : -l.var_num);
        f.push_back(cl);
    }
    return f;
}

// Every attached clause is watched exactly by ~c[0] and ~c[1] in its family.
void expectWatchesConsistent(Solver& S, const vec<CRef>& cs) {
    for (int i = 0; i < cs.size(); i++) {
        const Clause& c = S.ca[cs[i]];
        auto& ws = c.size() == 2 ? S.watches_bin : S.watches;
        for (int k = 0; k < 2; k++) {
            int n = 0;
            const vec<Solver::Watcher>& list = ws[~c[k]];
            for (int j = 0; j < list.size(); j++) n += list[j].cref == cs[i];
            EXPECT_EQ(n, 1) << "clause " << i << " watch " << k;
        }
        int total = 0;  // and nowhere else
        for (int v = 0; v < S.nVars(); v++)
            for (Lit l : {mkLit(v), ~mkLit(v)}) {
                const vec<Solver::Watcher>& list = ws[l];
                for (int j = 0; j < list.size(); j++) total += list[j].cref == cs[i];
            }
        EXPECT_EQ(total, 2) << "clause " << i;
    }
}

const std::regex kLine(
    "c (LS_normal|LS_top_trl) res\\(([0-9]+)th\\) = ([01]) ,unsat= ([0-9]+) -> ([0-9]+) "
    ",when\\(([0-9]+)c,([0-9]+)r\\),steps= ([0-9]+),time= [0-9]+\\.[0-9]{6}s\n");

// All eight clauses over three variables: every assignment falsifies one.
Formula cube(int a, int b, int c) {
    Formula f;
    for (int m = 0; m < 8; m++) f.push_back({m & 1 ? a : -a, m & 2 ? b : -b, m & 4 ? c : -c});
    return f;
}

}  // namespace

TEST(LocalSearchCall, InstanceHoldsProblemLearntsAndLevelZeroUnits) {
    Fixture t(6);
    t.add({{1, -2, 3}, {-3, 4}, {5}});  // (5) is a level-0 unit on the trail
    t.learnt({2, 4, -6}, t.S.learnts_core, Solver::CORE);
    t.learnt({-1, 6}, t.S.learnts_tier2, Solver::TIER2);
    t.learnt({1, 2, 6}, t.S.learnts_local, Solver::LOCAL);  // never handed over
    t.decide(6);  // level 1: not a unit (and it moves no watch)
    ASSERT_EQ(t.S.propagate(), CRef_Undef);

    // The instance of call_ls, as built.
    ASSERT_TRUE(t.S.buildLocalSearchInstance(true, t.S.ls_mems_num));
    // Clause literals keep their (sorted) order; then core, tier 2, units.
    const Formula want = {{1, -2, 3}, {-3, 4}, {2, 4, -6}, {-1, 6}, {5}};
    EXPECT_EQ(instance(t.S), want);
    EXPECT_EQ(P(t.S.zerva)._num_vars, 6);
    EXPECT_EQ(P(t.S.zerva)._max_mems, 50000000);
    EXPECT_EQ(P(t.S.zerva)._opt_confl_trans_zerva, t.S._opt_confl_trans);
    EXPECT_EQ(P(t.S.zerva)._interrupt, &t.S.asynch_interrupt);
    EXPECT_EQ(P(t.S.zerva).neighbors(4), (std::vector<int>{3, 2, 6}));
    ASSERT_EQ(P(t.S.zerva).occurrences(4).size(), 2u);
    EXPECT_EQ(P(t.S.zerva).occurrences(4)[1].clause_num, 2);

    // A run gives the instance back and keeps what is read later.
    t.captured([&] { t.S.call_ls(false); });
    EXPECT_TRUE(P(t.S.zerva)._clauses.empty());
    EXPECT_TRUE(P(t.S.zerva)._clause_lits.empty());
    EXPECT_TRUE(P(t.S.zerva)._vars.empty());
    EXPECT_TRUE(P(t.S.zerva)._neighbors.empty());
    EXPECT_TRUE(P(t.S.zerva)._occurrences.empty());
    EXPECT_GE(P(t.S.zerva).conflict_ct.size(), 6u);

    // The top-trail instance: problem clauses and units only, its own budget.
    ASSERT_TRUE(t.S.buildLocalSearchInstance(false, t.S.ls_mems_num_top));
    EXPECT_EQ(instance(t.S), (Formula{{1, -2, 3}, {-3, 4}, {5}}));
    EXPECT_EQ(P(t.S.zerva)._max_mems, 10000000);

    // At level 0 the whole trail is units.
    t.S.cancelUntil(0);
    t.S.uncheckedEnqueue(L(6));
    ASSERT_EQ(t.S.propagate(), CRef_Undef);
    ASSERT_TRUE(t.S.buildLocalSearchInstance(false, t.S.ls_mems_num_top));
    EXPECT_EQ(instance(t.S), (Formula{{1, -2, 3}, {-3, 4}, {5}, {6}}));
    t.captured([&] { t.S.call_top_trail_local_search(); });
    EXPECT_TRUE(P(t.S.zerva)._clauses.empty());
}

// The watch lists of both families, watcher by watcher (stale ones included), and their
// dirty flags.
struct WatchState {
    std::vector<std::vector<std::pair<CRef, int>>> lists;
    std::vector<char> dirty;
    std::vector<int> dirties;
    bool operator==(const WatchState& o) const {
        return lists == o.lists && dirty == o.dirty && dirties == o.dirties;
    }
};
WatchState watchState(Solver& S) {
    WatchState w;
    for (auto* f : {&S.watches_bin, &S.watches}) {
        for (int i = 0; i < f->occs.size(); i++) {
            std::vector<std::pair<CRef, int>> l;
            for (int j = 0; j < f->occs[i].size(); j++)
                l.emplace_back(f->occs[i][j].cref, toInt(f->occs[i][j].blocker));
            w.lists.push_back(l);
        }
        for (int i = 0; i < f->dirty.size(); i++) w.dirty.push_back(f->dirty[i]);
        for (int i = 0; i < f->dirties.size(); i++) w.dirties.push_back(toInt(f->dirties[i]));
        w.dirties.push_back(-1);
    }
    return w;
}

// A run from a random start or from the longest trail packs the watch lists while it runs;
// they come back exactly as they were: the same watchers in the same order, the watchers of
// removed clauses not yet cleaned away, the same dirty lists.  A run from the propagated
// trail works on them instead.
TEST(LocalSearchCall, WatchListsComeBackAsTheyWere) {
    std::mt19937 rng(8);
    Fixture t(40);
    Formula f;
    for (int c = 0; c < 150; c++) {
        std::vector<int> cl;
        const size_t len = 2 + c % 3;
        while (cl.size() < len) {
            int v = 1 + (int)(rng() % 40);
            bool dup = false;
            for (int d : cl) dup |= std::abs(d) == v;
            if (!dup) cl.push_back(rng() % 2 ? v : -v);
        }
        f.push_back(cl);
    }
    t.add(f);
    t.learnt({1, 2, -3, 4}, t.S.learnts_core, Solver::CORE);
    // Removed clauses leave stale watchers in lists marked dirty.
    for (int i = 0; i < 10; i++) t.S.removeClause(t.S.clauses[i * 7]);
    const WatchState before = watchState(t.S);
    ASSERT_FALSE(before.dirties.size() == 2);
    t.S.ls_mems_num = t.S.ls_mems_num_top = 20000;  // short runs

    t.S.packWatches();
    EXPECT_EQ(t.S.watches.occs.size(), 0);
    EXPECT_EQ(t.S.watches_bin.occs.size(), 0);
    t.S.unpackWatches();
    EXPECT_TRUE(watchState(t.S) == before);
    EXPECT_TRUE(t.S.packed_watchers.empty());

    t.captured([&] { t.S.call_ls(false); });
    EXPECT_FALSE(t.S.watches_packed);
    EXPECT_TRUE(watchState(t.S) == before);
    t.S.max_trail = 1;
    t.captured([&] { t.S.call_top_trail_local_search(); });
    EXPECT_TRUE(watchState(t.S) == before);
    EXPECT_EQ(t.S.ls_call_num, 2);
    // The propagated start moves watches as propagation would, on the lists themselves.
    t.captured([&] { t.S.call_ls(true); });
    EXPECT_EQ(t.S.ls_call_num, 3);
    EXPECT_FALSE(t.S.watches_packed);
}

TEST(LocalSearchCall, SatisfiedFormulaStoresModelAndLogs) {
    std::mt19937 rng(3);
    Fixture t(120);
    Formula f;
    for (int c = 0; c < 360; c++) {  // random 3-SAT at ratio 3
        std::vector<int> cl;
        while (cl.size() < 3) {
            int v = 1 + (int)(rng() % 120);
            bool dup = false;
            for (int d : cl) dup |= std::abs(d) == v;
            if (!dup) cl.push_back(rng() % 2 ? v : -v);
        }
        f.push_back(cl);
    }
    t.add(f);
    bool res = false;
    const std::string out = t.captured([&] { res = t.S.call_ls(false); });
    ASSERT_TRUE(res);
    EXPECT_TRUE(t.S.solved_by_ls);
    EXPECT_TRUE(satisfies(t.problem, t.S.ls_mediation_soln));
    EXPECT_EQ(t.S.ls_best_soln, t.S.ls_mediation_soln);
    EXPECT_EQ(t.S.ls_best_unsat_num, 0);
    EXPECT_EQ(t.S.ls_call_num, 1);
    EXPECT_GE(t.S.ls_used_time, 0.0);

    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, kLine)) << out;
    EXPECT_EQ(m[1], "LS_normal");
    EXPECT_EQ(m[2], "1");
    EXPECT_EQ(m[3], "1");
    EXPECT_EQ(m[4], std::to_string(P(t.S.zerva)._init_unsat_nums));
    EXPECT_EQ(m[5], "0");
    EXPECT_EQ(m[6], "0");
    EXPECT_EQ(m[7], "0");
    EXPECT_EQ(m[8], std::to_string(P(t.S.zerva)._step));
}

TEST(LocalSearchCall, BestSolutionKeptOnTiesOnly) {
    // Unsatisfiable, so every run ends with best cost 1.
    struct Case {
        int previous_best;
        bool replaced;
    };
    for (const Case& k : {Case{5, true}, Case{1, true}, Case{0, false}}) {
        Fixture t(5);
        t.add(cube(1, 2, 3));
        t.add({{4, 5}});
        t.S.ls_mems_num = 200000;
        t.S.ls_best_unsat_num = k.previous_best;
        const std::vector<char> sentinel = {1, 1, 1, 1, 1};
        t.S.ls_best_soln = sentinel;
        bool res = true;
        const std::string out = t.captured([&] { res = t.S.call_ls(false); });
        EXPECT_FALSE(res);
        EXPECT_FALSE(t.S.solved_by_ls);
        EXPECT_EQ(P(t.S.zerva)._best_found_cost, 1);
        EXPECT_TRUE(std::regex_match(out, kLine)) << out;
        if (k.replaced) {
            EXPECT_EQ(t.S.ls_best_unsat_num, 1);
            EXPECT_EQ(t.S.ls_best_soln, t.S.ls_mediation_soln);
        } else {
            EXPECT_EQ(t.S.ls_best_unsat_num, 0);
            EXPECT_EQ(t.S.ls_best_soln, sentinel);
        }
        // The stored assignment is the run's best one.
        int falsified = 0;
        for (const auto& cl : t.problem) falsified += !satisfies({cl}, t.S.ls_mediation_soln);
        EXPECT_EQ(falsified, 1);
    }
}

TEST(LocalSearchCall, PropagatedStartFollowsClausesThenPhases) {
    // x1 is decided but not yet propagated; (-1 2) forces x2 against its phase,
    // (-2 3 4) then needs x3 or x4; x5 and x6 are free and take their phases.
    Fixture t(6);
    t.add({{-1, 2}, {-2, 3, 4}, {-5, -3, -4}, {5, 6}});
    for (int v = 0; v < 6; v++) t.S.polarity[v] = 1;  // everything prefers false ...
    t.S.polarity[5] = 0;                               // ... except x6
    t.decide(1);
    const int qhead = t.S.qhead;
    const int trail = t.S.trail.size();

    bool res = false;
    const std::string out = t.captured([&] { res = t.S.call_ls(true); });
    // The start satisfies everything, so the run returns it unchanged.
    ASSERT_TRUE(res) << out;
    EXPECT_EQ(P(t.S.zerva)._init_unsat_nums, 0);
    EXPECT_EQ(P(t.S.zerva)._step, 0);
    const std::vector<char>& s = t.S.ls_mediation_soln;
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[2] + s[3], 1);  // one of x3, x4 forced true, the other its phase
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], 1);
    EXPECT_TRUE(std::regex_match(out, kLine)) << out;

    // The real assignment is untouched, the watches are still sound, and the
    // engine propagates on as before.
    EXPECT_EQ(t.S.qhead, qhead);
    EXPECT_EQ(t.S.trail.size(), trail);
    EXPECT_EQ(t.S.value(L(2)), lbool_Undef);
    expectWatchesConsistent(t.S, t.S.clauses);
    EXPECT_EQ(t.S.propagate(), CRef_Undef);
    EXPECT_EQ(t.S.value(L(2)), lbool_True);
}

// Random formulas and partial assignments: the propagated start keeps every
// real value, the watch lists stay consistent, and the engine still solves.
TEST(LocalSearchCall, PropagatedStartKeepsTheEngineSound) {
    std::mt19937 rng(17);
    int sat_rounds = 0, unsat_rounds = 0, partial = 0;
    for (int round = 0; round < 40; round++) {
        const int n = 14;
        Fixture t(n);
        Formula f;
        for (int c = 0; c < 50; c++) {
            const int k = 2 + (int)(rng() % 3);
            std::vector<int> cl;
            while ((int)cl.size() < k) {
                int v = 1 + (int)(rng() % n);
                bool dup = false;
                for (int d : cl) dup |= std::abs(d) == v;
                if (!dup) cl.push_back(rng() % 2 ? v : -v);
            }
            f.push_back(cl);
        }
        bool ok = true;
        for (const auto& cl : f) {
            vec<Lit> ps;
            for (int d : cl) ps.push(L(d));
            ok = ok && t.S.addClause_(ps);
        }
        if (!ok) continue;
        for (int v = 0; v < n; v++) t.S.polarity[v] = (char)(rng() % 2);
        // Decide until a conflict would come or half the variables are set.
        for (int d = 0; d < 4; d++) {
            const Var v = (Var)(rng() % n);
            if (t.S.value(v) != lbool_Undef) continue;
            t.decide(rng() % 2 ? v + 1 : -(v + 1));
            if (t.S.propagate() != CRef_Undef) {
                t.S.cancelUntil(t.S.decisionLevel() - 1);
                break;
            }
        }
        std::vector<lbool> before(n);
        for (int v = 0; v < n; v++) before[v] = t.S.value(v);
        partial += t.S.decisionLevel() > 0;

        t.S.buildPropagatedStart();
        for (int v = 0; v < n; v++) {
            if (before[v] != lbool_Undef) {
                EXPECT_EQ(t.S.ls_mediation_soln[v], before[v] == lbool_True ? 1 : 0);
            }
            EXPECT_EQ(t.S.value(v), before[v]);
        }
        expectWatchesConsistent(t.S, t.S.clauses);

        // Solve on from here and compare with brute force.
        t.S.cancelUntil(0);
        t.S.ls_mems_num = 20000;  // the solve's first local search call
        bool sat = false;
        for (uint32_t m = 0; m < (1u << n) && !sat; m++) {
            std::vector<char> a(n);
            for (int v = 0; v < n; v++) a[v] = (m >> v) & 1;
            sat = satisfies(f, a);
        }
        lbool r = lbool_Undef;
        t.captured([&] { r = t.S.solve_(); });
        ASSERT_EQ(r == lbool_True, sat) << "round " << round;
        (sat ? sat_rounds : unsat_rounds)++;
        if (sat) {
            std::vector<char> a(n);
            for (int v = 0; v < n; v++) a[v] = t.S.model[v] == lbool_True;
            EXPECT_TRUE(satisfies(f, a)) << "round " << round;
        }
    }
    // Both verdicts and real partial assignments were met.
    EXPECT_GE(sat_rounds, 5);
    EXPECT_GE(unsat_rounds, 5);
    EXPECT_GE(partial, 20);
}

TEST(LocalSearchCall, EmptyInstanceIsRefusedWithoutSideEffects) {
    Fixture t(3);  // variables but no clause and no unit
    t.S.ls_best_unsat_num = 7;
    bool res = true;
    const std::string out = t.captured([&] { res = t.S.call_ls(false); });
    EXPECT_FALSE(res);
    EXPECT_EQ(out, "");  // an empty formula is no error: nothing is built, nothing printed
    EXPECT_EQ(t.S.ls_call_num, 0);
    EXPECT_EQ(t.S.ls_best_unsat_num, 7);
    EXPECT_EQ(t.S.ls_mediation_soln, std::vector<char>(3, 0));

    Fixture none(0);
    const std::string out2 = none.captured([&] { res = none.S.call_top_trail_local_search(); });
    EXPECT_FALSE(res);
    EXPECT_EQ(out2, "");
    EXPECT_EQ(none.S.ls_call_num, 0);
}

TEST(LocalSearchCall, NoRunOnceInterrupted) {
    Fixture t(3);
    t.add(cube(1, 2, 3));
    t.S.asynch_interrupt = true;
    for (bool top : {false, true}) {
        bool res = true;
        const std::string out = t.captured(
            [&] { res = top ? t.S.call_top_trail_local_search() : t.S.call_ls(false); });
        EXPECT_FALSE(res);
        EXPECT_EQ(out, "");  // neither built nor run, so no log line
        EXPECT_EQ(t.S.ls_call_num, 0);
        EXPECT_FALSE(t.S.solved_by_ls);
    }
}

TEST(Rephase, RandomRephaseByRanges) {
    struct Case {
        const char* name;
        int best, med, top, reverse;
        int source;  // 0 best, 1 mediation, 2 top trail, 3 unchanged
        bool inverted;
    };
    const Case cases[] = {
        {"best", 1000, 0, 0, 0, 0, false},
        {"mediation", 0, 1000, 0, 0, 1, false},
        {"top trail, no new run", 0, 0, 1000, 0, 2, false},
        {"nothing", 0, 0, 0, 0, 3, false},
        {"nothing, then inverted", 0, 0, 0, 1000, 3, true},
        {"best, then inverted", 1000, 0, 0, 1000, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture t(4);
        t.add({{1, 2}});
        t.S.ls_best_soln = {1, 0, 0, 1};
        t.S.ls_mediation_soln = {0, 1, 0, 1};
        t.S.top_trail_local_search_soln = {1, 1, 0, 0};
        const std::vector<char> old = {0, 0, 1, 1};
        for (int v = 0; v < 4; v++) t.S.polarity[v] = old[v];
        t.S._opt_ls_best = k.best;
        t.S._opt_ls_med = k.med;
        t.S._opt_top_trl = k.top;
        t.S._opt_diverse_reverse = k.reverse;

        EXPECT_FALSE(t.S.rand_rephase_new());
        const std::vector<char>* sources[] = {&t.S.ls_best_soln, &t.S.ls_mediation_soln,
                                              &t.S.top_trail_local_search_soln};
        for (int v = 0; v < 4; v++) {
            int want = k.source < 3 ? 1 - (*sources[k.source])[v] : old[v];
            if (k.inverted) want = 1 - want;
            EXPECT_EQ(t.S.polarity[v], want) << "variable " << v;
        }
        EXPECT_EQ(t.S.trail_search.mediation_used, k.source == 1);
        EXPECT_EQ(t.S.ls_call_num, 0);
    }
}

TEST(Rephase, TopTrailRunOnlyAfterTheTrailGrew) {
    // Satisfiable from the top-trail assignment: the run ends the search.
    {
        Fixture t(4);
        t.add({{1, 2}, {-1, 3}, {-2, -3}, {3, 4}});
        t.S.top_trail_soln = {0, 0, 0, 0};
        t.S.top_trail_improved = true;
        t.S._opt_ls_best = t.S._opt_ls_med = 0;
        t.S._opt_top_trl = 1000;
        bool res = false;
        const std::string out = t.captured([&] { res = t.S.rand_rephase_new(); });
        ASSERT_TRUE(res);
        EXPECT_TRUE(t.S.solved_by_ls);
        EXPECT_TRUE(satisfies(t.problem, t.S.ls_mediation_soln));
        EXPECT_EQ(t.S.ls_mediation_soln, t.S.top_trail_local_search_soln);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, kLine)) << out;
        EXPECT_EQ(m[1], "LS_top_trl");
        EXPECT_EQ(m[3], "1");
    }
    // Unsatisfiable: the failed run clears the flag and later rephasings reuse
    // its result without running again.
    {
        Fixture t(4);
        t.add(cube(1, 2, 3));
        t.S.ls_mems_num_top = 100000;
        t.S.top_trail_improved = true;
        t.S._opt_ls_best = t.S._opt_ls_med = t.S._opt_diverse_reverse = 0;
        t.S._opt_top_trl = 1000;
        t.S.ls_best_unsat_num = 9;
        bool res = true;
        const std::string out = t.captured([&] { res = t.S.rand_rephase_new(); });
        EXPECT_FALSE(res);
        EXPECT_FALSE(t.S.solved_by_ls);
        EXPECT_FALSE(t.S.top_trail_improved);
        EXPECT_EQ(t.S.ls_call_num, 1);
        EXPECT_EQ(t.S.ls_best_unsat_num, 9);  // not a call_ls run
        for (int v = 0; v < 4; v++)
            EXPECT_EQ(t.S.polarity[v], 1 - t.S.top_trail_local_search_soln[v]);
        const std::string again = t.captured([&] { res = t.S.rand_rephase_new(); });
        EXPECT_FALSE(res);
        EXPECT_EQ(again, "");
        EXPECT_EQ(t.S.ls_call_num, 1);
    }
}

TEST(Rephase, InfoBasedRephaseFeedsTheActiveHeuristic) {
    struct Case {
        const char* name;
        bool distance, vsids;
    };
    for (const Case& k : {Case{"distance", true, false}, Case{"VSIDS", false, true},
                          Case{"CHB", false, false}}) {
        SCOPED_TRACE(k.name);
        Fixture t(4);
        t.add({{1, 2}});
        t.S.ls_mediation_soln = {1, 0, 1, 0};
        t.S.DISTANCE = k.distance;
        t.S.VSIDS = k.vsids;
        t.S.var_inc = 2.0;
        P(t.S.zerva).in_conflicts = {0, 2};
        P(t.S.zerva).conflict_ct = {5, 99, 0, 99};  // entries 1 and 3 are stale
        t.S.info_based_rephase();

        for (int v = 0; v < 4; v++) EXPECT_EQ(t.S.polarity[v], 1 - t.S.ls_mediation_soln[v]);
        const double act[] = {10, 0, 0, 0};
        const uint32_t confl[] = {5, 0, 1, 0};  // at least 1 for a listed variable
        for (int v = 0; v < 4; v++) {
            EXPECT_EQ(t.S.activity_VSIDS[v], k.vsids ? act[v] : 0.0) << v;
            EXPECT_EQ(t.S.chb[v].conflicted, !k.distance && !k.vsids ? confl[v] : 0u) << v;
        }
        if (k.vsids) {
            EXPECT_EQ(t.S.order_heap_VSIDS[0], 0);  // moved to the top
        }
    }

    // Rescaling when an activity passes 1e100.
    Fixture t(3);
    t.add({{1, 2}});
    t.S.DISTANCE = false;
    t.S.VSIDS = true;
    t.S.var_inc = 1e99;
    t.S.activity_VSIDS[1] = 4e99;
    P(t.S.zerva).in_conflicts = {2};
    P(t.S.zerva).conflict_ct = {0, 0, 20};
    t.S.info_based_rephase();
    EXPECT_DOUBLE_EQ(t.S.activity_VSIDS[2], 2e100 * 1e-100);
    EXPECT_DOUBLE_EQ(t.S.activity_VSIDS[1], 4e99 * 1e-100);
    EXPECT_DOUBLE_EQ(t.S.var_inc, 1e99 * 1e-100);
    EXPECT_EQ(t.S.order_heap_VSIDS[0], 2);
}
