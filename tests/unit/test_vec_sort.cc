// Vectors, literals, truth values, order-preserving removal and the sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "core/SolverTypes.h"
#include "mtl/Alg.h"
#include "mtl/Sort.h"
#include "mtl/Vec.h"

using namespace Kelmora;

namespace {

//-------------------------------------------------------------------------------------------------
// vec

TEST(Vec, PushGrowsByTheHalfStepSequence) {
    // From the second entry on, each capacity is the old one plus half of itself plus two, with
    // that increment rounded down to even: 8 adds 6 to give 14, and 14 adds 8 (9 rounded down) to
    // give 22. The last entry, 944, is filled exactly by the loop's 944 pushes.
    const std::vector<int> expected = {2, 4, 8, 14, 22, 34, 52, 80, 122, 184, 278, 418, 628, 944};
    vec<int> v;
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ((int*)v, nullptr);
    std::vector<int> seen;
    for (int i = 0; i < 944; i++) {
        int before = v.capacity();
        v.push(i);
        // Only changes of capacity are recorded, so the sequence also proves that no push
        // reallocates while there is still room.
        if (v.capacity() != before) seen.push_back(v.capacity());
    }
    EXPECT_EQ(seen, expected);
    for (int i = 0; i < v.size(); i++) ASSERT_EQ(v[i], i);
}

TEST(Vec, CapacityRequestJumpsStraightToEvenTarget) {
    struct Case {
        int start_cap, request, expected;
    };
    // Reach the request in one step when it is beyond half a step; rounding keeps it even.
    const Case cases[] = {{0, 0, 0},     {0, -3, 0}, {0, 1, 2},  {0, 5, 6},   {0, 6, 6},
                          {0, 100, 100}, {8, 8, 8},  {8, 9, 14}, {8, 30, 30}, {8, 31, 32}};
    for (const Case& c : cases) {
        vec<char> v;
        // Starting from an empty vector, an even request is met exactly, so the start capacities
        // in the table have to be even or the check below stops the test.
        v.capacity(c.start_cap);
        ASSERT_EQ(v.capacity(), c.start_cap);
        v.capacity(c.request);
        // From 8 the half step is 6. A request of 9 is within it and yields 14, 30 is beyond it
        // and is met exactly, and 31 is rounded up to 32.
        EXPECT_EQ(v.capacity(), c.expected) << c.start_cap << " -> " << c.request;
    }
}

TEST(Vec, CapacityBeyondIntRangeThrows) {
    vec<char> v;
    // Rounding INT_MAX up to even gives 2147483648, one more than an int can hold, so the request
    // must throw instead of wrapping to a negative size.
    EXPECT_THROW(v.capacity(INT_MAX), OutOfMemoryException);
    vec<char> w;
    w.capacity(1000);
    // From 1000 the missing 2147482647 elements, rounded up to even, still fit in an int; it is
    // the sum with the old capacity that overflows. A check on the increment alone would miss this
    // case.
    EXPECT_THROW(w.capacity(INT_MAX), OutOfMemoryException);
}

TEST(Vec, GrowToKeepsOldElementsAndPadsOrZeroesNewOnes) {
    vec<int> v(3, 7);
    EXPECT_EQ(v.size(), 3);
    // Without a pad argument the new elements must read as zero, not as whatever the block held
    // before.
    v.growTo(6);
    const int expected[] = {7, 7, 7, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], expected[i]);
    v.growTo(8, -1);
    EXPECT_EQ(v[6], -1);
    EXPECT_EQ(v[7], -1);

    // Growing to a size already reached changes neither size nor capacity.
    int cap = v.capacity();
    v.growTo(4);
    // The size is already 8, so the pad value 5 must not be written anywhere; the last element
    // keeps its -1.
    v.growTo(8, 5);
    EXPECT_EQ(v.size(), 8);
    EXPECT_EQ(v.capacity(), cap);
    EXPECT_EQ(v[7], -1);
}

TEST(Vec, ClearKeepsBlockUnlessAskedToFree) {
    vec<int> never;
    never.clear();
    // A vector that never held anything has a null block, and both forms of clear must accept
    // that.
    never.clear(true);
    EXPECT_EQ(never.size(), 0);
    EXPECT_EQ(never.capacity(), 0);
    EXPECT_EQ((int*)never, nullptr);

    vec<int> v;
    for (int i = 0; i < 5; i++) v.push(i);
    int* block = v;
    v.clear();
    EXPECT_EQ(v.size(), 0);
    // Five pushes take the capacity through 2 and 4 to 8, and a plain clear leaves it there for
    // reuse.
    EXPECT_EQ(v.capacity(), 8);
    EXPECT_EQ((int*)v, block);
    v.push(1);
    v.clear(true);
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ((int*)v, nullptr);
}

TEST(Vec, ShrinkPopLast) {
    vec<int> v;
    for (int i = 0; i < 10; i++) v.push(i);
    // The argument is the number of elements to drop from the end, not the new size: 10 - 3 leaves
    // 7.
    v.shrink(3);
    EXPECT_EQ(v.size(), 7);
    EXPECT_EQ(v.last(), 6);
    v.pop();
    EXPECT_EQ(v.last(), 5);
    v.shrink_(5);
    EXPECT_EQ(v.size(), 1);
    EXPECT_EQ(v.last(), 0);
    // Neither shrinking nor popping gives memory back, so this is still the capacity that ten
    // pushes reached.
    EXPECT_EQ(v.capacity(), 14);
    v.push_(42); // room is known to be there
    EXPECT_EQ(v[1], 42);
}

TEST(Vec, PushOfOwnElementSurvivesGrowth) {
    vec<int> v;
    v.push(11);
    v.push(v[0]); // size == capacity == 2 before: the block moves
    // Two elements now fill the capacity of 2, so this push has to grow the block while its
    // argument is an element of that same block. The value has to survive the move.
    v.push(v[1]);
    EXPECT_EQ(v.size(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v[i], 11);
}

TEST(Vec, MoveToFreesTargetAndEmptiesSource) {
    vec<int> src, dst;
    for (int i = 0; i < 5; i++) src.push(i);
    for (int i = 0; i < 30; i++) dst.push(-i); // this block must be freed (ASan would see a leak)
    int* block = src;
    // The block changes owner without copying, so the target takes over the source's pointer, size
    // and capacity. The source must drop all three, or both destructors would free the same block.
    src.moveTo(dst);
    EXPECT_EQ((int*)dst, block);
    EXPECT_EQ(dst.size(), 5);
    EXPECT_EQ(dst.capacity(), 8);
    EXPECT_EQ(dst[4], 4);
    EXPECT_EQ((int*)src, nullptr);
    EXPECT_EQ(src.size(), 0);
    EXPECT_EQ(src.capacity(), 0);
}

TEST(Vec, CopyToReplacesContents) {
    vec<int> src, dst;
    for (int i = 0; i < 4; i++) src.push(i * i);
    // The target starts longer than the source, so leftovers from its old contents would show up
    // in the size check.
    for (int i = 0; i < 9; i++) dst.push(100);
    src.copyTo(dst);
    ASSERT_EQ(dst.size(), 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(dst[i], i * i);
    EXPECT_EQ(src.size(), 4);
    EXPECT_NE((int*)src, (int*)dst);
}

TEST(Vec, NestedVectorsSurviveOuterGrowthAndAreFreed) {
    vec<vec<int>> outer;
    for (int i = 0; i < 50; i++) {
        outer.push();
        // Each inner vector owns its own block and has a different length, so growing the outer
        // one must carry every inner pointer, size and capacity along intact.
        for (int j = 0; j <= i; j++) outer.last().push(i * 100 + j);
    }
    outer.growTo(60);
    EXPECT_EQ(outer[55].size(), 0);
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(outer[i].size(), i + 1);
        EXPECT_EQ(outer[i][i], i * 100 + i);
    }
    // Drops elements 30 to 59, of which 30 to 49 own memory and the rest are empty.
    outer.shrink(30); // destroys the inner vectors; ASan checks nothing leaks
    outer.clear();
    EXPECT_EQ(outer.size(), 0);
}

//-------------------------------------------------------------------------------------------------
// Literals

TEST(Lit, EncodingAndOperations) {
    for (Var v : {0, 1, 7, 1000000}) {
        Lit p = mkLit(v), n = mkLit(v, true);
        // A literal is twice its variable plus one if negated, so variable 7 gives 14 and 15.
        // Complementing flips the lowest bit, and the two literals of a variable are neighbours in
        // sort order.
        EXPECT_EQ(toInt(p), 2 * v);
        EXPECT_EQ(toInt(n), 2 * v + 1);
        EXPECT_EQ(var(p), v);
        EXPECT_EQ(var(n), v);
        EXPECT_FALSE(sign(p));
        EXPECT_TRUE(sign(n));
        EXPECT_EQ(~p, n);
        EXPECT_EQ(~n, p);
        EXPECT_EQ(p ^ true, n);
        EXPECT_EQ(p ^ false, p);
        EXPECT_EQ(toLit(toInt(n)), n);
        EXPECT_TRUE(p < n);
        EXPECT_NE(p, n);
    }
    EXPECT_EQ(toInt(Var(5)), 5);
}

TEST(Lit, FormalAndSentinels) {
    // The printed form shifts variables up by one because 0 cannot carry a sign: variable 0
    // negated becomes -1.
    EXPECT_EQ(toFormal(mkLit(0, true)), -1);
    EXPECT_EQ(toFormal(mkLit(0)), 1);
    EXPECT_EQ(toFormal(mkLit(4)), 5);
    EXPECT_EQ(toFormal(mkLit(41, true)), -42);
    EXPECT_EQ(lit_Undef.x, -2);
    EXPECT_EQ(lit_Error.x, -1);
    // The sentinels behave like the two literals of variable -1: -2 shifted right by one is -1,
    // and flipping the lowest bit of -2 gives -1, which is lit_Error.
    EXPECT_EQ(var(lit_Undef), -1);
    EXPECT_EQ(var(lit_Undef), Var_Undef);
    EXPECT_EQ(~lit_Undef, lit_Error);
    EXPECT_NE(lit_Undef, lit_Error);
    EXPECT_NE(lit_Undef, mkLit(0));
    EXPECT_EQ(sizeof(Lit), sizeof(int));
}

//-------------------------------------------------------------------------------------------------
// Truth values

TEST(Lbool, ConstantsAndConstruction) {
    // True is stored as 0, so the raw byte must not be read as a C++ truth value.
    EXPECT_EQ(toInt(lbool_True), 0);
    EXPECT_EQ(toInt(lbool_False), 1);
    EXPECT_EQ(toInt(lbool_Undef), 2);
    EXPECT_EQ(toInt(lbool(true)), 0);
    EXPECT_EQ(toInt(lbool(false)), 1);
    // The cast selects the constructor that takes a raw byte, which keeps 3 as it is instead of
    // turning it into a truth value.
    EXPECT_EQ(toInt(lbool((uint8_t)3)), 3);
    EXPECT_EQ(toInt(toLbool(2)), 2);
    EXPECT_EQ(sizeof(lbool), 1u);
}

TEST(Lbool, EqualityTreatsEveryByteWithBitOneAsUndefined) {
    // eq[a][b]: whether byte a == byte b.
    const bool eq[4][4] = {
        {true, false, false, false},
        {false, true, false, false},
        {false, false, true, true},
        {false, false, true, true},
    };
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            lbool x((uint8_t)a), y((uint8_t)b);
            EXPECT_EQ(x == y, eq[a][b]) << a << " == " << b;
            EXPECT_EQ(x != y, !eq[a][b]) << a << " != " << b;
        }
}

TEST(Lbool, XorFlipsDefinedValuesOnly) {
    EXPECT_TRUE((lbool_True ^ true) == lbool_False);
    EXPECT_TRUE((lbool_False ^ true) == lbool_True);
    EXPECT_TRUE((lbool_True ^ false) == lbool_True);
    EXPECT_TRUE((lbool_Undef ^ true) == lbool_Undef);
    // The byte changes from 2 to 3 but still counts as undefined, so code has to compare with ==
    // and not by raw byte.
    EXPECT_EQ(toInt(lbool_Undef ^ true), 3);
    // The engine's convention: the slot of an assigned variable holds sign(p), and the value of a
    // literal is that slot XOR the literal's sign.
    for (bool s : {false, true}) {
        Lit p = mkLit(3, s);
        lbool slot = lbool(!sign(p));
        EXPECT_EQ(toInt(slot), (int)s);
        // For a negated p the slot holds 1, and 1 XOR 1 is 0, which is true. For ~p the sign is 0,
        // the slot stays 1, and the literal is false.
        EXPECT_TRUE((slot ^ sign(p)) == lbool_True);
        EXPECT_TRUE((slot ^ sign(~p)) == lbool_False);
    }
}

TEST(Lbool, KleeneConnectives) {
    const lbool T = lbool_True, F = lbool_False, U = lbool_Undef;
    struct Case {
        lbool a, b, and_, or_;
    };
    // One operand can settle the result: false settles "and", true settles "or", and otherwise an
    // undefined operand leaves it undefined. The last row repeats F with U using byte 3, the other
    // undefined encoding.
    const Case cases[] = {{T, T, T, T}, {T, F, F, T}, {F, F, F, F},       {T, U, U, T},
                          {F, U, F, U}, {U, U, U, U}, {U ^ true, F, F, U}};
    for (const Case& c : cases) {
        EXPECT_TRUE((c.a && c.b) == c.and_);
        EXPECT_TRUE((c.b && c.a) == c.and_);
        EXPECT_TRUE((c.a || c.b) == c.or_);
        EXPECT_TRUE((c.b || c.a) == c.or_);
    }
}

//-------------------------------------------------------------------------------------------------
// remove / find

TEST(Alg, RemoveFirstOccurrenceKeepingOrder) {
    vec<int> v;
    for (int x : {4, 1, 4, 2, 3}) v.push(x);
    // Only the 4 at the front goes; the second one stays and the later elements move down one
    // place.
    remove(v, 4);
    const int after_first[] = {1, 4, 2, 3};
    ASSERT_EQ(v.size(), 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], after_first[i]);
    remove(v, 3); // last element
    remove(v, 1); // first element
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 2);
    EXPECT_TRUE(find(v, 2));
    EXPECT_FALSE(find(v, 1));
}

//-------------------------------------------------------------------------------------------------
// sort

struct Tagged {
    // The tag records the starting position. The comparator ignores it, so it reveals how elements
    // with equal keys were moved.
    int key, tag;
};
struct KeyLt {
    bool operator()(const Tagged& a, const Tagged& b) const { return a.key < b.key; }
};

TEST(Sort, MatchesStdSortOnRandomArrays) {
    std::mt19937 rng(12345);
    for (int size : {0, 1, 2, 3, 15, 16, 17, 31, 100, 1000, 5000}) {
        // A range of 2 gives just the values -1 and 0, so long arrays are full of duplicates,
        // while the largest range gives few.
        for (int range : {2, 10, 1000000}) {
            vec<int> v;
            std::vector<int> ref;
            for (int i = 0; i < size; i++) {
                int x = (int)(rng() % range) - range / 2;
                v.push(x);
                ref.push_back(x);
            }
            sort(v);
            std::sort(ref.begin(), ref.end());
            ASSERT_EQ(v.size(), (int)ref.size());
            for (int i = 0; i < size; i++) ASSERT_EQ(v[i], ref[i]) << size << "/" << range;
        }
    }
    // Already sorted and reversed inputs of a size that recurses several times.
    vec<int> up, down;
    for (int i = 0; i < 300; i++) up.push(i), down.push(300 - i);
    sort(up);
    sort(down);
    for (int i = 0; i < 300; i++) ASSERT_EQ(up[i], i);
    for (int i = 0; i < 300; i++) ASSERT_EQ(down[i], i + 1);
}

TEST(Sort, SelectionTakesFirstMinimumAndSwaps) {
    // Equal keys end in the order that "first minimum, then swap" gives, which is not stable.
    Tagged a[] = {{1, 0}, {0, 1}, {1, 2}, {0, 3}};
    // The first pass swaps positions 0 and 1, the second swaps 1 and 3, and the third finds equal
    // keys and moves nothing, giving tags 1, 3, 2, 0. A stable sort would end in 0, 2.
    sort(a, 4, KeyLt());
    const int tags[] = {1, 3, 2, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(a[i].tag, tags[i]) << i;
}

TEST(Sort, SelectionUpToFifteenPartitionFromSixteen) {
    // With all keys equal, selection sort never moves anything, while the partition stops both
    // scans on every element and swaps the whole array end for end before recursing.
    for (int size : {15, 16}) {
        std::vector<Tagged> a(size);
        for (int i = 0; i < size; i++) a[i] = {7, i};
        sort(a.data(), size, KeyLt());
        for (int i = 0; i < size; i++) {
            // At size 16 the swaps pair 0 with 15 down to 7 with 8. The two halves of 8 then go to
            // selection sort, which leaves equal keys alone, so the reversal remains visible.
            int expected = size <= 15 ? i : size - 1 - i;
            EXPECT_EQ(a[i].tag, expected) << "size " << size << " at " << i;
        }
    }
}

TEST(Sort, VecOverloadWithComparatorAndComplementAdjacency) {
    vec<int> v;
    for (int x : {3, 9, 1, 7}) v.push(x);
    sort(v, [](int a, int b) { return a > b; });
    const int desc[] = {9, 7, 3, 1};
    for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], desc[i]);

    // Clause normalisation relies on x and ~x ending next to each other.
    Var a = 2, b = 5;
    vec<Lit> lits;
    lits.push(mkLit(a, true));
    lits.push(mkLit(b));
    lits.push(mkLit(a));
    // As integers the literals are 5, 10 and 4 and sort to 4, 5, 10. Nothing can fall between 2v
    // and 2v + 1, so a single pass over neighbours finds a complementary pair.
    sort(lits);
    EXPECT_EQ(lits[0], mkLit(a));
    EXPECT_EQ(lits[1], mkLit(a, true));
    EXPECT_EQ(lits[2], mkLit(b));
}

} // namespace
