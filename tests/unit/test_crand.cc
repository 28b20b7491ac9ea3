// The engine's generator: the same stream as the C library's rand() after srand() with the same
// seed, over many draws and seeds (including 0, the default 1, and seeds above 2^31 - 1 whose
// seeding runs on negative words), and value semantics.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "utils/crand.h"

using Kelmora::CRand;

namespace {

const unsigned int kSeeds[] = {0u,          1u,          2u,         42u,        12345u,
                               127773u,     2147483646u, 2147483647u, 2147483648u, 3000000000u,
                               UINT_MAX - 1, UINT_MAX};

}  // namespace

TEST(CRand, MatchesTheCLibraryStream) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the reference stream is that of the GNU C library";
#else
    EXPECT_EQ(CRand::max, RAND_MAX);
    for (unsigned int s : kSeeds) {
        srand(s);
        CRand g(s);
        CRand h(7);
        h.seed(s);  // reseeding restarts the stream
        for (int i = 0; i < 100000; i++) {
            const int want = rand();
            ASSERT_EQ(g.next(), want) << "seed " << s << " draw " << i;
            ASSERT_EQ(h.next(), want) << "seed " << s << " draw " << i;
        }
    }
    srand(1);  // leave the library generator in its initial state
#endif
}

TEST(CRand, DefaultSeedIsOneAndZeroMeansOne) {
    CRand def, one(1), zero(0), two(2);
    bool differs = false;
    for (int i = 0; i < 1000; i++) {
        const int a = def.next();
        ASSERT_EQ(one.next(), a) << "draw " << i;
        ASSERT_EQ(zero.next(), a) << "draw " << i;
        ASSERT_GE(a, 0);
        if (two.next() != a) differs = true;
    }
    EXPECT_TRUE(differs);
}

TEST(CRand, CopiesContinueTheSameStreamIndependently) {
    CRand g(99);
    for (int i = 0; i < 45; i++) g.next();  // mid-ring, away from the seeding position
    CRand copy = g;
    int first[200];
    for (int& x : first) x = g.next();
    for (int i = 0; i < 200; i++) ASSERT_EQ(copy.next(), first[i]) << "draw " << i;
}
