// Unit tests of the CDCL engine: clause entry, propagation, backtracking,
// analysis, the learnt clause tiers, compaction, and whole solves checked
// against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

// DIMACS-style literal to engine literal.
Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

struct Engine {
    Solver S;
    explicit Engine(int nvars) {
        S.verbosity = 0;
        for (int i = 0; i < nvars; i++) S.newVar();
    }
    bool add(std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int d : lits) ps.push(L(d));
        return S.addClause_(ps);
    }
    void decide(int d) {
        S.newDecisionLevel();
        S.uncheckedEnqueue(L(d), S.decisionLevel());
    }
    lbool val(int d) { return S.value(L(d)); }
};

// Every attached clause has exactly its two watchers, in the right family.
void expectWatchesConsistent(Solver& S) {
    S.watches.cleanAll();
    S.watches_bin.cleanAll();
    auto count = [&](OccLists<Lit, vec<Solver::Watcher>, Solver::WatcherDeleted>& ws, Lit l,
                     CRef cr) {
        int n = 0;
        vec<Solver::Watcher>& list = ws[l];
        for (int i = 0; i < list.size(); i++)
            if (list[i].cref == cr) n++;
        return n;
    };
    auto check = [&](vec<CRef>& cs) {
        for (int i = 0; i < cs.size(); i++) {
            const Clause& c = S.ca[cs[i]];
            if (c.mark() == Solver::REMOVED) continue;
            auto& ws = c.size() == 2 ? S.watches_bin : S.watches;
            EXPECT_EQ(count(ws, ~c[0], cs[i]), 1);
            EXPECT_EQ(count(ws, ~c[1], cs[i]), 1);
        }
    };
    check(S.clauses);
    check(S.learnts_core);
    check(S.learnts_tier2);
    check(S.learnts_local);
}

}  // namespace

TEST(EngineClauses, NormalisationOnEntry) {
    Engine e(3);
    EXPECT_TRUE(e.add({1, -1, 2}));  // tautology: nothing stored
    EXPECT_EQ(e.S.nClauses(), 0);
    EXPECT_TRUE(e.add({1, 1, 2}));  // duplicate literal dropped
    ASSERT_EQ(e.S.nClauses(), 1);
    EXPECT_EQ(e.S.ca[e.S.clauses[0]].size(), 2);
    EXPECT_TRUE(e.add({-3}));  // unit: asserted and propagated
    EXPECT_EQ(e.val(-3), lbool_True);
    EXPECT_TRUE(e.add({3, 1, 2}));  // false literal dropped -> a second (1 2)
    EXPECT_EQ(e.S.ca[e.S.clauses[1]].size(), 2);
    EXPECT_TRUE(e.add({-1}));
    EXPECT_EQ(e.val(2), lbool_True);  // propagated through (1 2)
    EXPECT_FALSE(e.add({-2}));        // conflicting unit
    EXPECT_FALSE(e.S.okay());
    EXPECT_FALSE(e.add({1, 2, 3}));   // refused once inconsistent
}

TEST(EngineClauses, AllFalseClauseMakesInconsistent) {
    Engine e(2);
    e.add({-1});
    e.add({-2});
    EXPECT_FALSE(e.add({1, 2}));
    EXPECT_FALSE(e.S.okay());
}

TEST(EnginePropagation, BinaryConflictReturnsAtOnce) {
    Engine e(4);
    e.add({-1, 2});
    e.add({-1, -2});
    e.add({-1, 3, 4});
    e.decide(1);
    uint64_t before = e.S.propagations;
    CRef confl = e.S.propagate();
    ASSERT_NE(confl, CRef_Undef);
    EXPECT_EQ(e.S.ca[confl].size(), 2);
    EXPECT_EQ(e.S.propagations, before);  // not counted for a binary conflict
    EXPECT_EQ(e.S.qhead, e.S.trail.size() - 1);  // just past 1, before the implied 2
}

TEST(EnginePropagation, ImpliedLiteralTakesHighestFalseLevel) {
    // Clause (5 v -1 v -2 v -3): with 1@1, 3@3 and 2 assigned at level 2 on top of
    // level 3 (as chronological backtracking allows), the implied 5 must get level 3
    // and the clause must be watched by 5 and by its level-3 literal -3.
    Engine e(5);
    e.add({5, -1, -2, -3});
    e.decide(1);
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    e.S.newDecisionLevel();  // level 2: empty
    e.decide(3);             // level 3
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    e.S.uncheckedEnqueue(L(2), 2);  // a literal of level 2 on top of level 3
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    EXPECT_EQ(e.val(5), lbool_True);
    EXPECT_EQ(e.S.level(var(L(5))), 3);
    const Clause& c = e.S.ca[e.S.clauses[0]];
    EXPECT_EQ(c[0], L(5));
    EXPECT_EQ(c[1], L(-3));
    expectWatchesConsistent(e.S);
}

// The search and vivification share one propagation loop and differ only in what an assignment
// records.  Given the same formula and the same assumptions (each on a level of its own, so no
// literal is implied below the current level), both must visit the same watchers in the same
// order: the same trail, reasons and conflict, the same clause literal order and watch lists,
// and the same count of propagated literals.
TEST(EnginePropagation, SearchAndVivificationPropagateAlike) {
    std::mt19937 rng(20261221);
    int conflicts_seen = 0;
    for (int round = 0; round < 40; round++) {
        const int nv = 30;
        Engine a(nv), b(nv);
        std::uniform_int_distribution<int> var_d(1, nv), len_d(2, 6), sign_d(0, 1);
        for (int k = 0; k < 110; k++) {
            std::vector<int> cl;
            int len = len_d(rng);
            while ((int)cl.size() < len) {
                int v = var_d(rng);
                bool dup = false;
                for (int x : cl) dup |= std::abs(x) == v;
                if (!dup) cl.push_back(sign_d(rng) ? v : -v);
            }
            vec<Lit> pa, pb;
            for (int d : cl) pa.push(L(d)), pb.push(L(d));
            ASSERT_TRUE(a.S.addClause_(pa));
            ASSERT_TRUE(b.S.addClause_(pb));
        }
        b.S.trailRecord = b.S.trail.size();
        CRef ca = CRef_Undef, cb = CRef_Undef;
        for (int step = 0; step < 12 && ca == CRef_Undef; step++) {
            int d = var_d(rng) * (sign_d(rng) ? 1 : -1);
            if (a.val(d) != lbool_Undef) continue;
            a.decide(d);
            b.S.simpleUncheckEnqueue(L(d));
            uint64_t pa0 = a.S.propagations, pb0 = b.S.s_propagations;
            ca = a.S.propagate();
            cb = b.S.simplePropagate();
            ASSERT_EQ(ca, cb) << "round " << round << " step " << step;
            EXPECT_EQ(a.S.propagations - pa0, b.S.s_propagations - pb0);
            ASSERT_EQ(a.S.trail.size(), b.S.trail.size());
            for (int i = 0; i < a.S.trail.size(); i++) {
                ASSERT_EQ(a.S.trail[i], b.S.trail[i]) << "round " << round << " at " << i;
                EXPECT_EQ(a.S.reason(var(a.S.trail[i])), b.S.reason(var(b.S.trail[i])));
            }
        }
        conflicts_seen += ca != CRef_Undef;
        for (int i = 0; i < a.S.clauses.size(); i++) {
            const Clause& x = a.S.ca[a.S.clauses[i]];
            const Clause& y = b.S.ca[b.S.clauses[i]];
            ASSERT_EQ(x.size(), y.size());
            for (int k = 0; k < x.size(); k++) EXPECT_EQ(x[k], y[k]) << "clause " << i;
        }
        for (int l = 0; l < 2 * nv; l++) {
            const vec<Solver::Watcher>& wa = a.S.watches[toLit(l)];
            const vec<Solver::Watcher>& wb = b.S.watches[toLit(l)];
            ASSERT_EQ(wa.size(), wb.size()) << "list " << l;
            for (int k = 0; k < wa.size(); k++) {
                EXPECT_EQ(wa[k].cref, wb[k].cref);
                EXPECT_EQ(wa[k].blocker, wb[k].blocker);
            }
        }
        expectWatchesConsistent(a.S);
    }
    // The rounds must reach conflicts too, not only quiet propagations.
    EXPECT_GT(conflicts_seen, 5);
    EXPECT_LT(conflicts_seen, 40);
}

// A literal implied by propagation gets exactly the bookkeeping of uncheckedEnqueue: the same
// value bytes for both of its literals, level and reason, and in CHB mode the same stamps, the
// same decayed score (looked up, or computed for an age beyond the table) and the same heap.
// Each case is run twice: once implied by propagation, once enqueued directly.
TEST(EnginePropagation, ImpliedLiteralGetsTheBookkeepingOfAnEnqueue) {
    struct Case {
        const char* name;
        bool vsids;
        bool binary;        // implied by a binary clause (-1 2), else by (-1 -3 2)
        uint64_t conflicts; // now; variable 2 was last unassigned at conflict 10
    };
    const Case cases[] = {
        {"chb, long clause, age 5", false, false, 15},
        {"chb, binary clause, age 5", false, true, 15},
        {"chb, long clause, age 0", false, false, 10},
        {"chb, long clause, age beyond the table", false, false, 10 + 5000},
        {"vsids, long clause", true, false, 15},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Engine by_prop(4), by_enqueue(4);
        CRef reason[2];
        Engine* es[2] = {&by_prop, &by_enqueue};
        for (int n = 0; n < 2; n++) {
            Engine& e = *es[n];
            e.S.VSIDS = k.vsids;
            if (k.binary) ASSERT_TRUE(e.add({-1, 2}));
            else ASSERT_TRUE(e.add({-1, -3, 2}));
            reason[n] = e.S.clauses.last();
            // Scores that let the decay reorder the CHB heap: variable 2 starts on top.
            const double act[4] = {0.3, 0.62, 0.6, 0.5};
            for (int v = 0; v < 4; v++) {
                e.S.activity_CHB[v] = act[v];
                e.S.order_heap_CHB.update(v);
            }
            e.S.chb[1].canceled = 10;
            e.S.chb[1].conflicted = 7;
            e.S.chb[1].almost_conflicted = 3;
            e.S.conflicts = k.conflicts;
            if (!k.binary) e.decide(3);
            e.decide(1);
        }
        ASSERT_EQ(by_prop.S.propagate(), CRef_Undef);
        by_enqueue.S.uncheckedEnqueue(L(2), by_enqueue.S.decisionLevel(), reason[1]);

        for (Engine* e : es) {
            EXPECT_EQ(e->val(2), lbool_True);
            EXPECT_EQ(e->val(-2), lbool_False);
            EXPECT_EQ(e->S.value(var(L(2))), lbool_True);
            EXPECT_EQ(e->S.level(var(L(2))), e->S.decisionLevel());
            EXPECT_EQ(e->S.trail.last(), L(2));
        }
        EXPECT_EQ(by_prop.S.reason(1), reason[0]);
        EXPECT_EQ(by_enqueue.S.reason(1), reason[1]);
        const uint32_t age = (uint32_t)k.conflicts - 10;
        const double expected = k.vsids || age == 0 ? 0.62 : 0.62 * std::pow(0.95, age);
        for (Engine* e : es) {
            EXPECT_EQ(e->S.activity_CHB[1], expected);
            EXPECT_EQ(e->S.chb[1].picked, k.vsids ? 0u : (uint32_t)k.conflicts);
            EXPECT_EQ(e->S.chb[1].conflicted, k.vsids ? 7u : 0u);
            EXPECT_EQ(e->S.chb[1].almost_conflicted, k.vsids ? 3u : 0u);
        }
        const vec<int>& ha = by_prop.S.order_heap_CHB.heap;
        const vec<int>& hb = by_enqueue.S.order_heap_CHB.heap;
        ASSERT_EQ(ha.size(), hb.size());
        for (int i = 0; i < ha.size(); i++) EXPECT_EQ(ha[i], hb[i]) << "heap position " << i;
        // Any decay moves variable 2 off the top of the heap.
        if (!k.vsids && age > 0) EXPECT_NE(ha[0], 1);
        else EXPECT_EQ(ha[0], 1);
    }
}

// Each variable has a value byte per literal; every way of assigning and unassigning must
// write both, so that value(p), value(~p) and value(var(p)) always agree.
TEST(EngineValues, BothLiteralsOfAVariableFollowItsAssignment) {
    auto expectAgree = [](Solver& S, const char* when) {
        for (Var v = 0; v < S.nVars(); v++) {
            lbool x = S.value(v);
            lbool pos = S.value(mkLit(v)), neg = S.value(~mkLit(v));
            EXPECT_EQ(pos, x) << when << ", variable " << v;
            if (x == lbool_Undef) EXPECT_EQ(neg, lbool_Undef) << when << ", variable " << v;
            else EXPECT_EQ(neg, x ^ true) << when << ", variable " << v;
        }
    };
    Engine e(6);
    e.add({-1, -2, 3});
    e.add({-3, 4});
    expectAgree(e.S, "fresh");
    e.decide(1);
    e.decide(-5);
    e.S.uncheckedEnqueue(L(2), 2);  // positive and negative literals among the assignments
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    EXPECT_EQ(e.val(3), lbool_True);
    EXPECT_EQ(e.val(4), lbool_True);
    EXPECT_EQ(e.val(-5), lbool_True);
    expectAgree(e.S, "after propagation");
    e.S.cancelUntil(1);
    EXPECT_EQ(e.val(5), lbool_Undef);
    EXPECT_EQ(e.val(-4), lbool_Undef);
    EXPECT_EQ(e.val(1), lbool_True);
    expectAgree(e.S, "after backtracking");
    // Vivification's own assignment and undo.
    e.S.trailRecord = e.S.trail.size();
    e.S.simpleUncheckEnqueue(L(-6));
    e.S.simpleUncheckEnqueue(L(2));
    ASSERT_EQ(e.S.simplePropagate(), CRef_Undef);
    EXPECT_EQ(e.val(-6), lbool_True);
    EXPECT_EQ(e.val(4), lbool_True);
    expectAgree(e.S, "after vivification's propagation");
    e.S.cancelUntilTrailRecord();
    EXPECT_EQ(e.val(6), lbool_Undef);
    EXPECT_EQ(e.val(-3), lbool_Undef);
    expectAgree(e.S, "after vivification's undo");
}

TEST(EngineBacktracking, KeepsLowerLevelLiteralsInOrder) {
    Engine e(6);
    e.decide(1);                     // level 1
    e.decide(2);                     // level 2
    e.S.uncheckedEnqueue(L(3), 1);   // level 1 above level 2
    e.decide(4);                     // level 3
    e.S.uncheckedEnqueue(L(5), 2);
    e.S.uncheckedEnqueue(L(6), 1);
    e.S.cancelUntil(1);
    std::vector<int> trail;
    for (int i = 0; i < e.S.trail.size(); i++) trail.push_back(toFormal(e.S.trail[i]));
    EXPECT_EQ(trail, (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(e.S.decisionLevel(), 1);
    EXPECT_EQ(e.S.qhead, 1);  // the survivors are propagated again
    EXPECT_EQ(e.val(2), lbool_Undef);
    EXPECT_EQ(e.val(5), lbool_Undef);
    // Nothing changes when the target is not below the current level.
    e.S.cancelUntil(1);
    EXPECT_EQ(e.S.trail.size(), 3);
}

TEST(EngineBacktracking, RefillsOnlyTheActiveHeapAndRewardsInChbMode) {
    struct Mode { bool vsids, distance; };
    for (Mode m : {Mode{false, false}, Mode{true, false}, Mode{true, true}, Mode{false, true}}) {
        Engine e(4);
        e.S.VSIDS = m.vsids;
        e.S.DISTANCE = m.distance;
        e.S.conflicts = 10;
        e.decide(1);
        e.decide(-2);
        e.S.uncheckedEnqueue(L(3), 2);
        e.S.decision[2] = 0;  // a non-decision variable never enters a heap
        e.S.uncheckedEnqueue(L(4), 2);
        // Empty all heaps, so that what backtracking inserts is visible.
        vec<Var> none;
        e.S.order_heap_CHB.build(none);
        e.S.order_heap_VSIDS.build(none);
        e.S.order_heap_distance.build(none);
        e.S.chb[2].conflicted = 3;
        e.S.chb[2].almost_conflicted = 1;
        e.S.conflicts = 18;  // variable 3 (index 2) was assigned 8 conflicts ago
        double before = e.S.activity_CHB[2];
        e.S.cancelUntil(1);
        KeyedHeap* active = m.distance ? &e.S.order_heap_distance
                                           : m.vsids  ? &e.S.order_heap_VSIDS
                                                      : &e.S.order_heap_CHB;
        for (KeyedHeap* h :
             {&e.S.order_heap_CHB, &e.S.order_heap_VSIDS, &e.S.order_heap_distance}) {
            bool is_active = h == active;
            EXPECT_FALSE(h->inHeap(0)) << "still assigned";
            EXPECT_EQ(h->inHeap(1), is_active) << "vsids " << m.vsids << " distance " << m.distance;
            EXPECT_FALSE(h->inHeap(2)) << "not a decision variable";
            EXPECT_EQ(h->inHeap(3), is_active);
        }
        if (m.vsids) {
            EXPECT_EQ(e.S.activity_CHB[2], before);
        } else {
            // step * reward + (1 - step) * old, the reward being participations / age.
            double step = e.S.step_size;
            EXPECT_EQ(e.S.activity_CHB[2], step * (4.0 / 8.0) + (1 - step) * before);
            EXPECT_EQ(e.S.chb[2].canceled, 18u);
        }
    }
}

TEST(EngineBacktracking, PhaseSaving) {
    for (int mode : {0, 1, 2}) {
        Engine e(3);
        e.S.phase_saving = mode;
        e.decide(-1);  // level 1: decision
        e.decide(2);   // level 2: decision ...
        e.S.uncheckedEnqueue(L(3), 2);  // ... and an implied literal
        e.S.cancelUntil(0);
        // Phases start at 1 (false); a saved positive phase is 0.
        EXPECT_EQ(e.S.polarity[1], mode == 2 ? 0 : 1) << "decision of the top level, mode " << mode;
        EXPECT_EQ(e.S.polarity[2], mode >= 1 ? 0 : 1) << "implied, mode " << mode;
        EXPECT_EQ(e.S.polarity[0], 1) << "mode " << mode;
    }
}

TEST(EngineAnalysis, FirstUipClauseIsAsserting) {
    // 1@1; 2@2 implies 3 and 4 through (-2 v 3), (-2 v 4); (-3 v -4 v -1) conflicts.
    Engine e(4);
    e.add({-2, 3});
    e.add({-2, 4});
    e.add({-3, -4, -1});
    e.decide(1);
    ASSERT_EQ(e.S.propagate(), CRef_Undef);
    e.decide(2);
    CRef confl = e.S.propagate();
    ASSERT_NE(confl, CRef_Undef);
    Solver::ConflictData d = e.S.FindConflictLevel(confl);
    EXPECT_EQ(d.nHighestLevel, 2);
    EXPECT_FALSE(d.bOnlyOneLitFromHighest);
    vec<Lit> learnt;
    int bt, lbd;
    e.S.VSIDS = true;
    e.S.analyze(confl, learnt, bt, lbd);
    ASSERT_EQ(learnt.size(), 2);
    EXPECT_EQ(learnt[0], L(-2));  // the first UIP, negated
    EXPECT_EQ(learnt[1], L(-1));
    EXPECT_EQ(bt, 1);
    EXPECT_EQ(lbd, 2);
    for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0);
}

TEST(EngineAnalysis, UnitLearntHasLevelZeroBacktrack) {
    Engine e(3);
    e.add({-1, 2});
    e.add({-1, 3});
    e.add({-2, -3});
    e.decide(1);
    CRef confl = e.S.propagate();
    ASSERT_NE(confl, CRef_Undef);
    vec<Lit> learnt;
    int bt, lbd;
    e.S.analyze(confl, learnt, bt, lbd);
    ASSERT_EQ(learnt.size(), 1);
    EXPECT_EQ(learnt[0], L(-1));
    EXPECT_EQ(bt, 0);
    EXPECT_EQ(lbd, 1);
}

TEST(EngineAnalysis, OnlyOneLiteralOnHighestLevel) {
    Engine f(3);
    f.add({-1, -2, -3});
    f.decide(3);
    f.decide(2);
    f.S.uncheckedEnqueue(L(1), 1);  // level 1 literal above levels 1 and 2
    // The clause is now false; its literals sit on levels 1, 2 and 1: only one on 2.
    Solver::ConflictData d = f.S.FindConflictLevel(f.S.clauses[0]);
    EXPECT_EQ(d.nHighestLevel, 2);
    EXPECT_TRUE(d.bOnlyOneLitFromHighest);
    EXPECT_EQ(f.S.ca[f.S.clauses[0]][0], L(-2));
    expectWatchesConsistent(f.S);
}

// Three decision levels: 1 (with the literals 1 and 5, and whatever the case adds), 2 and 3;
// on level 3, 3 implies 4 and 6 and the clause (-4 v -6 v -1 v -5 v -2) is false.  The first UIP
// clause before minimisation is (-3 v -1 v -5 v -2); whether -5 survives depends on how 5 was
// implied on level 1.
struct MinimisationCase {
    const char* name;
    std::vector<std::vector<int>> level1;  // clauses that imply 1 and 5 from the decision 8
    std::vector<int> learnt;               // expected learnt clause, as a set
};

CRef buildMinimisationCase(Engine& e, const MinimisationCase& k) {
    for (const auto& c : k.level1) {
        vec<Lit> ps;
        for (int d : c) ps.push(L(d));
        e.S.addClause_(ps);
    }
    e.add({-3, 4});
    e.add({-3, 6});
    e.add({-4, -6, -1, -5, -2});
    e.decide(8);
    EXPECT_EQ(e.S.propagate(), CRef_Undef);
    EXPECT_EQ(e.val(1), lbool_True);
    EXPECT_EQ(e.val(5), lbool_True);
    e.decide(2);
    EXPECT_EQ(e.S.propagate(), CRef_Undef);
    e.decide(3);
    return e.S.propagate();
}

const MinimisationCase minimisation_cases[] = {
    // 5 follows from 1 alone: dropped.
    {"implied by a clause literal", {{-8, 1}, {-1, 5}}, {-3, -2, -1}},
    // 5 follows from 1 through 9: dropped after a walk two reasons deep.
    {"implied through a chain", {{-8, 1}, {-1, 9}, {-9, 5}}, {-3, -2, -1}},
    // 5 follows from 8 through 9, and 8 is a decision outside the clause: the walk marks 9,
    // fails on 8 and must take its mark back.
    {"needs a decision outside the clause", {{-8, 1}, {-8, 9}, {-9, 5}}, {-3, -2, -1, -5}},
};

TEST(EngineAnalysis, MinimisationDropsExactlyTheImpliedLiterals) {
    for (bool vsids : {true, false}) {
        for (const MinimisationCase& k : minimisation_cases) {
            SCOPED_TRACE(std::string(k.name) + (vsids ? ", VSIDS" : ", CHB"));
            Engine e(9);
            e.S.VSIDS = vsids;
            CRef confl = buildMinimisationCase(e, k);
            ASSERT_NE(confl, CRef_Undef);
            ASSERT_FALSE(e.S.FindConflictLevel(confl).bOnlyOneLitFromHighest);
            vec<Lit> learnt;
            int bt, lbd;
            e.S.analyze(confl, learnt, bt, lbd);
            std::vector<Lit> got, want;
            for (int i = 0; i < learnt.size(); i++) got.push_back(learnt[i]);
            for (int d : k.learnt) want.push_back(L(d));
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(got[0], L(-3));  // the asserting literal first
            EXPECT_EQ(got[1], L(-2));  // then the one of the backtrack level
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(bt, 2);
            EXPECT_EQ(lbd, 3);
            for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0) << v;
            EXPECT_EQ(e.S.analyze_toclear_size, 0);
            // A second analysis of the same conflict starts from clean marks: same clause.
            vec<Lit> again;
            e.S.analyze(confl, again, bt, lbd);
            ASSERT_EQ(again.size(), learnt.size());
            for (int i = 0; i < learnt.size(); i++) EXPECT_EQ(again[i], learnt[i]);
        }
    }
}

// A learnt clause met by the analysis is re-rated: a lower LBD than the stored one is taken
// (counting the implied literal of a reason too), moving the clause to the core (LBD <= 2) or
// from the local tier to tier 2 (LBD <= 6); a tier-2 clause met is touched, a local one bumped.
// Decisions 1..4 on levels 1..4, then 5 on level 4 by R = (5 v -1 v -2), and the conflict
// K = (-5 v -4 v -3): R's LBD is 3 (levels 4, 1, 2), K's is 2 (levels 4, 3).
struct RatingCase {
    const char* name;
    bool conflict;    // the learnt clause is K (else R)
    int stored_lbd;
    unsigned mark;
    int lbd;          // expected afterwards
    unsigned new_mark;
    bool pushed;      // newly listed in the core or tier-2 list
    bool removable;   // still removable at the next local reduction
};

const RatingCase rating_cases[] = {
    {"reason, lower LBD, to tier 2", false, 10, Solver::LOCAL, 3, Solver::TIER2, true, false},
    {"reason, LBD too high to protect", false, 40, Solver::LOCAL, 3, Solver::TIER2, true, true},
    {"reason, LBD unchanged", false, 3, Solver::LOCAL, 3, Solver::LOCAL, false, true},
    {"reason, tier 2 stays listed once", false, 5, Solver::TIER2, 3, Solver::TIER2, false, false},
    {"reason, core left alone", false, 9, Solver::CORE, 9, Solver::CORE, false, true},
    {"conflict, lower LBD, to the core", true, 7, Solver::LOCAL, 2, Solver::CORE, true, false},
    {"conflict, tier 2 to the core", true, 4, Solver::TIER2, 2, Solver::CORE, true, false},
    {"conflict, LBD unchanged", true, 2, Solver::LOCAL, 2, Solver::LOCAL, false, true},
};

TEST(EngineAnalysis, LearntClausesMetAreReRatedByTheirLbd) {
    for (bool vsids : {true, false}) {
        for (const RatingCase& k : rating_cases) {
            SCOPED_TRACE(std::string(k.name) + (vsids ? ", VSIDS" : ", CHB"));
            Engine e(5);
            e.S.VSIDS = vsids;
            e.S.conflicts = 77;
            auto alloc = [&](std::initializer_list<int> lits, bool learnt) {
                vec<Lit> ps;
                for (int d : lits) ps.push(L(d));
                CRef cr = e.S.ca.alloc(ps, learnt);
                if (learnt) {
                    Clause& c = e.S.ca[cr];
                    c.set_lbd(k.stored_lbd);
                    c.mark(k.mark);
                    (k.mark == Solver::CORE    ? e.S.learnts_core
                     : k.mark == Solver::TIER2 ? e.S.learnts_tier2
                                               : e.S.learnts_local)
                        .push(cr);
                }
                return cr;
            };
            CRef r = alloc({5, -1, -2}, !k.conflict);
            CRef confl = alloc({-5, -4, -3}, k.conflict);
            for (int d = 1; d <= 4; d++) e.decide(d);
            e.S.uncheckedEnqueue(L(5), 4, r);
            const CRef rated = k.conflict ? confl : r;
            const int core_before = e.S.learnts_core.size();
            const int tier2_before = e.S.learnts_tier2.size();
            const float activity_before = e.S.ca[rated].activity();

            vec<Lit> learnt;
            int bt, lbd;
            e.S.analyze(confl, learnt, bt, lbd);
            ASSERT_EQ(learnt.size(), 4);
            EXPECT_EQ(learnt[0], L(-4));
            EXPECT_EQ(lbd, 4);

            const Clause& c = e.S.ca[rated];
            EXPECT_EQ((int)c.lbd(), k.lbd);
            EXPECT_EQ(c.mark(), k.new_mark);
            EXPECT_EQ(c.removable(), k.removable);
            const bool to_core = k.pushed && k.new_mark == Solver::CORE;
            const bool to_tier2 = k.pushed && k.new_mark == Solver::TIER2;
            EXPECT_EQ(e.S.learnts_core.size(), core_before + (to_core ? 1 : 0));
            EXPECT_EQ(e.S.learnts_tier2.size(), tier2_before + (to_tier2 ? 1 : 0));
            if (to_core) {
                EXPECT_EQ(e.S.learnts_core.last(), rated);
            }
            if (to_tier2) {
                EXPECT_EQ(e.S.learnts_tier2.last(), rated);
            }
            if (k.new_mark == Solver::TIER2) {
                EXPECT_EQ(e.S.ca[rated].touched(), 77u);
            }
            if (k.new_mark == Solver::LOCAL) {
                EXPECT_EQ(e.S.ca[rated].activity(), (float)(activity_before + e.S.cla_inc));
            } else {
                EXPECT_EQ(e.S.ca[rated].activity(), activity_before);
            }
            for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0) << v;
        }
    }
}

TEST(EngineBranching, DistanceWalkRewardsByDistanceAndLeavesNoMarks) {
    // The first case above: the walk meets 6, 4 (distance 1) and their reason literal 3
    // (distance 2) on level 3, 2 on level 2, 5 and 1 on level 1, 1 again as 5's reason
    // (distance 2).  3 and 1 are the last of their levels and are not expanded.
    Engine e(9);
    e.S.DISTANCE = true;
    CRef confl = buildMinimisationCase(e, minimisation_cases[0]);
    ASSERT_NE(confl, CRef_Undef);
    const double inc = e.S.var_iLevel_inc;
    e.S.bumpDistanceScores(confl);
    std::vector<Lit> involved;
    for (int i = 0; i < e.S.involved_lits.size(); i++) involved.push_back(e.S.involved_lits[i]);
    std::vector<Lit> want = {L(6), L(4), L(3), L(2), L(5), L(1)};
    if (involved[0] == L(4)) std::swap(want[0], want[1]);  // 4 and 6 in propagation order
    EXPECT_EQ(involved, want);
    const double near = 1 * inc, far = 2 * (inc / e.S.my_var_decay);
    const double expected[] = {far, near, far, near, near, near, 0, 0, 0};
    for (int v = 0; v < 9; v++) EXPECT_EQ(e.S.activity_distance[v], expected[v]) << v + 1;
    EXPECT_EQ(e.S.var_iLevel_inc, inc / e.S.my_var_decay);
    for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0) << v;
    for (int l = 0; l <= e.S.decisionLevel(); l++) EXPECT_EQ(e.S.pathCs[l], 0) << l;
}

TEST(EngineBranching, DistanceBumpOverALongChainStaysFinite) {
    // The decision x1 implies two chains, a2 ... an and b2 ... bn, and (-an -bn) is the
    // conflict: the walk goes down both chains to x1, the first UIP, at distance n.  The bump
    // grows by 1/0.6 per step, past the range of a double after some 1,400 steps; an
    // infinite score would survive every rescaling.
    for (const int n : {200, 3000}) {
        Engine e(2 * n - 1);
        auto a = [](int k) { return k; };              // a1 is x1
        auto b = [n](int k) { return k == 1 ? 1 : n + k - 1; };
        e.S.DISTANCE = true;
        for (int k = 1; k < n; k++) {
            ASSERT_TRUE(e.add({-a(k), a(k + 1)}));
            ASSERT_TRUE(e.add({-b(k), b(k + 1)}));
        }
        ASSERT_TRUE(e.add({-a(n), -b(n)}));
        e.decide(1);
        const CRef confl = e.S.propagate();
        ASSERT_NE(confl, CRef_Undef) << n;
        e.S.bumpDistanceScores(confl);
        const vec<double>& act = e.S.activity_distance;
        EXPECT_TRUE(std::isfinite(e.S.var_iLevel_inc)) << n;
        for (int v = 0; v < e.S.nVars(); v++) ASSERT_TRUE(std::isfinite(act[v])) << n << " " << v;
        // Farther from the conflict, a larger bump: x1 the largest, then down each chain.
        EXPECT_GT(act[0], 0) << n;
        for (int k = 1; k < n; k++) {
            ASSERT_GE(act[a(k) - 1], act[a(k + 1) - 1]) << n << " a" << k;
            ASSERT_GE(act[b(k) - 1], act[b(k + 1) - 1]) << n << " b" << k;
        }
        EXPECT_GT(act[a(2) - 1], act[a(n) - 1]) << n;
        // A second conflict over the same chains still bumps, with finite scores.
        const double before = act[0];
        e.S.bumpDistanceScores(confl);
        EXPECT_TRUE(std::isfinite(act[0])) << n;
        EXPECT_NE(act[0], before) << n;
        for (int v = 0; v < e.S.nVars(); v++) EXPECT_EQ(e.S.seen[v], 0) << v;
    }
}

TEST(EngineBranching, ChbDecayTableEqualsThePowerBitForBit) {
    // The looked-up factors must be exactly the ones the library computes:
    // any difference would change every CHB score after it.  The reference
    // reads its base through a volatile, so that it is computed at run time
    // by the library, as in the search.
    volatile double base = 0.95;
    for (uint32_t age : {0u, 1u, 2u, 3u, 17u, 255u, 1000u, ChbDecayTable::size - 1,
                         ChbDecayTable::size, ChbDecayTable::size + 1, 100000u, 4000000000u}) {
        double expected = pow(base, age);
        double got = chbDecay(age);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof(double)), 0) << "age " << age;
    }
    for (uint32_t age = 0; age < ChbDecayTable::size; age++) {
        double expected = pow(base, age);
        ASSERT_EQ(std::memcmp(&expected, &chb_decay_table.factor[age], sizeof(double)), 0)
            << "age " << age;
    }
}

TEST(EngineAnalysis, BoundedLbdStopsAtTheBound) {
    // Literals on levels 1, 2, 2, 3, 0, 4: LBD 4.
    Engine e(6);
    e.decide(1);
    e.decide(2);
    e.S.uncheckedEnqueue(L(3), 2);
    e.decide(4);
    e.S.uncheckedEnqueue(L(5), 0);
    e.decide(6);
    vec<Lit> c;
    for (int d : {1, 2, 3, 4, 5, 6}) c.push(L(d));
    EXPECT_EQ(e.S.computeLBD(c), 4);
    struct Case { int bound, expected; };
    for (Case k : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{5, 4}, Case{30, 4}})
        EXPECT_EQ(e.S.computeLBDBelow(c, k.bound), k.expected) << "bound " << k.bound;
    // Each call takes a fresh stamp, bounded or not.
    uint64_t before = e.S.counter;
    e.S.computeLBDBelow(c, 2);
    EXPECT_EQ(e.S.counter, before + 1);
    EXPECT_EQ(e.S.computeLBD(c), 4);
}

TEST(EngineReduce, LocalTierHalvesByActivity) {
    Engine e(10);
    std::vector<CRef> crs;
    for (int k = 0; k < 5; k++) {
        vec<Lit> ps;
        ps.push(L(1 + k));
        ps.push(L(2 + k));
        ps.push(L(3 + k));
        CRef cr = e.S.ca.alloc(ps, true);
        e.S.ca[cr].activity() = (float)(5 - k);  // clause k has activity 5-k
        e.S.learnts_local.push(cr);
        e.S.attachClause(cr);
        crs.push_back(cr);
    }
    e.S.ca[crs[4]].removable(false);  // the lowest activity one is protected once
    e.S.garbage_frac = 1e9;           // keep the references of this test valid
    e.S.reduceDB();
    // limit starts at 2; the protected clause raises it to 3; clauses 4(protected), 3, 2 are
    // the three lowest: 3 and 2 go, 4 survives with removable set again.
    EXPECT_EQ(e.S.learnts_local.size(), 3);
    EXPECT_EQ(e.S.ca[crs[3]].mark(), Solver::REMOVED);
    EXPECT_EQ(e.S.ca[crs[2]].mark(), Solver::REMOVED);
    EXPECT_TRUE(e.S.ca[crs[4]].removable());
    EXPECT_NE(e.S.ca[crs[0]].mark(), Solver::REMOVED);
}

TEST(EngineReduce, Tier2DemotionAfterThirtyThousandConflicts) {
    Engine e(3);
    vec<Lit> ps;
    ps.push(L(1));
    ps.push(L(2));
    ps.push(L(3));
    CRef cr = e.S.ca.alloc(ps, true);
    e.S.ca[cr].mark(Solver::TIER2);
    e.S.ca[cr].touched() = 100;
    e.S.learnts_tier2.push(cr);
    e.S.attachClause(cr);
    e.S.conflicts = 30100;
    e.S.reduceDB_Tier2();
    EXPECT_EQ(e.S.learnts_tier2.size(), 1);
    e.S.conflicts = 30101;
    e.S.reduceDB_Tier2();
    EXPECT_EQ(e.S.learnts_tier2.size(), 0);
    ASSERT_EQ(e.S.learnts_local.size(), 1);
    EXPECT_EQ(e.S.ca[cr].mark(), Solver::LOCAL);
    EXPECT_FLOAT_EQ(e.S.ca[cr].activity(), (float)e.S.cla_inc);
}

TEST(EngineReduce, GarbageCollectionKeepsReferencesValid) {
    Engine e(30);
    std::mt19937 rng(7);
    for (int k = 0; k < 200; k++) {
        vec<Lit> ps;
        for (int j = 0; j < 3; j++) ps.push(mkLit(rng() % 30, rng() % 2));
        e.S.addClause_(ps);
    }
    // Remove every other clause, then compact.
    for (int i = 0; i < e.S.clauses.size(); i += 2) e.S.removeClause(e.S.clauses[i]);
    uint32_t live = e.S.ca.size() - e.S.ca.wasted();
    e.S.garbageCollect();
    EXPECT_EQ(e.S.ca.wasted(), 0u);
    EXPECT_EQ(e.S.ca.size(), live);
    for (int i = 0; i < e.S.clauses.size(); i++)
        EXPECT_NE(e.S.ca[e.S.clauses[i]].mark(), Solver::REMOVED);
    expectWatchesConsistent(e.S);
}

// Whole solves against brute force on small random formulas.
namespace {
bool bruteForceSat(int n, const std::vector<std::vector<int>>& cls) {
    for (uint32_t a = 0; a < (1u << n); a++) {
        bool all = true;
        for (auto& c : cls) {
            bool sat = false;
            for (int d : c) {
                bool v = (a >> (std::abs(d) - 1)) & 1;
                if ((d > 0) == v) {
                    sat = true;
                    break;
                }
            }
            if (!sat) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}
}  // namespace

struct SolveCase {
    const char* name;
    int chrono, ccmin, phase;
};

class EngineSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(EngineSolve, AgreesWithBruteForceAndModelsSatisfy) {
    const SolveCase& sc = GetParam();
    std::mt19937 rng(12345);
    int sat = 0, unsat = 0;
    for (int round = 0; round < 150; round++) {
        int n = 4 + rng() % 11;
        int m = (int)(n * (2.0 + (rng() % 300) / 100.0));
        std::vector<std::vector<int>> cls;
        for (int k = 0; k < m; k++) {
            int len = rng() % 20 == 0 ? 1 : 2 + rng() % 3;
            std::vector<int> c;
            for (int j = 0; j < len; j++) c.push_back((int)(1 + rng() % n) * (rng() % 2 ? 1 : -1));
            cls.push_back(c);
        }
        Solver S;
        S.ls_mems_num = 20000;  // a token local search: this test is about the CDCL search
        S.chrono = sc.chrono;
        S.ccmin_mode = sc.ccmin;
        S.phase_saving = sc.phase;
        for (int i = 0; i < n; i++) S.newVar();
        for (auto& c : cls) {
            vec<Lit> ps;
            for (int d : c) ps.push(L(d));
            S.addClause_(ps);
        }
        bool expected = bruteForceSat(n, cls);
        lbool r = S.solve_();
        ASSERT_EQ(r == lbool_True, expected) << "round " << round;
        if (r == lbool_True) {
            sat++;
            for (auto& c : cls) {
                bool ok = false;
                for (int d : c) ok |= S.model[std::abs(d) - 1] == (d > 0 ? lbool_True : lbool_False);
                ASSERT_TRUE(ok) << "round " << round;
            }
        } else {
            unsat++;
        }
    }
    EXPECT_GT(sat, 10);
    EXPECT_GT(unsat, 10);
}

INSTANTIATE_TEST_SUITE_P(Settings, EngineSolve,
                         ::testing::Values(SolveCase{"defaults", 100, 2, 2},
                                           SolveCase{"always_chrono", 0, 1, 1},
                                           SolveCase{"never_chrono", -1, 0, 0}),
                         [](const ::testing::TestParamInfo<SolveCase>& i) { return i.param.name; });
