// The word arena, the clause record laid out in it, and relocation for compaction.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/SolverTypes.h"
#include "mtl/Alloc.h"

using namespace Kelmora;

namespace {

// DIMACS-style literals: 1 is variable 0 positive, -1 its complement.
Lit L(int d) { return d > 0 ? mkLit(d - 1) : mkLit(-d - 1, true); }

void setLits(vec<Lit>& out, std::initializer_list<int> dimacs) {
    out.clear();
    for (int d : dimacs) out.push(L(d));
}

CRef add(ClauseAllocator& ca, std::initializer_list<int> dimacs, bool learnt = false) {
    vec<Lit> ps;
    setLits(ps, dimacs);
    return ca.alloc(ps, learnt);
}

uint32_t word(const ClauseAllocator& ca, CRef r, int offset) {
    const RegionAllocator<uint32_t>& raw = ca;
    return raw[r + offset];
}

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

//-------------------------------------------------------------------------------------------------
// RegionAllocator

TEST(RegionAllocator, GrowsByFiveEighthsFromEmpty) {
    const std::vector<uint32_t> expected = {2, 4, 8, 14, 24, 40, 66, 108, 176, 288, 470, 764};
    RegionAllocator<uint32_t> ra(0);
    EXPECT_EQ(ra.capacity(), 0u);
    EXPECT_EQ(ra.memory, nullptr);
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < 764; i++) {
        uint32_t before = ra.capacity();
        EXPECT_EQ(ra.alloc(1), i);
        if (ra.capacity() != before) seen.push_back(ra.capacity());
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ra.size(), 764u);
}

TEST(RegionAllocator, StartCapacityIsTheFirstSequenceValueNotBelowTheRequest) {
    struct Case {
        uint32_t start, cap;
    };
    // 1114192 is the first capacity of the sequence that reaches the default 1048576 words.
    const Case cases[] = {{0, 0}, {1, 2}, {14, 14}, {15, 24}, {100, 108}, {1048576, 1114192}};
    for (const Case& c : cases) {
        RegionAllocator<uint32_t> ra(c.start);
        EXPECT_EQ(ra.capacity(), c.cap) << c.start;
        EXPECT_EQ(ra.size(), 0u);
    }
    RegionAllocator<uint32_t> dflt;
    EXPECT_EQ(dflt.capacity(), 1114192u);
    ClauseAllocator ca;
    EXPECT_EQ(ca.capacity(), 1114192u);
    EXPECT_FALSE(ca.extra_clause_field);
    ClauseAllocator small(0);
    EXPECT_EQ(small.capacity(), 0u);
    EXPECT_EQ(small.memory, nullptr);
}

TEST(RegionAllocator, AllocAppendsAndFreeOnlyCountsWaste) {
    RegionAllocator<uint32_t> ra(0);
    EXPECT_EQ(ra.alloc(100), 0u);
    EXPECT_EQ(ra.capacity(), 108u); // several growth steps at once
    EXPECT_EQ(ra.alloc(3), 100u);
    ra[101] = 77;
    EXPECT_EQ(*ra.lea(101), 77u);
    EXPECT_EQ(ra.ael(ra.lea(101)), 101u);
    ra.free(40);
    ra.free(2);
    EXPECT_EQ(ra.size(), 103u);
    EXPECT_EQ(ra.wasted(), 42u);
    EXPECT_EQ(ra.alloc(1), 103u); // freed words are never handed out again
}

TEST(RegionAllocator, MoveToHandsOverBlockAndCounters) {
    RegionAllocator<uint32_t> from(0), to(1000); // to's block must be freed (ASan checks)
    from.alloc(10);
    from[9] = 123;
    from.free(4);
    uint32_t* block = from.memory;
    from.moveTo(to);
    EXPECT_EQ(to.memory, block);
    EXPECT_EQ(to.size(), 10u);
    EXPECT_EQ(to.capacity(), 14u);
    EXPECT_EQ(to.wasted(), 4u);
    EXPECT_EQ(to[9], 123u);
    EXPECT_EQ(from.memory, nullptr);
    EXPECT_EQ(from.size(), 0u);
    EXPECT_EQ(from.capacity(), 0u);
    EXPECT_EQ(from.wasted(), 0u);
}

TEST(RegionAllocator, WrappingPast32BitsThrowsWithoutAllocating) {
    // The capacity sequence never reaches 2^32 - 1 (its largest value is 4280241450) and wraps,
    // from an empty arena as well as from a large one.
    EXPECT_THROW(RegionAllocator<uint32_t> empty(UINT32_MAX), OutOfMemoryException);
    EXPECT_THROW(RegionAllocator<uint32_t> big(4280241451u), OutOfMemoryException);
    // A request whose end wraps (2^32 - 5 words on top of 10).
    RegionAllocator<uint32_t> ra(0);
    ra.alloc(10);
    EXPECT_THROW(ra.alloc(-5), OutOfMemoryException);
}

//-------------------------------------------------------------------------------------------------
// Clause layout and allocation

TEST(ClauseAllocator, WordCountsByKind) {
    struct Case {
        int size;
        bool learnt, extra_field;
        uint32_t words;
    };
    // Two header words, the literals, then 2 trailing words for a learnt clause, 1 for a
    // problem clause allocated while the extra field is on, none otherwise.
    const Case cases[] = {
        {2, false, true, 5}, {2, false, false, 4}, {3, true, false, 7},
        {3, true, true, 7},  {1, false, false, 3}, {7, false, true, 10},
    };
    for (const Case& c : cases) {
        ClauseAllocator ca(0);
        ca.extra_clause_field = c.extra_field;
        vec<Lit> ps;
        for (int i = 0; i < c.size; i++) ps.push(mkLit(i, i & 1));
        CRef cr = ca.alloc(ps, c.learnt);
        EXPECT_EQ(cr, 0u);
        EXPECT_EQ(ca.size(), c.words) << c.size << " " << c.learnt << " " << c.extra_field;
        EXPECT_EQ(ca[cr].has_extra(), c.learnt || c.extra_field);
        CRef next = add(ca, {1});
        EXPECT_EQ(next, c.words);
        ca.free(cr);
        EXPECT_EQ(ca.size(), c.words + (c.extra_field ? 4u : 3u));
        EXPECT_EQ(ca.wasted(), c.words);
    }
}

TEST(ClauseAllocator, FreshClauseFields) {
    ClauseAllocator ca(0);
    CRef l = add(ca, {1, -2, 3}, true);
    ca.extra_clause_field = true;
    CRef p = add(ca, {-4, 5});

    const Clause& c = ca[l];
    EXPECT_TRUE(c.learnt());
    EXPECT_TRUE(c.has_extra());
    EXPECT_FALSE(c.reloced());
    EXPECT_EQ(c.mark(), 0u);
    EXPECT_EQ(c.lbd(), 0);
    EXPECT_TRUE(c.removable());
    EXPECT_FALSE(c.vivified());
    EXPECT_EQ(c.activity(), 0.0f);
    EXPECT_EQ(c.touched(), 0u);
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[0], L(1));
    EXPECT_EQ(c[1], L(-2));
    EXPECT_EQ(c.last(), L(3));
    EXPECT_EQ(((const Lit*)c)[1], L(-2));

    const Clause& d = ca[p];
    EXPECT_FALSE(d.learnt());
    EXPECT_TRUE(d.has_extra());
    EXPECT_EQ(d.abstraction(), (1u << 3) | (1u << 4));
    EXPECT_EQ(ca.ael(ca.lea(p)), p);
    EXPECT_EQ(ca.lea(p), &ca[p]);
}

TEST(ClauseAllocator, HeaderBitLayout) {
    ClauseAllocator ca(0);
    CRef cr = add(ca, {1, 2, 3, 4}, true);
    Clause& c = ca[cr];
    c.mark(2);
    c.set_lbd(5);
    EXPECT_EQ(word(ca, cr, 0), 2u | 1u << 2 | 1u << 3 | 5u << 5 | 1u << 31);
    // The second word: the size in bits 0..30, the vivified flag in bit 31; the literals follow.
    EXPECT_EQ(word(ca, cr, 1), 4u);
    c.setVivified(true);
    c.removable(false);
    c.mark(3);
    EXPECT_EQ(word(ca, cr, 0), 3u | 1u << 2 | 1u << 3 | 5u << 5);
    EXPECT_EQ(word(ca, cr, 1), 4u | 1u << 31);
    EXPECT_EQ(c.size(), 4);
    EXPECT_EQ(word(ca, cr, 2), (uint32_t)toInt(L(1)));
    EXPECT_EQ(word(ca, cr, 5), (uint32_t)toInt(L(4)));
    // lbd is kept modulo 2^26 and never spills into the neighbouring bits.
    c.set_lbd((1 << 26) + 9);
    EXPECT_EQ(c.lbd(), 9);
    EXPECT_EQ(c.mark(), 3u);
    EXPECT_FALSE(c.removable());
    c.set_lbd((1 << 26) - 1);
    EXPECT_EQ(c.lbd(), (1 << 26) - 1);
    EXPECT_FALSE(c.removable());
    EXPECT_FALSE(c.reloced());
    // Dropping literals changes the size and leaves the flag beside it alone, and clearing the
    // flag leaves the size alone.
    c.shrink(1);
    EXPECT_EQ(c.size(), 3);
    EXPECT_TRUE(c.vivified());
    c.setVivified(false);
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(word(ca, cr, 1), 3u);
}

TEST(ClauseAllocator, ShrinkCarriesTrailingWords) {
    ClauseAllocator ca(0);
    CRef l = add(ca, {1, 2, 3, 4, 5}, true);
    ca[l].activity() = 2.5f;
    ca[l].touched() = 4242;
    ca[l].shrink(2);
    EXPECT_EQ(ca[l].size(), 3);
    EXPECT_EQ(word(ca, l, 2 + 3), floatBits(2.5f));
    EXPECT_EQ(word(ca, l, 2 + 4), 4242u);
    EXPECT_EQ(ca[l].activity(), 2.5f);
    EXPECT_EQ(ca[l].touched(), 4242u);
    ca[l].pop();
    EXPECT_EQ(ca[l].activity(), 2.5f);
    EXPECT_EQ(ca[l].touched(), 4242u);
    ca.free(l);
    EXPECT_EQ(ca.wasted(), 2u + 2 + 2);

    // A problem clause keeps its old abstraction: shrink does not recompute it.
    ca.extra_clause_field = true;
    CRef p = add(ca, {1, 2, 3});
    ca[p].shrink(1);
    EXPECT_EQ(ca[p].abstraction(), 7u);
    ca[p].calcAbstraction();
    EXPECT_EQ(ca[p].abstraction(), 3u);

    // Without trailing words nothing moves past the literals.
    ca.extra_clause_field = false;
    CRef q = add(ca, {1, 2, 3});
    CRef after = add(ca, {4});
    ca[q].shrink(1);
    EXPECT_EQ(ca[after][0], L(4));
}

TEST(ClauseAllocator, AbstractionUsesVariableModulo32) {
    ClauseAllocator ca(0);
    ca.extra_clause_field = true;
    CRef v0 = add(ca, {1});
    CRef v32 = add(ca, {33});
    CRef v0neg = add(ca, {-1});
    CRef v31 = add(ca, {-32, 64});
    EXPECT_EQ(ca[v0].abstraction(), 1u);
    EXPECT_EQ(ca[v32].abstraction(), ca[v0].abstraction());
    EXPECT_EQ(ca[v0neg].abstraction(), 1u);
    EXPECT_EQ(ca[v31].abstraction(), 1u << 31);
}

TEST(Clause, SubsumesTable) {
    struct Case {
        std::initializer_list<int> self, other;
        int expected; // DIMACS literal, or 0 for lit_Undef, or 99 for lit_Error
    };
    const Case cases[] = {
        {{1, 2}, {1, -2, 3}, 2},   // self-subsuming: ~2 can go from other
        {{1, 2}, {1, 2, 3}, 0},    // plain subsumption
        {{1, 2}, {1}, 99},         // other is shorter
        {{1, 2}, {-1, -2}, 99},    // two complemented literals
        {{1, 2}, {-1, -2, 3}, 99}, // same, when the size test passes
        {{1, 2}, {-1, 2, 3}, 1},   // the complemented literal is the first one
        {{1, 2}, {3, 4}, 99},      // rejected by the abstraction
        {{1, 2}, {1, 3, 34}, 99},  // abstractions match (34 is bit 1) but 2 is missing
        {{-1}, {-1}, 0},           // equal unit clauses
        {{2, 3}, {3, 1, 2}, 0},    // order of other does not matter
    };
    for (const Case& c : cases) {
        ClauseAllocator ca(0);
        ca.extra_clause_field = true;
        CRef a = add(ca, c.self);
        CRef b = add(ca, c.other);
        Lit expected = c.expected == 0 ? lit_Undef : c.expected == 99 ? lit_Error : L(c.expected);
        EXPECT_EQ(ca[a].subsumes(ca[b]), expected) << "case with expected " << c.expected;
    }
}

TEST(Clause, StrengthenKeepsOrderAndRecomputesAbstraction) {
    ClauseAllocator ca(0);
    ca.extra_clause_field = true;
    CRef cr = add(ca, {1, -2, 3, 4});
    CRef after = add(ca, {5});
    ca[cr].strengthen(L(-2));
    const Clause& c = ca[cr];
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[0], L(1));
    EXPECT_EQ(c[1], L(3));
    EXPECT_EQ(c[2], L(4));
    EXPECT_EQ(c.abstraction(), 1u | 1u << 2 | 1u << 3);
    EXPECT_EQ(ca[after][0], L(5));
    ca.free(cr);
    EXPECT_EQ(ca.wasted(), 2u + 3 + 1);
}

//-------------------------------------------------------------------------------------------------
// Relocation

TEST(ClauseAllocator, RelocMovesOnceAndForwards) {
    ClauseAllocator from(0), to(0);
    CRef dead = add(from, {7, 8});
    CRef cr = add(from, {1, 2, 3});
    from.free(dead);
    CRef first = cr, second = cr;
    from.reloc(first, to);
    uint32_t used = to.size();
    from.reloc(second, to);
    EXPECT_EQ(first, second);
    EXPECT_EQ(to.size(), used);
    EXPECT_EQ(used, 5u); // only the clause that was asked for is copied
    EXPECT_TRUE(from[cr].reloced());
    EXPECT_EQ(from[cr].relocation(), first);
    ASSERT_EQ(to[first].size(), 3);
    EXPECT_EQ(to[first][0], L(1));
    EXPECT_EQ(to[first][2], L(3));
    EXPECT_FALSE(to[first].reloced());
}

TEST(ClauseAllocator, RelocKeepsLearntState) {
    ClauseAllocator from(0), to(0);
    add(from, {9}); // the copy lands at a different offset
    CRef cr = add(from, {1, -2, 3, -4}, true);
    Clause& c = from[cr];
    c.mark(2);
    c.set_lbd(7);
    c.removable(false);
    c.setVivified(true);
    c.activity() = 1.25e10f;
    c.touched() = 0xDEADBEEFu;

    CRef nr = cr;
    from.reloc(nr, to);
    EXPECT_NE(nr, cr);
    const Clause& n = to[nr];
    EXPECT_TRUE(n.learnt());
    EXPECT_EQ(n.mark(), 2u);
    EXPECT_EQ(n.lbd(), 7);
    EXPECT_FALSE(n.removable());
    EXPECT_TRUE(n.vivified());
    EXPECT_EQ(n.activity(), 1.25e10f);
    EXPECT_EQ(n.touched(), 0xDEADBEEFu);
    EXPECT_EQ(to.size(), 2u + 4 + 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(n[i], L(i % 2 ? -(i + 1) : i + 1));
}

TEST(ClauseAllocator, RelocAdaptsProblemClausesToTargetSetting) {
    struct Case {
        bool from_extra, to_extra;
        uint32_t words;
    };
    const Case cases[] = {{true, false, 4}, {false, true, 5}, {true, true, 5}, {false, false, 4}};
    for (const Case& k : cases) {
        ClauseAllocator from(0), to(0);
        from.extra_clause_field = k.from_extra;
        to.extra_clause_field = k.to_extra;
        CRef cr = add(from, {-1, 34});
        from[cr].mark(2);
        from.reloc(cr, to);
        EXPECT_EQ(to.size(), k.words);
        EXPECT_EQ(to[cr].has_extra(), k.to_extra);
        EXPECT_EQ(to[cr].mark(), 2u);
        EXPECT_TRUE(to[cr].removable());
        EXPECT_EQ(to[cr].lbd(), 0);
        if (k.to_extra) {
            EXPECT_EQ(to[cr].abstraction(), 1u | 1u << 1);
        }
    }
}

TEST(ClauseAllocator, CompactionRoundTripThroughMoveTo) {
    ClauseAllocator ca(0);
    ca.extra_clause_field = true;
    std::vector<CRef> refs;
    for (int i = 1; i <= 20; i++) refs.push_back(add(ca, {i, -(i + 1), i + 2}, i % 3 == 0));
    for (int i = 0; i < 20; i += 2) {
        ca[refs[i]].mark(Clause::REMOVED);
        ca.free(refs[i]);
    }
    ClauseAllocator to(ca.size() - ca.wasted());
    to.extra_clause_field = false;
    std::vector<CRef> live;
    for (int i = 1; i < 20; i += 2) {
        ca.reloc(refs[i], to);
        live.push_back(refs[i]);
    }
    uint32_t expected_size = 0;
    for (int i = 1; i < 20; i += 2) expected_size += 2 + 3 + ((i + 1) % 3 == 0 ? 2 : 0);
    EXPECT_EQ(to.size(), expected_size);
    to.moveTo(ca);
    EXPECT_FALSE(ca.extra_clause_field);
    EXPECT_EQ(ca.wasted(), 0u);
    EXPECT_EQ(to.memory, nullptr);
    for (int i = 1; i < 20; i += 2) {
        const Clause& c = ca[refs[i]];
        EXPECT_EQ(c[0], L(i + 1));
        EXPECT_EQ(c[1], L(-(i + 2)));
        EXPECT_EQ(c.learnt(), (i + 1) % 3 == 0);
    }
}

} // namespace
