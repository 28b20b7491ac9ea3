// The techniques added beside the original search (options in core/SolverOptions.cc): each one's effect when
// its option is on, and no effect when it is off.  Literals are written in DIMACS notation.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

struct Engine {
    Solver S;
    explicit Engine(int nvars) {
        S.verbosity = 0;
        for (int i = 0; i < nvars; i++) S.newVar();
    }
    void add(std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int d : lits) ps.push(L(d));
        ASSERT_TRUE(S.addClause_(ps));
    }
    void decide(int d) {
        S.newDecisionLevel();
        S.uncheckedEnqueue(L(d), S.decisionLevel());
    }
};

// Pigeonhole formula: `holes` + 1 pigeons in `holes` holes, unsatisfiable.
void pigeonhole(Engine& e, int holes) {
    auto x = [holes](int p, int h) { return p * holes + h + 1; };
    for (int p = 0; p <= holes; p++) {
        vec<Lit> ps;
        for (int h = 0; h < holes; h++) ps.push(L(x(p, h)));
        ASSERT_TRUE(e.S.addClause_(ps));
    }
    for (int h = 0; h < holes; h++)
        for (int p = 0; p <= holes; p++)
            for (int q = p + 1; q <= holes; q++) e.add({-x(p, h), -x(q, h)});
}

}  // namespace

// ---- first local search budget ---------------------------------------------------------------

TEST(FirstLocalSearchBudget, ScalesWithTheFormulaBetweenFloorAndFixedBudget) {
    struct Case {
        int scale;
        uint64_t literals;
        int64_t expected;
    };
    const int64_t fixed = 50000000;
    const Case cases[] = {
        {0, 1000, fixed},               // off: the fixed budget whatever the size
        {0, 100000000, fixed},
        {1000, 5000, 5000000},          // in range: scale x literals
        {1000, 50, 100000},             // tiny formula: the floor
        {1000, 1000000, fixed},         // large formula: capped by the fixed budget
        {1, 60000000, fixed},
    };
    for (const Case& c : cases) {
        Solver S;
        ASSERT_EQ(S.ls_mems_num, fixed);
        S.ls_first_scale = c.scale;
        S.clauses_literals = c.literals;
        EXPECT_EQ(S.firstLocalSearchBudget(), c.expected)
            << "scale " << c.scale << ", literals " << c.literals;
    }
}

TEST(FirstLocalSearchBudget, TheFirstRunStopsAtTheScaledBudget) {
    // A small unsatisfiable formula is decided before rephasing starts, so the first run is the
    // only local search run and the engine object still holds its step count afterwards.  A
    // step costs at least one unit of work, so a run within its budget takes at most that many
    // steps.
    long long steps[2];
    for (int on = 0; on < 2; on++) {
        Engine e(30);
        pigeonhole(e, 5);
        e.S.ls_first_scale = on ? 20 : 0;
        const int64_t budget = e.S.firstLocalSearchBudget();
        EXPECT_EQ(budget, on ? 100000 : e.S.ls_mems_num);
        EXPECT_EQ(e.S.solve_(), lbool_False);
        EXPECT_EQ(e.S.ls_call_num, 1);
        steps[on] = e.S.zerva.steps();
        EXPECT_GT(steps[on], 0) << "on " << on;
        EXPECT_LE(steps[on], budget) << "on " << on;
    }
    EXPECT_LT(steps[1] * 10, steps[0]);
}

// ---- reason-side bumping ---------------------------------------------------------------------

TEST(ReasonBump, BumpsReasonVariablesOnlyInVsidsModeWithTheOption) {
    // 1@1 implies 2 through (-1 v 2); 3@2 implies 4 through (-3 v -2 v 4); (-3 v -2 v -4)
    // conflicts.  The learnt clause is (-3 v -2); variable 1 is met only as the reason of -2's
    // variable, variable 5 not at all.
    struct Case {
        bool vsids, option;
        bool bumped;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        Engine e(5);
        e.add({-1, 2});
        e.add({-3, -2, 4});
        e.add({-3, -2, -4});
        e.S.reason_bump = c.option;
        e.S.VSIDS = c.vsids;
        e.decide(1);
        ASSERT_EQ(e.S.propagate(), CRef_Undef);
        e.decide(3);
        CRef confl = e.S.propagate();
        ASSERT_NE(confl, CRef_Undef);
        vec<Lit> learnt;
        int bt, lbd;
        e.S.analyze(confl, learnt, bt, lbd);
        const char* label = c.vsids ? (c.option ? "vsids, on" : "vsids, off")
                                    : (c.option ? "chb, on" : "chb, off");
        // The learnt clause is the same either way.
        ASSERT_EQ(learnt.size(), 2) << label;
        EXPECT_EQ(learnt[0], L(-3)) << label;
        EXPECT_EQ(learnt[1], L(-2)) << label;
        EXPECT_EQ(bt, 1) << label;
        EXPECT_EQ(e.S.activity_VSIDS[0] > 0, c.bumped) << label;
        EXPECT_EQ(e.S.activity_VSIDS[4], 0) << label;
        if (c.vsids) {
            // The analysis's own bumps are untouched: 2, 3, 4 as without the option.
            EXPECT_GT(e.S.activity_VSIDS[1], 0) << label;
            EXPECT_GT(e.S.activity_VSIDS[2], 0) << label;
            EXPECT_GT(e.S.activity_VSIDS[3], 0) << label;
            // Half a bump for the reason variable, less than any analysed one.
            if (c.bumped) {
                EXPECT_LT(e.S.activity_VSIDS[0], e.S.activity_VSIDS[1]) << label;
            }
        }
        for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0) << label << ", var " << v;
    }
}

// One random 3-SAT formula near the threshold (70 variables, 300 clauses, from `seed`), solved
// by the CDCL search alone (no local search budget) with a technique off and on (`set`); every
// model is checked against the formula.  Returns the two verdicts and the conflicts of the run
// with the technique on.
struct OffAndOn {
    lbool verdict[2];
    uint64_t conflicts_on;
};
static OffAndOn solveOffAndOn(unsigned seed, void (*set)(Solver&, bool)) {
    std::mt19937 gen(seed);
    std::vector<std::vector<int>> cls;
    const int vars = 70;
    for (int i = 0; i < 300; i++) {
        std::vector<int> c;
        for (int k = 0; k < 3; k++) {
            const int v = (int)(gen() % vars) + 1;
            c.push_back(gen() % 2 ? v : -v);
        }
        cls.push_back(c);
    }
    OffAndOn r{};
    for (int on = 0; on < 2; on++) {
        Engine e(vars);
        bool ok = true;
        for (auto& c : cls) {
            vec<Lit> ps;
            for (int d : c) ps.push(L(d));
            ok = e.S.addClause_(ps) && ok;
        }
        set(e.S, on != 0);
        e.S.ls_mems_num = 0;
        r.verdict[on] = ok ? e.S.solve_() : lbool_False;
        if (on) r.conflicts_on = e.S.conflicts;
        if (r.verdict[on] == lbool_True)
            for (auto& c : cls) {
                bool satisfied = false;
                for (int d : c)
                    satisfied |= e.S.model[std::abs(d) - 1] == (d > 0 ? lbool_True : lbool_False);
                EXPECT_TRUE(satisfied) << "seed " << seed;
            }
    }
    return r;
}

TEST(ReasonBump, WholeSolvesAgreeWithTheOriginalSearch) {
    // With the option the verdict is the same as without it, and every model satisfies the
    // formula.
    int sat = 0, unsat = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        const OffAndOn r = solveOffAndOn(seed, [](Solver& S, bool on) { S.reason_bump = on; });
        EXPECT_EQ(r.verdict[0], r.verdict[1]) << "seed " << seed;
        if (r.verdict[1] == lbool_True) sat++;
        if (r.verdict[1] == lbool_False && r.conflicts_on > 0) unsat++;
    }
    // The table covers both verdicts.
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
}

// ---- target phases ---------------------------------------------------------------------------

TEST(TargetPhase, TakesTheLongestConflictFreePrefixAndDecidesByIt) {
    // Decisions -1@1, 2@2, -3@3 (each with a propagated literal), then a conflict on level 3:
    // the prefix below it (levels 1 and 2) becomes the target; a later conflict with a shorter
    // prefix leaves it alone.
    Engine e(6);
    e.add({1, 4});    // -1 implies 4
    e.add({-2, -5});  // 2 implies -5
    e.S.target_phases = true;
    e.S.VSIDS = true;
    e.decide(-1);
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    e.decide(2);
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    e.decide(-3);
    e.S.updateTargetPhase(3);
    EXPECT_EQ(e.S.target_size, 4);
    const char expected[6] = {2, 1, 0, 1, 2, 0};  // 0: no target, 1: true, 2: false
    for (int v = 0; v < 6; v++) EXPECT_EQ(e.S.target_phase[v], expected[v]) << "var " << v;

    e.S.updateTargetPhase(2);  // shorter prefix (level 1 only): no change
    EXPECT_EQ(e.S.target_size, 4);
    e.S.updateTargetPhase(0);  // level 0: nothing to take
    EXPECT_EQ(e.S.target_size, 4);

    // Decisions follow the target where there is one, the saved phase elsewhere, and the saved
    // phase only outside VSIDS mode or without the option.
    e.S.polarity[0] = 0;  // saved: true, target: false
    e.S.polarity[2] = 0;  // saved: true, no target
    e.S.polarity[1] = 1;  // saved: false, target: true
    struct Case {
        bool option, vsids;
        bool sign0, sign1;
    };
    const Case cases[] = {{true, true, true, false}, {true, false, false, true},
                          {false, true, false, true}};
    for (const Case& c : cases) {
        e.S.target_phases = c.option;
        e.S.VSIDS = c.vsids;
        EXPECT_EQ(e.S.decisionSign(0), c.sign0) << c.option << c.vsids;
        EXPECT_EQ(e.S.decisionSign(1), c.sign1) << c.option << c.vsids;
        EXPECT_FALSE(e.S.decisionSign(2)) << c.option << c.vsids;
    }

    e.S.resetTargetPhase();
    EXPECT_EQ(e.S.target_size, 0);
    for (int v = 0; v < 6; v++) EXPECT_EQ(e.S.target_phase[v], 0) << "var " << v;
}

TEST(TargetPhase, WholeSolvesAgreeWithTheOriginalSearch) {
    // As for reason-side bumping: same verdicts, models that satisfy the formula, both verdicts
    // covered.
    int sat = 0, unsat = 0;
    for (unsigned seed = 21; seed <= 32; seed++) {
        const OffAndOn r = solveOffAndOn(seed, [](Solver& S, bool on) { S.target_phases = on; });
        EXPECT_EQ(r.verdict[0], r.verdict[1]) << "seed " << seed;
        if (r.verdict[1] == lbool_True) sat++;
        if (r.verdict[1] == lbool_False) unsat++;
    }
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
}

// ---- eager subsumption -----------------------------------------------------------------------

TEST(EagerSubsume, NewLearntClauseDeletesTheRecentOnesItSubsumes) {
    Engine e(8);
    // Learnt clauses in the window: (1 2 3 4) and (1 2 5) are supersets of (1 2), (1 -2 3) and
    // (3 6) are not, and (1 2 7) is a superset but the reason of a current assignment.
    auto learn = [&](std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int d : lits) ps.push(L(d));
        const CRef cr = e.S.ca.alloc(ps, true);
        e.S.ca[cr].mark(Solver::LOCAL);
        e.S.learnts_local.push(cr);
        e.S.attachClause(cr);
        return cr;
    };
    const CRef a = learn({1, 2, 3, 4});
    const CRef b = learn({1, -2, 3});
    const CRef c = learn({3, 6});
    const CRef d = learn({1, 2, 5});
    const CRef r = learn({7, 1, 2});
    for (CRef x : {a, b, c, d, r}) e.S.eagerSubsume(x);  // each enters the window
    EXPECT_EQ(e.S.eager_subsumed, 0u);                   // none subsumes an earlier one
    // 7 implied by (7 1 2) under -1 -2: the clause is locked.
    e.decide(-1);
    e.decide(-2);
    e.S.uncheckedEnqueue(L(7), e.S.decisionLevel(), r);
    const CRef n = learn({2, 1});
    e.S.eagerSubsume(n);
    EXPECT_EQ(e.S.eager_subsumed, 2u);
    EXPECT_TRUE(e.S.removed(a));
    EXPECT_TRUE(e.S.removed(d));
    EXPECT_FALSE(e.S.removed(b));
    EXPECT_FALSE(e.S.removed(c));
    EXPECT_FALSE(e.S.removed(r));
    // The window holds the last eager_window clauses: the oldest leaves it.
    for (int k = 0; k < Solver::eager_window; k++) e.S.eagerSubsume(learn({5, 6, 8}));
    EXPECT_EQ(e.S.eager_recent.size(), Solver::eager_window);
    for (int k = 0; k < e.S.eager_recent.size(); k++) EXPECT_NE(e.S.eager_recent[k], n);
}

TEST(EagerSubsume, WholeSolvesAgreeWithTheOriginalSearch) {
    int sat = 0, unsat = 0;
    for (unsigned seed = 41; seed <= 52; seed++) {
        const OffAndOn r = solveOffAndOn(seed, [](Solver& S, bool on) { S.eager_subsume = on; });
        EXPECT_EQ(r.verdict[0], r.verdict[1]) << "seed " << seed;
        if (r.verdict[1] == lbool_True) sat++;
        if (r.verdict[1] == lbool_False) unsat++;
    }
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
}

// ---- mode switches by effort -------------------------------------------------------------------

TEST(ModeSwitch, ByEpisodesOrByTheWorkOfEachPhase) {
    Engine e(2);
    // By episodes: after branching_change + 1 of them.
    e.S.switch_heristic_mod = 3;
    e.S.startModeSchedule();
    e.S.starts += 3;
    EXPECT_FALSE(e.S.timeToSwitchMode());
    e.S.starts += 1;
    EXPECT_TRUE(e.S.timeToSwitchMode());
    // By work: the k-th pair of phases gets k times the effort each, episodes do not count.
    e.S.mode_switch_effort = 1000;
    e.S.startModeSchedule();
    const uint64_t phases[] = {1000, 1000, 2000, 2000, 3000};
    for (uint64_t len : phases) {
        e.S.starts += 100;
        e.S.propagations += len - 1;
        EXPECT_FALSE(e.S.timeToSwitchMode()) << len;
        e.S.propagations += 1;
        EXPECT_TRUE(e.S.timeToSwitchMode()) << len;
        e.S.modeSwitched();
    }
}
