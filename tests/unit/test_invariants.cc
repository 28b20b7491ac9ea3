// Unit tests of the invariant checker (core/invariants.cc): a consistent state passes, and each
// invariant broken on purpose in a small hand-built state is reported by name; the watch lists
// only by the full check.  checkInvariants() ends the process with the message.  And the state a
// real search leaves behind passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

// Six variables; problem clauses (1 2 3), (-1 4), (-4 5 6), (-2 -5); a core learnt clause
// (3 4 5) and a tier-2 one (-3 6 2).  Decisions 1 and -5 give the trail 1 4 | -5 6, where 4 has
// a binary reason and 6 a long one at level 2.
struct Fixture {
    Solver S;
    CRef first, reason6, core, tier2;
    Fixture() {
        S.verbosity = 0;
        for (int i = 0; i < 6; i++) S.newVar();
        first = store({1, 2, 3}, S.clauses, Clause::LIVE);
        store({-1, 4}, S.clauses, Clause::LIVE);
        reason6 = store({-4, 5, 6}, S.clauses, Clause::LIVE);
        store({-2, -5}, S.clauses, Clause::LIVE);
        core = store({3, 4, 5}, S.learnts_core, Solver::CORE);
        tier2 = store({-3, 6, 2}, S.learnts_tier2, Solver::TIER2);
        decide(1);
        decide(-5);
    }
    // An attached clause in `list`: a learnt one (of LBD 2) unless the list is S.clauses.
    CRef store(std::initializer_list<int> lits, vec<CRef>& list, unsigned mark) {
        vec<Lit> ps;
        for (int d : lits) ps.push(L(d));
        const bool learnt = &list != &S.clauses;
        CRef cr = S.ca.alloc(ps, learnt);
        if (learnt) S.ca[cr].set_lbd(2);
        S.ca[cr].mark(mark);
        list.push(cr);
        S.attachClause(cr);
        return cr;
    }
    void decide(int d) {
        S.newDecisionLevel();
        S.uncheckedEnqueue(L(d), S.decisionLevel());
        EXPECT_EQ(S.propagate(), CRef_Undef);
    }
};

struct BreakCase {
    const char* name;
    std::function<void(Fixture&)> corrupt;
    const char* message; // a part of the report
    bool watches_only;   // only the full check can see it
};

const std::vector<BreakCase>& breakCases() {
    static const std::vector<BreakCase> cases = {
        {"assignment_lost", [](Fixture& f) { Solver::setUndef(f.S.vals, var(L(4))); },
         "trail: literal 4 at position 1 is not true", false},
        {"assigned_off_trail", [](Fixture& f) { Solver::setTrue(f.S.vals, mkLit(var(L(3)))); },
         "trail: variable 3 is assigned but not on the trail", false},
        {"level_too_high", [](Fixture& f) { f.S.vardata[var(L(6))].level = 7; },
         "level: variable 6 has level 7", false},
        {"decision_with_reason", [](Fixture& f) { f.S.vardata[var(L(5))].reason = f.S.clauses[3]; },
         "trail: the first literal of level 2 is not its decision", false},
        {"reason_without_literal", [](Fixture& f) { f.S.vardata[var(L(6))].reason = f.first; },
         "reason: the reason of variable 6 lacks its literal", false},
        {"reason_literal_not_first",
         [](Fixture& f) {
             Clause& c = f.S.ca[f.reason6];
             std::swap(c[0], c[2]);
         },
         "reason: literal 6 is not first", false},
        {"reason_removed", [](Fixture& f) { f.S.ca[f.reason6].mark(Solver::REMOVED); },
         "reason: variable 6 has a removed reason", false},
        {"seen_left_set", [](Fixture& f) { f.S.seen[var(L(2))] = 1; }, "seen: variable 2 is marked",
         false},
        {"heap_position_table",
         [](Fixture& f) {
             KeyedHeap& h = f.S.activeHeap();
             h.indices[h.heap[0]] = h.heap.size() - 1;
         },
         "position table disagrees", false},
        {"heap_order",
         [](Fixture& f) {
             KeyedHeap& h = f.S.activeHeap();
             ASSERT_EQ(&h, &f.S.order_heap_distance);
             ASSERT_GE(h.heap.size(), 2);
             f.S.activity_distance[h.heap.last()] = 1e9; // without telling the heap
         },
         "heap out of order", false},
        {"heap_stale_key",
         [](Fixture& f) {
             // The top's score grows behind the heap's back: the order still holds, but the
             // copy in its slot is not the score any more.
             KeyedHeap& h = f.S.activeHeap();
             ASSERT_GE(h.heap.size(), 1);
             f.S.activity_distance[h.heap[0]] += 1.0;
         },
         "heap holds a stale key for variable", false},
        {"heap_lost_variable",
         [](Fixture& f) {
             // 2 and 3 are unassigned decision variables: the active heap must hold both.
             KeyedHeap& h = f.S.activeHeap();
             while (!h.empty()) h.removeMin();
         },
         "missing from the active heap", false},
        {"problem_clause_with_tier", [](Fixture& f) { f.S.ca[f.first].mark(Solver::CORE); },
         "tiers: the problem list holds a clause with the tier mark 3", false},
        {"learnt_in_problem_list", [](Fixture& f) { f.S.clauses.push(f.tier2); },
         "tiers: the problem list holds a clause with the tier mark 2", false},
        {"watcher_lost",
         [](Fixture& f) {
             const Clause& c = f.S.ca[f.core];
             remove(f.S.watches[~c[1]], Solver::Watcher(f.core, c[0]));
         },
         "watches: a listed core clause has 1 watchers instead of 2", true},
        {"binary_blocker_wrong",
         [](Fixture& f) {
             vec<Solver::Watcher>& ws = f.S.watches_bin[L(5)]; // of (-2 -5), watching -5
             ASSERT_EQ(ws.size(), 1);
             ws[0].blocker = L(3);
         },
         "blocker outside its clause", true},
        {"tier_mark_without_list",
         [](Fixture& f) { f.S.ca[f.core].mark(Solver::TIER2); }, // left in the core list only
         "watches: a watched learnt clause is not listed under its mark 2", true},
    };
    return cases;
}

} // namespace

TEST(Invariants, ConsistentStatePasses) {
    Fixture f;
    ASSERT_EQ(f.S.decisionLevel(), 2);
    ASSERT_EQ(f.S.value(L(6)), lbool_True);
    ASSERT_EQ(f.S.reason(var(L(6))), f.reason6);
    EXPECT_EQ(f.S.brokenInvariant(true), "");
    EXPECT_EQ(f.S.brokenInvariant(false), "");
}

TEST(Invariants, EachBrokenInvariantIsNamed) {
    for (const BreakCase& bc : breakCases()) {
        SCOPED_TRACE(bc.name);
        Fixture f;
        bc.corrupt(f);
        const std::string full = f.S.brokenInvariant(true);
        EXPECT_NE(full.find(bc.message), std::string::npos) << "reported: " << full;
        const std::string cheap = f.S.brokenInvariant(false);
        if (bc.watches_only) {
            EXPECT_EQ(cheap, "");
        } else {
            EXPECT_EQ(cheap, full);
        }
    }
}

TEST(InvariantsDeathTest, CheckEndsTheProcessNamingTheInvariant) {
    Fixture f;
    f.S.seen[var(L(3))] = 1;
    EXPECT_DEATH(f.S.checkInvariants("the test"),
                 "invariant broken at the test .*seen: variable 3");
}

// The state every solve leaves behind, over random formulas of both verdicts; the last one is
// large enough for restarts and a tier-2 reduction.
TEST(Invariants, HoldAfterSearch) {
    std::mt19937 g(7);
    uint64_t last_conflicts = 0;
    for (int round = 0; round < 6; round++) {
        Solver S;
        S.verbosity = 0;
        S.ls_mems_num = 20000;
        const int n = round == 5 ? 190 : 100;
        for (int i = 0; i < n; i++) S.newVar();
        for (int k = 0; k < (round == 5 ? 840 : round % 2 ? 450 : 420); k++) {
            vec<Lit> ps;
            for (int j = 0; j < 3; j++) ps.push(mkLit((int)(g() % n), g() & 1));
            S.addClause_(ps);
        }
        S.solve_();
        if (round == 5) last_conflicts = S.conflicts;
        EXPECT_EQ(S.brokenInvariant(true), "") << "round " << round;
    }
    EXPECT_GT(last_conflicts, 10000u);  // the last one ran into restarts and a reduction
}
