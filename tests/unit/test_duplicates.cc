// Duplicate learnt table: the fingerprint, the occurrence counts returned by lookups, and the
// cleaning with its limit growth and report lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

class DuplicatesTest : public ::testing::Test {
protected:
    Solver S;

    void SetUp() override {
        S.min_number_of_learnts_copies = 2;
        S.dupl_db_size = 0;
    }
    int lookup(std::vector<uint32_t> codes) { return S.is_duplicate(codes); }

    // The count stored for the clause, 0 when it is not in the table.
    uint32_t stored(uint64_t hash, uint32_t head, uint32_t sz) {
        return S.ht.count(hash, ((uint64_t)head << 32) | sz);
    }
    std::string cleanAndCapture(uint64_t& limit) {
        ::testing::internal::CaptureStdout();
        S.cleanDuplicates(limit);
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(DuplicatesTest, FingerprintIgnoresLiteralOrder) {
    struct Case {
        std::vector<uint32_t> codes;
        uint64_t hash;
        uint32_t head;
    };
    const Case cases[] = {
        {{0, 3}, 0x28cd94bfd3ull, 0},
        {{3, 0}, 0x28cd94bfd3ull, 0},
        {{2, 5}, 0x28cd94bf57ull, 2},
        {{5, 2}, 0x28cd94bf57ull, 2},
    };
    for (const auto& tc : cases) {
        S.ht.clear();
        std::vector<uint32_t> codes = tc.codes;
        EXPECT_EQ(S.is_duplicate(codes), 0);
        EXPECT_EQ(codes, tc.codes);  // the argument is left as it was
        ASSERT_EQ(S.ht.size(), 1u);
        EXPECT_EQ(stored(tc.hash, tc.head, 2), 1u);
    }
}

TEST_F(DuplicatesTest, LookupsCountOccurrences) {
    const std::vector<std::vector<uint32_t>> orders = {{4, 9, 17}, {17, 4, 9}, {9, 17, 4},
                                                       {4, 17, 9}};
    const int expect[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; i++) EXPECT_EQ(lookup(orders[i]), expect[i]) << "lookup " << i;
    EXPECT_EQ(S.dupl_db_size, 4u);  // every lookup counts, new entry or not

    // Same head and length but another set, another head, another length: separate entries.
    EXPECT_EQ(lookup({4, 9, 19}), 0);
    EXPECT_EQ(lookup({5, 9, 17}), 0);
    EXPECT_EQ(lookup({4, 9, 17, 20}), 0);
    EXPECT_EQ(lookup({9, 4, 19}), 2);
    EXPECT_EQ(lookup({17, 9, 4}), 5);
    EXPECT_EQ(S.ht.size(), 4u);
    EXPECT_EQ(S.dupl_db_size, 9u);
    EXPECT_GE(S.duptime.count(), 0);
}

TEST_F(DuplicatesTest, CleaningKeepsEntriesSeenAtLeastMTimes) {
    // counts 1, 2, 3 and 1
    lookup({0, 3});
    for (int i = 0; i < 2; i++) lookup({2, 5});
    for (int i = 0; i < 3; i++) lookup({6, 8, 10});
    lookup({7, 9});
    ASSERT_EQ(S.dupl_db_size, 7u);

    uint64_t limit = 7;
    std::string out = cleanAndCapture(limit);
    EXPECT_NE(out.find("c removed duplicate db entries 5\n"), std::string::npos) << out;
    EXPECT_EQ(S.ht.size(), 2u);
    EXPECT_EQ(S.dupl_db_size, 2u);  // the kept entries
    EXPECT_EQ(limit, 7u);           // 7 * 1.1 truncated

    // Kept entries continue from their counts, forgotten ones start again.
    EXPECT_EQ(lookup({5, 2}), 3);
    EXPECT_EQ(lookup({10, 8, 6}), 4);
    EXPECT_EQ(lookup({3, 0}), 0);
    EXPECT_EQ(lookup({7, 9}), 0);
    EXPECT_EQ(S.dupl_db_size, 6u);
}

TEST_F(DuplicatesTest, LimitGrowsByTenPercentAndGatesTheCleaning) {
    uint64_t limit = 1000000;
    const uint64_t next[] = {1100000, 1210000, 1331000};
    for (uint64_t expect : next) {
        S.dupl_db_size = limit;
        std::string out = cleanAndCapture(limit);
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(limit, expect);
        EXPECT_EQ(S.dupl_db_size, 0u);  // the table is empty: nothing kept
    }
    // Below the limit nothing happens: no lines, same limit, same table.
    lookup({1, 2});
    S.dupl_db_size = limit - 1;
    EXPECT_EQ(cleanAndCapture(limit), "");
    EXPECT_EQ(limit, 1331000u);
    EXPECT_EQ(S.ht.size(), 1u);
}

TEST_F(DuplicatesTest, ReportLines) {
    for (int i = 0; i < 3; i++) lookup({2, 5});
    lookup({0, 3});
    S.dupl_db_size = 10;  // counts lookups since the last cleaning, not entries
    S.duplicates_added_minimization = 4;
    S.duplicates_added_conflicts = 17;
    S.duplicates_added_tier2 = 23;
    S.duptime = std::chrono::microseconds(98765);
    S.conflicts = 123456;
    S.learnts_core.push(0);
    S.learnts_core.push(8);
    S.learnts_core.push(16);
    uint64_t limit = 10;
    EXPECT_EQ(cleanAndCapture(limit),
              "c Duplicate learnts added (Minimization) 4.\n"
              "c Duplicate learnts added (conflicts) 17.\n"
              "c Duplicate learnts added (tier2) 23.\n"
              "c Duptime: 98765\n"
              "c Number of conflicts: 123456\n"
              "c Core size: 3\n"
              "c removed duplicate db entries 9\n");
    EXPECT_EQ(S.dupl_db_size, 1u);
    EXPECT_EQ(limit, 11u);
    S.learnts_core.clear();
}

// The flat table against a map on many keys: growth through several doublings, fingerprints
// shared by different (head, length) keys, probe runs up to the load limit, and a retain()
// that shrinks the array; after each step every count must agree with the map's.
TEST(DuplicateTable, CountsAgreeWithAMapThroughGrowthAndRetain) {
    DuplicateTable t;
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> ref;
    auto check = [&](const char* when) {
        ASSERT_EQ(t.size(), ref.size()) << when;
        for (const auto& e : ref) ASSERT_EQ(t.count(e.first.first, e.first.second), e.second) << when;
        uint64_t seen = 0;
        t.forEach([&](const DuplicateTable::Entry& e) {
            auto it = ref.find({e.fingerprint, e.key});
            ASSERT_NE(it, ref.end()) << when;
            EXPECT_EQ(e.count, it->second) << when;
            seen++;
        });
        EXPECT_EQ(seen, ref.size()) << when;
    };
    uint64_t x = 88172645463325252ull;  // xorshift: a fixed pseudo-random key stream
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 20000; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Few distinct fingerprints and keys, so that pairs repeat and fingerprints are shared
            // by several keys; a third of the fingerprints differ only in their high word.
            const uint64_t fp = (i % 3 == 0) ? (x % 64) << 32 : x % 5000;
            const uint64_t key = (x >> 40) % 3;
            uint32_t& r = ref[{fp, key}];
            const uint32_t got = t.bump(fp, key);
            ASSERT_EQ(got, r == 0 ? 0u : r + 1) << "round " << round << " lookup " << i;
            r++;
        }
        check("after lookups");
        const uint64_t cap = t.capacity();
        const uint32_t m = 3 + round;
        for (auto it = ref.begin(); it != ref.end();) it = it->second < m ? ref.erase(it) : ++it;
        EXPECT_EQ(t.retain(m), ref.size());
        EXPECT_LE(t.capacity(), cap);
        EXPECT_LT(t.size() * 4, t.capacity() * 3);  // below the load limit
        check("after retain");
    }
    EXPECT_EQ(t.count(999999, 7), 0u);
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.count(0, 0), 0u);
    EXPECT_EQ(t.bump(0, 0), 0u);  // fingerprint 0 and key 0 are ordinary values
    EXPECT_EQ(t.bump(0, 0), 2u);
}

}  // namespace
