// The indexed binary heap, the ring-buffer queue and the lazily cleaned occurrence lists.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <vector>

#include "core/SolverTypes.h"
#include "mtl/Heap.h"
#include "mtl/Queue.h"
#include "mtl/Vec.h"

using namespace Kelmora;

namespace {

//-------------------------------------------------------------------------------------------------
// Heap

// Smaller key nearer the top; elements with equal keys are ties.
struct KeyLt {
    const std::vector<int>* key;
    bool operator()(int a, int b) const { return (*key)[a] < (*key)[b]; }
};

struct HeapTest : ::testing::Test {
    std::vector<int> key = std::vector<int>(64, 0);
    Heap<KeyLt> h{KeyLt{&key}};

    // The ordering invariant and the position table, checked from the outside: every position
    // is no better than its parent, and an element is in the heap exactly when listed in it.
    void checkInvariant(const std::set<int>& expected_members) {
        ASSERT_EQ(h.size(), (int)expected_members.size());
        std::set<int> listed;
        for (int i = 0; i < h.size(); i++) {
            listed.insert(h[i]);
            ASSERT_EQ(h.indices[h[i]], i);
            if (i > 0) {
                ASSERT_FALSE(key[h[i]] < key[h[(i - 1) / 2]]) << "position " << i;
            }
        }
        ASSERT_EQ(listed, expected_members);
        for (int n = 0; n < (int)key.size(); n++) ASSERT_EQ(h.inHeap(n), listed.count(n) == 1);
    }

    std::vector<int> drain() {
        std::vector<int> out;
        while (!h.empty()) out.push_back(h.removeMin());
        return out;
    }
};

TEST_F(HeapTest, EqualKeysNeitherRiseNorSink) {
    // Insertion of ties leaves them in arrival order; each removal moves the last element to the
    // top, where it stays because its children are only equal.
    for (int n = 0; n < 5; n++) h.insert(n);
    for (int i = 0; i < 5; i++) EXPECT_EQ(h[i], i);
    EXPECT_EQ(drain(), (std::vector<int>{0, 4, 3, 2, 1}));
}

TEST_F(HeapTest, LeftChildWinsTiesBetweenChildren) {
    key[0] = 5;
    key[1] = key[2] = 1;
    vec<int> ns;
    for (int n : {0, 1, 2}) ns.push(n);
    h.build(ns);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[2], 2);
}

TEST_F(HeapTest, RemoveMinOnTinyHeaps) {
    h.insert(3);
    EXPECT_EQ(h.removeMin(), 3);
    EXPECT_TRUE(h.empty());
    EXPECT_FALSE(h.inHeap(3));
    EXPECT_EQ(h.indices[3], -1);

    key[7] = 2;
    key[8] = 1;
    h.insert(7);
    h.insert(8);
    EXPECT_EQ(h[0], 8);
    EXPECT_EQ(h.removeMin(), 8);
    EXPECT_EQ(h[0], 7);
    EXPECT_EQ(h.indices[7], 0);
    EXPECT_EQ(h.indices[8], -1);
}

TEST_F(HeapTest, InsertExtendsPositionTableWithAbsentEntries) {
    h.insert(2);
    EXPECT_EQ(h.indices.size(), 3);
    h.insert(40);
    EXPECT_EQ(h.indices.size(), 41);
    for (int n = 0; n < 41; n++) EXPECT_EQ(h.inHeap(n), n == 2 || n == 40) << n;
    EXPECT_FALSE(h.inHeap(41));
    EXPECT_FALSE(h.inHeap(1000));
    h.insert(10); // smaller elements do not shrink it
    EXPECT_EQ(h.indices.size(), 41);
}

TEST_F(HeapTest, UpdateInsertsOrRepositionsBothWays) {
    for (int n = 0; n < 10; n++) key[n] = 10 * n;
    for (int n = 0; n < 9; n++) h.insert(n);
    h.update(9); // not in the heap yet
    EXPECT_TRUE(h.inHeap(9));
    key[9] = -1; // better: must reach the top
    h.update(9);
    EXPECT_EQ(h[0], 9);
    key[0] = 1000; // worse: must reach the bottom
    h.update(0);
    std::vector<int> order = drain();
    EXPECT_EQ(order, (std::vector<int>{9, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST_F(HeapTest, BuildReplacesContents) {
    for (int n = 0; n < 6; n++) h.insert(n);
    vec<int> none;
    h.build(none);
    EXPECT_TRUE(h.empty());
    for (int n = 0; n < 6; n++) EXPECT_FALSE(h.inHeap(n));

    vec<int> ns;
    for (int n : {9, 3, 7, 1, 12}) ns.push(n), key[n] = 20 - n;
    h.build(ns);
    checkInvariant({1, 3, 7, 9, 12});
    EXPECT_EQ(drain(), (std::vector<int>{12, 9, 7, 3, 1}));
}

TEST_F(HeapTest, ClearForgetsMembersButKeepsTable) {
    for (int n = 0; n < 6; n++) h.insert(n);
    h.clear();
    EXPECT_TRUE(h.empty());
    for (int n = 0; n < 6; n++) EXPECT_FALSE(h.inHeap(n));
    h.insert(4);
    h.clear(true);
    EXPECT_FALSE(h.inHeap(4));
    h.insert(5);
    EXPECT_EQ(h.removeMin(), 5);
}

TEST_F(HeapTest, RandomOperationsAgainstBruteForce) {
    std::mt19937 rng(2024);
    std::set<int> members;
    auto randomKey = [&] { return (int)(rng() % 20); }; // small range: many ties
    for (int n = 0; n < (int)key.size(); n++) key[n] = randomKey();

    for (int step = 0; step < 20000; step++) {
        int op = rng() % 100;
        int n = rng() % key.size();
        if (op < 30) {
            if (!members.count(n)) h.insert(n), members.insert(n);
        } else if (op < 50) {
            if (!members.empty()) {
                int best = *members.begin();
                for (int m : members)
                    if (key[m] < key[best]) best = m;
                int got = h.removeMin();
                ASSERT_EQ(key[got], key[best]) << "step " << step;
                ASSERT_EQ(members.erase(got), 1u);
                ASSERT_FALSE(h.inHeap(got));
            }
        } else if (op < 85) {
            // Move a member's key; use the matching operation, or update either way.
            if (!members.count(n)) continue;
            int old = key[n];
            key[n] = randomKey();
            int how = rng() % 2;
            if (how == 0 && key[n] <= old)
                h.decrease(n);
            else if (how == 0)
                h.increase(n);
            else
                h.update(n);
        } else if (op < 88) {
            // Rebuild from a random subset, keys reshuffled.
            vec<int> ns;
            members.clear();
            for (int m = 0; m < (int)key.size(); m++) {
                key[m] = randomKey();
                if (rng() % 3 == 0) ns.push(m), members.insert(m);
            }
            h.build(ns);
        } else if (op < 89) {
            h.clear(op % 2 == 0);
            members.clear();
        } else {
            if (!members.count(n)) h.update(n), members.insert(n);
        }
        checkInvariant(members);
    }
}

// The decision order depends on the exact layout of the heap array, ties included: the heap is
// driven through random operations on keys with many ties, beside a plain textbook heap that
// follows the documented tie rules step by step, and the two arrays must agree after every step.
struct ReferenceHeap {
    const std::vector<int>* key;
    std::vector<int> a, pos;
    bool lt(int x, int y) const { return (*key)[x] < (*key)[y]; }
    void place(int i, int x) { a[i] = x, pos[x] = i; }
    void up(int i) {  // rise while strictly better than the parent
        int x = a[i];
        while (i > 0 && lt(x, a[(i - 1) / 2])) place(i, a[(i - 1) / 2]), i = (i - 1) / 2;
        place(i, x);
    }
    void down(int i) {  // sink below the better child (the left one on a tie) while it is strictly better
        int x = a[i], n = (int)a.size();
        for (;;) {
            int l = 2 * i + 1, r = l + 1;
            if (l >= n) break;
            int c = (r < n && lt(a[r], a[l])) ? r : l;
            if (!lt(a[c], x)) break;
            place(i, a[c]), i = c;
        }
        place(i, x);
    }
    void insert(int x) { pos[x] = (int)a.size(), a.push_back(x), up(pos[x]); }
    int removeMin() {
        int x = a[0];
        place(0, a.back());
        a.pop_back();
        pos[x] = -1;
        if (a.size() > 1) down(0);
        return x;
    }
};

TEST_F(HeapTest, LayoutMatchesTextbookSiftsWithTies) {
    std::mt19937 rng(7);
    ReferenceHeap ref{&key, {}, std::vector<int>(key.size(), -1)};
    auto randomKey = [&] { return (int)(rng() % 6); };  // very few keys: ties everywhere
    for (int n = 0; n < (int)key.size(); n++) key[n] = randomKey();
    for (int step = 0; step < 20000; step++) {
        int op = rng() % 100;
        int n = rng() % key.size();
        if (op < 40) {
            if (ref.pos[n] < 0) h.insert(n), ref.insert(n);
        } else if (op < 70) {
            if (!ref.a.empty()) {
                ASSERT_EQ(h.removeMin(), ref.removeMin()) << "step " << step;
            }
        } else {
            if (ref.pos[n] < 0) continue;
            int old = key[n];
            key[n] = randomKey();
            if (key[n] < old) h.decrease(n), ref.up(ref.pos[n]);
            else h.increase(n), ref.down(ref.pos[n]);
        }
        ASSERT_EQ(h.size(), (int)ref.a.size()) << "step " << step;
        for (int i = 0; i < h.size(); i++) ASSERT_EQ(h[i], ref.a[i]) << "step " << step << " position " << i;
    }
}

//-------------------------------------------------------------------------------------------------
// Queue

TEST(Queue, RingGrowsByHalfAndKeepsOldestFirst) {
    // Ring length after each of the first 12 insertions without a pop.
    const int lengths[] = {2, 3, 5, 5, 8, 8, 8, 12, 12, 12, 12, 18};
    Queue<CRef> q;
    EXPECT_EQ(q.buf.size(), 1);
    EXPECT_EQ(q.size(), 0);
    for (int i = 0; i < 12; i++) {
        q.insert(100 + i);
        EXPECT_EQ(q.buf.size(), lengths[i]) << "after insertion " << i + 1;
        EXPECT_EQ(q.size(), i + 1);
        EXPECT_EQ(q.peek(), 100u);
    }
    for (int i = 0; i < 12; i++) EXPECT_EQ(q[i], (CRef)(100 + i));
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(q.peek(), (CRef)(100 + i));
        q.pop();
    }
    EXPECT_EQ(q.size(), 0);
}

TEST(Queue, GrowthWhileWrappedKeepsOrder) {
    Queue<int> q;
    for (int i = 0; i < 4; i++) q.insert(i); // ring of 5
    q.pop();
    q.pop();
    q.pop();
    for (int i = 4; i < 8; i++) q.insert(i); // wraps, then fills with first == 3
    ASSERT_EQ(q.buf.size(), 8);
    ASSERT_EQ(q.size(), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(q[i], 3 + i);
    EXPECT_EQ(q.first, 0);
    EXPECT_EQ(q.end, 5);
}

TEST(Queue, RandomOperationsAgainstDeque) {
    std::mt19937 rng(7);
    Queue<int> q;
    std::deque<int> ref;
    int next = 0;
    for (int step = 0; step < 20000; step++) {
        unsigned r = rng() % 100;
        if (r < 55)
            q.insert(next), ref.push_back(next++);
        else if (r < 99 && !ref.empty()) {
            ASSERT_EQ(q.peek(), ref.front());
            q.pop();
            ref.pop_front();
        } else if (r == 99) {
            q.clear(step % 2 == 0);
            ref.clear();
            ASSERT_EQ(q.buf.size(), 1);
        }
        ASSERT_EQ(q.size(), (int)ref.size());
        if (!ref.empty()) {
            int i = rng() % ref.size();
            ASSERT_EQ(q[i], ref[i]);
            // ahead() wraps by subtraction: the element just before the ring's end and the
            // one just after it, when the contents are split there, are the likely faults.
            ASSERT_EQ(q.ahead(i), ref[i]);
            ASSERT_EQ(q.ahead(0), ref.front());
            ASSERT_EQ(q.ahead((int)ref.size() - 1), ref.back());
            int split = q.buf.size() - q.first;  // index of the element stored at buf[0]
            if (split < (int)ref.size()) {
                ASSERT_EQ(q.ahead(split - 1), ref[split - 1]);
                ASSERT_EQ(q.ahead(split), ref[split]);
            }
        }
    }
}

//-------------------------------------------------------------------------------------------------
// OccLists

struct MarkDeleted {
    const std::vector<int>* mark;
    bool operator()(int e) const { return (*mark)[e] == 1; }
};

struct OccTest : ::testing::Test {
    std::vector<int> mark = std::vector<int>(100, 0);
    OccLists<Lit, vec<int>, MarkDeleted> occ{MarkDeleted{&mark}};

    void fill(Lit p, std::initializer_list<int> entries) {
        for (int e : entries) occ[p].push(e);
    }
    std::vector<int> contents(const vec<int>& v) {
        std::vector<int> out;
        for (int i = 0; i < v.size(); i++) out.push_back(v[i]);
        return out;
    }
};

TEST_F(OccTest, InitCreatesEmptyCleanLists) {
    occ.init(mkLit(4, true));
    EXPECT_EQ(occ.occs.size(), 10);
    EXPECT_EQ(occ.dirty.size(), 10);
    occ.init(mkLit(1)); // never shrinks
    EXPECT_EQ(occ.occs.size(), 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(occ[toLit(i)].size(), 0);
        EXPECT_EQ(occ.dirty[i], 0);
    }
}

TEST_F(OccTest, SmudgeOnceLookupCleansInOrder) {
    Lit p = mkLit(2), q = mkLit(3, true);
    occ.init(q);
    fill(p, {10, 11, 12, 13, 14});
    fill(q, {11, 20});
    mark[11] = mark[13] = 1;
    occ.smudge(p);
    occ.smudge(p);
    EXPECT_EQ(occ.dirties.size(), 1);
    // Plain indexing shows the stale entries; lookup removes them, keeping the order.
    EXPECT_EQ(contents(occ[p]), (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(contents(occ.lookup(p)), (std::vector<int>{10, 12, 14}));
    EXPECT_EQ(occ.dirty[toInt(p)], 0);
    // A list that was never smudged is not cleaned by lookup.
    EXPECT_EQ(contents(occ.lookup(q)), (std::vector<int>{11, 20}));
}

TEST_F(OccTest, CleanAllVisitsEachDirtyListAndEmptiesDirties) {
    occ.init(mkLit(9, true));
    for (int i = 0; i < 20; i++) fill(toLit(i), {i, i + 20, i + 40});
    for (int e = 0; e < 60; e += 3) mark[e] = 1;
    for (int i = 0; i < 20; i += 2) occ.smudge(toLit(i));
    occ.clean(toLit(4)); // cleaned early, then smudged again: listed twice
    occ.smudge(toLit(4));
    EXPECT_EQ(occ.dirties.size(), 11);
    occ.cleanAll();
    EXPECT_EQ(occ.dirties.size(), 0);
    for (int i = 0; i < 20; i++) {
        const vec<int>& l = occ[toLit(i)];
        EXPECT_EQ(occ.dirty[i], 0);
        if (i % 2 == 0) {
            for (int k = 0; k < l.size(); k++) EXPECT_NE(mark[l[k]], 1) << "list " << i;
        } else {
            // Unsmudged lists are left alone, stale entries and all.
            EXPECT_EQ(l.size(), 3);
        }
    }
    EXPECT_EQ(contents(occ[toLit(0)]), (std::vector<int>{20, 40}));
}

TEST_F(OccTest, IndexedByVariable) {
    OccLists<Var, vec<int>, MarkDeleted> byvar{MarkDeleted{&mark}};
    byvar.init(5);
    byvar[5].push(1);
    byvar[5].push(2);
    mark[1] = 1;
    byvar.smudge(5);
    EXPECT_EQ(contents(byvar.lookup(5)), (std::vector<int>{2}));
    byvar.clear();
    EXPECT_EQ(byvar.occs.size(), 0);
    EXPECT_EQ(byvar.dirty.size(), 0);
}

} // namespace
