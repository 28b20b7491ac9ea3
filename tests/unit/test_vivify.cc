// Learnt clause vivification: what happens to one clause of the core or tier-2 pass (shortening
// by propagation and analysis, level-0 true and false literals, unit results), the proof
// records of these changes, the tier-2 duplicate rules, LBD lowering, and the cycle around
// the passes.  Literals are written in DIMACS notation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

using Bytes = std::vector<unsigned char>;

Lit L(int n) { return mkLit(std::abs(n) - 1, n < 0); }

// Reference encoding of one proof record.
Bytes record(unsigned char op, std::initializer_list<int> lits) {
    Bytes out{op};
    for (int n : lits) {
        uint32_t u = 2u * (uint32_t)std::abs(n) + (n < 0 ? 1u : 0u);
        for (; u >= 0x80; u >>= 7) out.push_back((unsigned char)(0x80 | (u & 0x7f)));
        out.push_back((unsigned char)u);
    }
    out.push_back(0);
    return out;
}

// A solver with helpers to build small situations.
struct Engine {
    Solver S;
    FILE* proof = nullptr;

    explicit Engine(int vars) {
        while (S.nVars() < vars) S.newVar();
    }
    ~Engine() {
        if (proof) {
            S.drup_file = nullptr;
            fclose(proof);
        }
    }
    void problem(std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int n : lits) ps.push(L(n));
        ASSERT_TRUE(S.addClause_(ps));
    }
    // A learnt clause in the core (mark CORE) or tier-2 (mark TIER2) list, attached.
    CRef learnt(std::initializer_list<int> lits, unsigned mark, int lbd) {
        vec<Lit> ps;
        for (int n : lits) ps.push(L(n));
        CRef cr = S.ca.alloc(ps, true);
        S.ca[cr].set_lbd(lbd);
        S.ca[cr].mark(mark);
        (mark == Solver::CORE ? S.learnts_core : S.learnts_tier2).push(cr);
        S.attachClause(cr);
        return cr;
    }
    // Stored decision levels of DIMACS variables 1, 2, ...
    void levels(std::initializer_list<int> lv) {
        int v = 0;
        for (int l : lv) S.vardata[v++].level = l;
    }
    void startProof() {
        ASSERT_EQ(S.buf_len, 0);  // nothing recorded before the proof starts
        proof = tmpfile();
        ASSERT_NE(proof, nullptr);
        S.drup_file = proof;
    }
    Bytes proofBytes() {
        S.binDRUP_flush(proof);
        fflush(proof);
        struct stat st;
        fstat(fileno(proof), &st);
        Bytes out((size_t)st.st_size);
        rewind(proof);
        if (!out.empty()) {
            EXPECT_EQ(fread(out.data(), 1, out.size(), proof), out.size());
        }
        fseek(proof, 0, SEEK_END);
        return out;
    }
    std::vector<int> lits(CRef cr) {
        std::vector<int> out;
        const Clause& c = S.ca[cr];
        for (int i = 0; i < c.size(); i++) out.push_back(toFormal(c[i]));
        return out;
    }
    // Watchers naming cr, over both families.
    int watchers(CRef cr) {
        int n = 0;
        for (int x = 0; x < 2 * S.nVars(); x++) {
            const vec<Solver::Watcher>& ws = S.watches[toLit(x)];
            const vec<Solver::Watcher>& wb = S.watches_bin[toLit(x)];
            for (int i = 0; i < ws.size(); i++) n += ws[i].cref == cr;
            for (int i = 0; i < wb.size(); i++) n += wb[i].cref == cr;
        }
        return n;
    }
    static bool contains(const vec<CRef>& list, CRef cr) {
        for (int i = 0; i < list.size(); i++)
            if (list[i] == cr) return true;
        return false;
    }
    bool seenClear() {
        for (int v = 0; v < S.nVars(); v++)
            if (S.seen[v]) return false;
        return true;
    }
};

// The example of the technique: assigning -1 makes 2 true through the binary clause, so 3 goes;
// the analysis gives (2 1), not shorter, so the order 1 2 stays.
TEST(Vivify, BinaryClauseShortensTernaryInBothTiers) {
    for (unsigned mark : {3u, 2u}) {
        SCOPED_TRACE(mark == Solver::CORE ? "core" : "tier 2");
        Engine E(3);
        E.problem({1, 2});
        E.levels({1, 2, 3});
        CRef cr = E.learnt({1, 2, 3}, mark, 5);
        E.startProof();

        ASSERT_TRUE(mark == Solver::CORE ? E.S.vivifyCoreTier() : E.S.vivifyTier2());
        EXPECT_EQ(E.lits(cr), (std::vector<int>{1, 2}));
        EXPECT_TRUE(E.S.ca[cr].vivified());
        EXPECT_EQ(E.S.ca[cr].lbd(), 2);  // levels 1 and 2
        // LBD 2 is core: the tier-2 pass promotes it, without counting a duplicate.
        EXPECT_EQ(E.S.ca[cr].mark(), Solver::CORE);
        EXPECT_TRUE(Engine::contains(E.S.learnts_core, cr));
        EXPECT_FALSE(Engine::contains(E.S.learnts_tier2, cr));
        EXPECT_EQ(E.S.duplicates_added_minimization, 0u);
        EXPECT_EQ(E.watchers(cr), 2);  // re-attached, now as a binary clause
        EXPECT_EQ(E.S.watches_bin[~L(1)].size(), 2);
        EXPECT_EQ(E.S.learnts_literals, 2u);
        EXPECT_EQ(E.proofBytes(), record('a', {1, 2}));
        EXPECT_EQ(E.S.trail.size(), 0);  // the vivification assignments are gone
        EXPECT_EQ(E.S.qhead, 0);
        EXPECT_EQ(E.S.value(L(1)), lbool_Undef);
        EXPECT_EQ(E.S.value(L(2)), lbool_Undef);
        EXPECT_TRUE(E.seenClear());
        EXPECT_EQ(E.S.vivify_length_before, 3u);
        EXPECT_EQ(E.S.vivify_length_after, 2u);
    }
}

// A conflict found by propagating the negations keeps only the literals the conflict needs.
TEST(Vivify, ConflictKeepsOnlyTheNeededLiterals) {
    Engine E(6);
    // -1 and -3 imply 5 and -5 through long clauses; 2 and 4 play no part.
    E.problem({1, 3, 5, 6});
    E.problem({1, 3, -5});
    E.problem({-6, 2, 4, 1});
    E.problem({-6, 3, 1});
    CRef cr = E.learnt({1, 2, 3, 4}, 3, 4);
    E.startProof();
    ASSERT_TRUE(E.S.vivifyCoreTier());
    // The analysis lists the decisions from the latest down.
    EXPECT_EQ(E.lits(cr), (std::vector<int>{3, 1}));
    EXPECT_EQ(E.proofBytes(), record('a', {3, 1}));
    EXPECT_TRUE(E.seenClear());
    EXPECT_EQ(E.S.trail.size(), 0);
}

TEST(Vivify, ClauseWithoutConsequencesIsKeptAsItIs) {
    for (unsigned mark : {3u, 2u}) {
        Engine E(4);
        E.levels({1, 2, 3, 4});
        CRef cr = E.learnt({4, -1, 3}, mark, 3);
        E.startProof();
        ASSERT_TRUE(mark == Solver::CORE ? E.S.vivifyCoreTier() : E.S.vivifyTier2());
        EXPECT_EQ(E.lits(cr), (std::vector<int>{4, -1, 3}));
        EXPECT_TRUE(E.S.ca[cr].vivified());
        EXPECT_EQ(E.S.ca[cr].mark(), mark);
        EXPECT_TRUE(
            Engine::contains(mark == Solver::CORE ? E.S.learnts_core : E.S.learnts_tier2, cr));
        EXPECT_EQ(E.watchers(cr), 2);
        EXPECT_TRUE(E.proofBytes().empty());
    }
}

TEST(Vivify, ClauseTrueAtLevelZeroIsRemoved) {
    for (unsigned mark : {3u, 2u}) {
        Engine E(4);
        E.problem({-2});
        E.problem({4});  // the clause below also has a false literal: removal wins
        CRef cr = E.learnt({1, 2, 4, 3}, mark, 3);
        uint32_t wasted = E.S.ca.wasted();
        E.startProof();
        ASSERT_TRUE(mark == Solver::CORE ? E.S.vivifyCoreTier() : E.S.vivifyTier2());
        EXPECT_EQ(E.S.ca[cr].mark(), Solver::REMOVED);
        EXPECT_EQ(E.S.ca.wasted(), wasted + 2 + 4 + 2);  // header, literals, activity and stamp
        EXPECT_EQ(E.S.learnts_core.size() + E.S.learnts_tier2.size(), 0);
        EXPECT_EQ(E.proofBytes(), record('d', {1, 2, 4, 3}));
    }
}

TEST(Vivify, FalseLiteralsAtLevelZeroAreDropped) {
    Engine E(5);
    E.problem({-5});
    E.problem({-4});
    E.levels({1, 2, 3, 0, 0});
    CRef cr = E.learnt({1, 5, 2, 4, 3}, 3, 4);
    E.startProof();
    ASSERT_TRUE(E.S.vivifyCoreTier());
    EXPECT_EQ(E.lits(cr), (std::vector<int>{1, 2, 3}));  // order of the others kept
    EXPECT_EQ(E.proofBytes(), record('a', {1, 2, 3}));  // the longer one is not deleted
    EXPECT_EQ(E.watchers(cr), 2);
    EXPECT_EQ(E.S.learnts_literals, 3u);
    EXPECT_EQ(E.S.ca[cr].lbd(), 3);
    EXPECT_EQ(E.S.vivify_length_before, 3u);  // counted after the false literals went
}

// -1 implies 6 and -6: the clause (1 2) shrinks to the unit 1, a level-0 fact.
TEST(Vivify, UnitResultIsAssertedAtLevelZero) {
    for (unsigned mark : {3u, 2u}) {
        Engine E(6);
        E.problem({1, 6});
        E.problem({1, -6});
        E.problem({-1, 3, 4});
        CRef cr = E.learnt({1, 2}, mark, 2);
        uint32_t wasted = E.S.ca.wasted();
        E.startProof();
        ASSERT_TRUE(mark == Solver::CORE ? E.S.vivifyCoreTier() : E.S.vivifyTier2());
        EXPECT_EQ(E.S.value(L(1)), lbool_True);
        EXPECT_EQ(E.S.level(0), 0);
        EXPECT_EQ(E.S.reason(0), CRef_Undef);
        EXPECT_EQ(E.S.trail.size(), 1);
        EXPECT_EQ(E.S.qhead, 1);  // propagated
        EXPECT_EQ(E.S.ca[cr].mark(), Solver::REMOVED);
        EXPECT_GT(E.S.ca.wasted(), wasted);
        EXPECT_EQ(E.watchers(cr), 0);
        EXPECT_EQ(E.S.learnts_core.size() + E.S.learnts_tier2.size(), 0);
        EXPECT_EQ(E.proofBytes(), record('a', {1}));
        EXPECT_TRUE(E.S.okay());
    }
}

TEST(Vivify, UnitResultThatConflictsEndsTheCycle) {
    Engine E(7);
    E.problem({1, 6});
    E.problem({1, -6});
    E.problem({-1, 7});
    E.problem({-1, -7});
    E.learnt({1, 2}, 3, 2);
    EXPECT_FALSE(E.S.vivifyLearnts());
    EXPECT_FALSE(E.S.okay());
}

TEST(Vivify, CycleStopsAtAPendingLevelZeroConflict) {
    Engine E(3);
    E.problem({1, 2});
    CRef cr = E.learnt({1, 2, 3}, 3, 3);
    E.S.uncheckedEnqueue(L(-1));
    E.S.uncheckedEnqueue(L(-2));
    EXPECT_FALSE(E.S.vivifyLearnts());
    EXPECT_FALSE(E.S.okay());
    EXPECT_FALSE(E.S.ca[cr].vivified());  // no pass ran
}

// Tier 2 consults the duplicate table with the shortened clause; m = 2.
TEST(Vivify, Tier2DuplicateRules) {
    struct Case {
        const char* name;
        int earlier_lookups;  // of the shortened clause, before the pass
        bool low_levels;      // stored levels give LBD 1 instead of 3
        unsigned mark;        // afterwards; 2 also for a dropped clause
        bool in_tier2, in_core, attached;
        uint64_t minimization;
    };
    const Case cases[] = {
        {"new", 0, false, 2, true, false, true, 0},
        {"seen once: id m, stays", 1, false, 2, true, false, true, 0},
        {"seen m times: id m+1, promoted", 2, false, 3, false, true, true, 1},
        {"seen m+1 times: id m+2, dropped", 3, false, 2, false, false, false, 0},
        {"seen m+2 times: dropped", 4, false, 2, false, false, false, 0},
        {"low LBD: promoted, not counted", 0, true, 3, false, true, true, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Engine E(5);
        E.S.min_number_of_learnts_copies = 2;
        // 1 2 3 4 5 becomes 4 2 1: -1 and -2 make 4 true through (1 2 4); 3 is not needed.
        E.problem({1, 2, 4});
        if (tc.low_levels) E.levels({1, 1, 1, 1, 1});
        else E.levels({1, 2, 3, 4, 5});
        CRef cr = E.learnt({1, 2, 3, 4, 5}, 2, 6);
        for (int i = 0; i < tc.earlier_lookups; i++) {
            std::vector<uint32_t> codes = {(uint32_t)toInt(L(1)), (uint32_t)toInt(L(4)),
                                           (uint32_t)toInt(L(2))};
            E.S.is_duplicate(codes);
        }
        uint32_t wasted = E.S.ca.wasted();
        E.startProof();

        ASSERT_TRUE(E.S.vivifyTier2());
        EXPECT_EQ(E.lits(cr), (std::vector<int>{4, 2, 1}));
        EXPECT_EQ(E.S.ca[cr].lbd(), tc.low_levels ? 1 : 3);  // lowered before the lookup
        EXPECT_EQ(E.S.ca[cr].mark(), tc.mark);
        EXPECT_EQ(Engine::contains(E.S.learnts_tier2, cr), tc.in_tier2);
        EXPECT_EQ(Engine::contains(E.S.learnts_core, cr), tc.in_core);
        EXPECT_EQ(E.watchers(cr), tc.attached ? 2 : 0);
        EXPECT_EQ(E.S.ca[cr].vivified(), tc.attached);
        EXPECT_EQ(E.S.learnts_literals, tc.attached ? 3u : 0u);
        EXPECT_EQ(E.S.duplicates_added_minimization, tc.minimization);
        EXPECT_EQ(E.S.ca.wasted(), wasted);  // a dropped clause is not freed either
        // The shortened clause is recorded; a dropped one gets no deletion record.
        EXPECT_EQ(E.proofBytes(), record('a', {4, 2, 1}));
        EXPECT_EQ(E.S.dupl_db_size, (uint64_t)tc.earlier_lookups + 1);
    }
}

TEST(Vivify, CorePassLowersButNeverRaisesTheLBD) {
    struct Case {
        int stored, expect;
    };
    for (Case tc : {Case{10, 2}, Case{2, 2}, Case{1, 1}}) {
        Engine E(3);
        E.levels({1, 1, 3});  // levels never exceed the number of variables
        CRef cr = E.learnt({1, 2, 3}, 3, tc.stored);
        ASSERT_TRUE(E.S.vivifyCoreTier());
        EXPECT_EQ(E.S.ca[cr].lbd(), tc.expect) << "stored " << tc.stored;
        EXPECT_EQ(E.S.ca[cr].mark(), Solver::CORE);
    }
}

TEST(Vivify, VivifiedAndRemovedEntriesAreNotTouchedAgain) {
    Engine E(4);
    E.problem({1, 2});
    CRef done = E.learnt({1, 2, 3}, 3, 3);
    E.S.ca[done].setVivified(true);
    CRef gone = E.learnt({2, 3, 4}, 3, 3);
    E.S.removeClause(gone);
    CRef stale = E.learnt({1, 2, 4}, 2, 3);  // tier-2 entry of a clause promoted since
    E.S.ca[stale].mark(Solver::CORE);
    E.S.learnts_core.push(stale);
    E.startProof();

    ASSERT_TRUE(E.S.vivifyLearnts());
    // The arena may have been compacted: look at the lists.
    ASSERT_EQ(E.S.learnts_core.size(), 2);
    ASSERT_EQ(E.S.learnts_tier2.size(), 1);
    EXPECT_EQ(E.lits(E.S.learnts_core[0]), (std::vector<int>{1, 2, 3}));  // already done
    EXPECT_EQ(E.lits(E.S.learnts_core[1]), (std::vector<int>{1, 2}));
    EXPECT_EQ(E.S.learnts_tier2[0], E.S.learnts_core[1]);  // stale entry kept, not redone
    Bytes first = E.proofBytes();
    EXPECT_EQ(first, record('a', {1, 2}));

    // A second cycle finds everything vivified and writes nothing.
    ASSERT_TRUE(E.S.vivifyLearnts());
    EXPECT_EQ(E.proofBytes(), first);
    EXPECT_EQ(E.S.learnts_core.size(), 2);
}

}  // namespace
