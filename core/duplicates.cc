/*
 * duplicates.cc -- counting learnt clauses that the search derives again and again.
 *
 * A CDCL solver relearns the same clause more often than one would think: the clause was
 * deleted by a database reduction, or it is learnt in a different part of the search that
 * happens to reach the same conflict.  Kochemazov, Zaikin, Semenov & Kondratiev ("Speeding up
 * CDCL inference with duplicate learnt clauses", ECAI'20) observed that a clause learnt several
 * times is a good clause to keep, and that promoting it to a protected tier pays off.  The
 * engine therefore counts every learnt literal set: the m-th occurrence
 * (m = min_number_of_learnts_copies) earns tier 2, the (m+1)-th the core tier, and vivification
 * drops a tier-2 clause whose shortened form has been seen more often still, because a copy of
 * it is already protected.
 *
 * A clause is identified by three keys and nothing else: its smallest literal code, its length
 * and a 64-bit fingerprint of its sorted literal codes (a hash_combine chain).  No literals are
 * stored and none are compared, so two different literal sets agreeing on all three keys share
 * one count; with a 64-bit fingerprint this is rare enough not to matter, and it keeps an entry
 * at a few words.
 *
 * The table (DuplicateTable.h) is one flat open-addressing array of (fingerprint, packed
 * (head, length) pair, count) entries: a lookup hashes the fingerprint once and compares both
 * keys on the slots it probes, usually one.  Nothing is allocated per learnt clause, only when
 * the array doubles.  Identity and counts are those of the (head, length, fingerprint) triple,
 * whatever the layout, so the table's answers are independent of where entries sit.
 *
 * The table is never pruned by itself: the top-level solve calls cleanDuplicates before each
 * search episode, and once dupl_db_size (lookups since the last cleaning, plus the entries that
 * survived it) reaches the limit, entries seen fewer than m times are forgotten and the limit
 * grows by 10 %.  Entries that survive keep their counts.
 *
 * Cost: a lookup copies and sorts the clause's codes (no allocation after warm-up) and does one
 * hash probe; cleaning is linear in the table.  The probe of a freshly learnt clause is nearly
 * always a miss in a table of a million entries, so its slot is requested before the backjump
 * and read after it.
 */
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/Solver.h"

namespace Kelmora {

namespace {

inline uint64_t packHeadSize(int head, uint32_t sz) {
    return ((uint64_t)(uint32_t)head << 32) | sz;
}

}  // namespace

// The key of the literal codes in dup_sorted, which it sorts.
Solver::DupKey Solver::sortedDuplicateKey() {
    assert(!dup_sorted.empty());
    std::sort(dup_sorted.begin(), dup_sorted.end());

    uint64_t hash = 0;
    for (uint32_t x : dup_sorted) {
        uint32_t t = x + 0x9e3779b9u;  // wraps in 32 bits before widening
        hash ^= (uint64_t)t + (hash << 6) + (hash >> 2);
    }
    return DupKey{hash, packHeadSize((int)dup_sorted[0], (uint32_t)dup_sorted.size())};
}

int Solver::bumpDuplicate(const DupKey& k) {
    dupl_db_size++;
    return (int)ht.bump(k.fingerprint, k.head_size);
}

void Solver::chargeDuptime(std::chrono::steady_clock::time_point start) {
    duptime += std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
}

// A learnt clause's lookup in two halves: its key is computed and its slot requested right
// after the analysis, and the count is bumped after the backjump, which hides the wait for the
// slot (the array is large and probed at random).
void Solver::startDuplicateLookup(const vec<Lit>& c) {
    auto start = std::chrono::steady_clock::now();
    dup_sorted.clear();
    for (int i = 0; i < c.size(); i++) dup_sorted.push_back((uint32_t)c[i].x);
    dup_pending = sortedDuplicateKey();
    ht.prefetch(dup_pending.fingerprint);
    chargeDuptime(start);
}

int Solver::finishDuplicateLookup() {
    auto start = std::chrono::steady_clock::now();
    int res = bumpDuplicate(dup_pending);
    chargeDuptime(start);
    return res;
}

int Solver::is_duplicate(std::vector<uint32_t>& c) {
    auto start = std::chrono::steady_clock::now();
    dup_sorted.assign(c.begin(), c.end());
    int res = bumpDuplicate(sortedDuplicateKey());
    chargeDuptime(start);
    return res;
}

void Solver::cleanDuplicates(uint64_t& dupl_db_size_limit) {
    if (dupl_db_size < dupl_db_size_limit) return;

    if (!quiet) {
        printf("c Duplicate learnts added (Minimization) %i.\n", (int)duplicates_added_minimization);
        printf("c Duplicate learnts added (conflicts) %i.\n", (int)duplicates_added_conflicts);
        printf("c Duplicate learnts added (tier2) %i.\n", (int)duplicates_added_tier2);
        printf("c Duptime: %i\n", (int)duptime.count());
        printf("c Number of conflicts: %i\n", (int)conflicts);
        printf("c Core size: %i\n", (int)learnts_core.size());
    }

    // Rebuilt rather than erased in place, so that the slot array shrinks with the table.
    uint64_t kept_count = ht.retain(min_number_of_learnts_copies);

    uint64_t removed = dupl_db_size - kept_count;
    dupl_db_size_limit = (uint64_t)((double)dupl_db_size_limit * 1.1);
    dupl_db_size = dupl_db_size - removed;
    if (!quiet) printf("c removed duplicate db entries %i\n", (int)removed);
}

}  // namespace Kelmora
