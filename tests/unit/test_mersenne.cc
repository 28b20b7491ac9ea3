// The local search generator: MT19937 with the 2s + 1 seeding rule, the
// rejection rule of next(bound), and value semantics.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>

#include "utils/mersenne.h"

using ZERVA::Mersenne;

namespace {

// The reference converts to unsigned before doubling, so the extreme seeds wrap instead of
// overflowing a signed int. The map is not one to one: INT_MIN gives 1, the same stream as seed 0,
// and both -1 and INT_MAX give 0xffffffff.
const int kSeeds[] = {0, 1, -1, 2, 42, -12345, 19650218, INT_MAX, INT_MIN};

// Reference stream: std::mt19937 seeded with 2s + 1 in 32-bit arithmetic.
std::mt19937 reference(int s) { return std::mt19937((uint32_t)s * 2u + 1u); }

}  // namespace

TEST(Mersenne, MatchesReferenceAcrossRegenerations) {
    for (int s : kSeeds) {
        Mersenne g(s);
        Mersenne h;
        h.seed(s);  // reseeding a clock-seeded object gives the same stream
        std::mt19937 ref = reference(s);
        for (int i = 0; i < 3000; i++) {  // almost five regenerations of the state
            const uint32_t want = ref();
            ASSERT_EQ(g.next32(), want) << "seed " << s << " draw " << i;
            ASSERT_EQ(h.next31(), (int)(want >> 1)) << "seed " << s << " draw " << i;
        }
    }
}

TEST(Mersenne, BoundedDrawsRejectTheTopOfTheRange) {
    const int bounds[] = {1, 2, 3, 10, 1000, 1 << 20, (1 << 30) + 1};
    for (int bound : bounds) {
        Mersenne g(7);
        std::mt19937 ref = reference(7);
        for (int i = 0; i < 2000; i++) {
            uint32_t v;
            // Draws are 31 bits wide, and values at or above 2^31 - bound are drawn again. For the
            // last bound, 2^30 + 1, the limit is 2^30 - 1, so just over half of the draws are
            // rejected and the remainder step leaves v unchanged.
            do v = ref() >> 1;
            while (v >= 0x80000000u - (uint32_t)bound);
            const int got = g.next(bound);
            ASSERT_GE(got, 0);
            ASSERT_LT(got, bound);
            ASSERT_EQ(got, (int)(v % (uint32_t)bound)) << "bound " << bound << " draw " << i;
        }
    }
}

TEST(Mersenne, RealDrawsUseTwoWordsInOrderAndStayInRange) {
    const double c1 = 1.0 / 9007199254740991.0;  // 1 / (2^53 - 1)
    Mersenne g(3);
    std::mt19937 ref = reference(3);
    for (int i = 0; i < 1000; i++) {
        // The 27 high bits in a and the 26 bits in b join as a * 2^26 + b, at most 2^53 - 1. The
        // first word must supply a; swapping the two would give another value.
        double a = ref() >> 5, b = ref() >> 6;
        const double closed = g.nextClosed();
        ASSERT_EQ(closed, (a * 67108864.0 + b) * c1);
        ASSERT_TRUE(closed >= 0.0 && closed <= 1.0);

        a = ref() >> 5, b = ref() >> 6;
        const double half = g.nextHalfOpen();
        ASSERT_EQ(half, (a * 67108864.0 + b) / 9007199254740992.0);
        ASSERT_TRUE(half >= 0.0 && half < 1.0);

        a = ref() >> 5, b = ref() >> 6;
        const double open = g.nextOpen();
        ASSERT_EQ(open, (a * 67108864.0 + 0.5 + b) * c1);
        ASSERT_TRUE(open > 0.0 && open < 1.0);
    }
}

TEST(Mersenne, CopiesContinueTheSameSequence) {
    Mersenne a(99);
    // With 624 words to a block, 700 draws stop 76 words into the second one, so a copy must carry
    // the position as well as the words.
    for (int i = 0; i < 700; i++) a.next32();  // past one regeneration, mid-block
    Mersenne b(a);
    Mersenne c(1);
    c = a;
    for (int i = 0; i < 1000; i++) {
        const unsigned int x = a.next32();
        ASSERT_EQ(b.next32(), x);
        ASSERT_EQ(c.next32(), x);
    }
}

TEST(Mersenne, ArraySeedDependsOnEveryKeyWord) {
    unsigned int key[] = {0x123, 0x234, 0x345, 0x456};
    unsigned int other[] = {0x123, 0x234, 0x345, 0x457};
    Mersenne a(key, 4), b(key, 4), c(other, 4);
    Mersenne d(0);
    d.seed(key, 4);
    bool differs = false;
    for (int i = 0; i < 1000; i++) {
        const unsigned int x = a.next32();
        ASSERT_EQ(b.next32(), x);
        ASSERT_EQ(d.next32(), x);
        // The |= operator does not short-circuit, so c draws in every round and stays in step with
        // a after the first difference.
        differs |= c.next32() != x;
    }
    EXPECT_TRUE(differs);
}
