// The decision heap with keys in its slots, driven beside the plain indexed heap ordered by the
// same live scores: the decision order is the heap layout, ties included, so the two arrays (and
// position tables) must agree after every operation, and every slot's key must be the score of
// its element.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mtl/Heap.h"
#include "mtl/KeyedHeap.h"
#include "mtl/Vec.h"

using namespace Kelmora;

namespace {

// The order the solver used before the keys: larger score nearer the top.
struct ScoreGt {
    const vec<double>* score;
    bool operator()(int x, int y) const { return (*score)[x] > (*score)[y]; }
};

struct Mix {
    const char* name;
    int elements;
    int distinct;      // scores drawn from this many values: few values, many ties
    int insert, remove, moveMember, moveOutsider, rescale, build, clear; // weights
};

void PrintTo(const Mix& m, std::ostream* os) { *os << m.name; }

// Scores drawn from `distinct` values spread over many binades, so that a rescale by 1e-300
// sends some into the subnormals or to zero, where products that differed may become equal.
double drawScore(std::mt19937& rng, int distinct) {
    const int k = (int)(rng() % distinct);
    if (k == 0) return 0.0;
    return std::ldexp(1.0 + (k % 7) / 8.0, (k * 37) % 120 - 60);
}

class KeyedHeapMix : public ::testing::TestWithParam<Mix> {};

TEST_P(KeyedHeapMix, SameLayoutAsPlainHeapAfterEveryOperation) {
    const Mix m = GetParam();
    std::mt19937 rng(4242 + m.elements);
    vec<double> score;
    for (int n = 0; n < m.elements; n++) score.push(drawScore(rng, m.distinct));
    Heap<ScoreGt> plain{ScoreGt{&score}};
    KeyedHeap keyed(score);

    const int total =
        m.insert + m.remove + m.moveMember + m.moveOutsider + m.rescale + m.build + m.clear;
    int sifted_moves = 0, outsider_moves = 0, rescales = 0;
    for (int step = 0; step < 30000; step++) {
        int op = (int)(rng() % total);
        const int n = (int)(rng() % m.elements);
        if ((op -= m.insert) < 0) {
            if (!plain.inHeap(n)) {
                // update() inserts a non-member; both entry points must give the same layout.
                if (rng() % 2) plain.insert(n), keyed.insert(n);
                else plain.update(n), keyed.update(n);
            }
        } else if ((op -= m.remove) < 0) {
            if (!plain.empty()) {
                ASSERT_EQ(keyed.removeMin(), plain.removeMin()) << "step " << step;
            }
        } else if ((op -= m.moveMember) < 0) {
            if (!plain.inHeap(n)) continue;
            const double old = score[n];
            // Mostly a multiplicative decay or a bump, as the solver does; sometimes a fresh draw.
            const int how = (int)(rng() % 3);
            score[n] = how == 0 ? old * 0.95 : how == 1 ? old + 0.5 : drawScore(rng, m.distinct);
            if (rng() % 4 == 0) plain.update(n), keyed.update(n);
            else if (score[n] > old) plain.decrease(n), keyed.decrease(n);
            else plain.increase(n), keyed.increase(n);
            sifted_moves++;
        } else if ((op -= m.moveOutsider) < 0) {
            // A non-member's score may change freely: its key is read when it comes back.
            if (plain.inHeap(n)) continue;
            score[n] = drawScore(rng, m.distinct);
            outsider_moves++;
        } else if ((op -= m.rescale) < 0) {
            const double factor = rng() % 2 ? 1e-100 : 1e-300;
            for (int x = 0; x < m.elements; x++) score[x] *= factor;
            keyed.refreshKeys();
            rescales++;
            // Bring the scores back up so that later rescales underflow again.
            if (factor == 1e-300)
                for (int x = 0; x < m.elements; x++)
                    if (!plain.inHeap(x)) score[x] = drawScore(rng, m.distinct);
        } else if ((op -= m.build) < 0) {
            vec<int> ns;
            for (int x = 0; x < m.elements; x++) {
                if (!plain.inHeap(x)) score[x] = drawScore(rng, m.distinct);
                if (rng() % 3) ns.push(x);
            }
            // Members keep their scores across a build; the rest were redrawn above.
            for (int x = ns.size() - 1; x > 0; x--) std::swap(ns[x], ns[(int)(rng() % (x + 1))]);
            plain.build(ns), keyed.build(ns);
        } else {
            const bool dealloc = rng() % 2;
            plain.clear(dealloc), keyed.clear(dealloc);
        }

        ASSERT_EQ(keyed.size(), plain.size()) << "step " << step;
        ASSERT_EQ(keyed.keys.size(), keyed.size()) << "step " << step;
        for (int i = 0; i < plain.size(); i++) {
            ASSERT_EQ(keyed[i], plain[i]) << "step " << step << " position " << i;
            ASSERT_EQ(std::memcmp(&keyed.keys[i], &score[keyed[i]], sizeof(double)), 0)
                << "step " << step << " position " << i;
        }
        for (int x = 0; x < m.elements; x++)
            ASSERT_EQ(keyed.inHeap(x), plain.inHeap(x)) << "step " << step << " element " << x;
        for (int x = 0; x < plain.indices.size(); x++)
            if (plain.inHeap(x)) {
                ASSERT_EQ(keyed.indices[x], plain.indices[x]) << "step " << step;
            }
    }
    // The mix exercised what it was meant to.
    if (m.moveMember) {
        EXPECT_GT(sifted_moves, 0);
    }
    if (m.moveOutsider) {
        EXPECT_GT(outsider_moves, 0);
    }
    if (m.rescale) {
        EXPECT_GT(rescales, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, KeyedHeapMix,
    ::testing::Values(
        //  name                elems distinct ins rem mvIn mvOut resc build clear
        Mix{"AllEqual",           40,  1,      40, 30,  20,  5,    0,   1,    1},
        Mix{"TwoValues",          64,  2,      40, 30,  30,  5,    1,   1,    1},
        Mix{"FewValuesDeep",     500,  4,      50, 20,  40,  5,    1,   1,    0},
        Mix{"ManyValues",        300, 200,     40, 30,  40, 10,    1,   1,    1},
        Mix{"UnderflowRescales", 200, 30,      40, 20,  30,  5,   10,   1,    0},
        Mix{"TinyHeap",            3,  2,      40, 40,  30, 10,    2,   2,    2}),
    [](const ::testing::TestParamInfo<Mix>& info) { return std::string(info.param.name); });

// A rescale changes the scores of members without re-sifting them: the copies are stale until
// refreshKeys().  Here a stale parent key (4 instead of 4e-100) would keep a bumped element from
// rising: the layout would be 0 1 2 3 where the plain heap has 0 3 2 1.
TEST(KeyedHeap, BumpAfterARescaleSeesTheRescaledKeys) {
    vec<double> score;
    for (double s : {8.0, 4.0, 2.0, 1.0}) score.push(s);
    Heap<ScoreGt> plain{ScoreGt{&score}};
    KeyedHeap keyed(score);
    for (int n = 0; n < 4; n++) plain.insert(n), keyed.insert(n);
    for (int n = 0; n < 4; n++) score[n] *= 1e-100;
    keyed.refreshKeys();
    score[3] = 5e-100;
    plain.decrease(3), keyed.decrease(3);
    const std::vector<int> expected = {0, 3, 2, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(plain[i], expected[i]) << i;
        EXPECT_EQ(keyed[i], expected[i]) << i;
        EXPECT_EQ(keyed.keys[i], score[expected[i]]) << i;
    }
}

} // namespace
