/*
 * watch_pack.cc -- the watch lists packed into one block while they are not needed.
 *
 * A local search run from a random start, or from an assignment already at hand, needs
 * nothing of the engine but the clauses, which it copies into its own instance; the watch lists
 * wait idle meanwhile.  On a formula of short clauses they are the engine's largest structure
 * after the arena, and not for their contents: each list is a vector of its own, with a 16-byte
 * header, an allocator block (whose header and rounding add up to 16 bytes more), and room to
 * grow by half.  On random 3-SAT with 600,000 variables the two families take 118 MB for 44 MB
 * of watchers.  Packed, every watcher of both families lies in one array in list order, and
 * each list keeps only its length: the lists come back with the same watchers in the same
 * order, stale ones included, and every dirty flag stays as it was, so the engine continues
 * exactly as if nothing had happened.  A list comes back with just the room it needs; it grows
 * again as the search pushes onto it.
 *
 * The blocks the lists give back lie all over the allocator's heap, which keeps them resident
 * for its own later use; packWatches() asks it to return the free pages to the system, so that
 * the local search instance built next does not stack on top of them.
 */
#include <cstdint>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/Solver.h"

using namespace Kelmora;

namespace {
// Returns of free pages while packing (each costs a walk over the allocator's free blocks).
const int kPackTrims = 8;
}  // namespace

void Solver::returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void Solver::packWatches() {
    assert(!watches_packed);
    OccLists<Lit, vec<Watcher>, WatcherDeleted>* const families[2] = {&watches_bin, &watches};
    size_t total = 0;
    for (auto* f : families)
        for (int i = 0; i < f->occs.size(); i++) total += (size_t)f->occs[i].size();
    packed_watchers.clear();
    packed_watchers.reserve(total);
    packed_lengths.clear();
    // The copy fills the new array while the lists go: returning their pages a few times on
    // the way keeps the two from adding up (the lists lie in variable order, so the blocks of
    // each stretch are mostly neighbours).
    const int lists_all = watches_bin.occs.size() + watches.occs.size();
    const int trim_every = lists_all / kPackTrims + 1;
    int done = 0;
    for (auto* f : families) {
        vec<vec<Watcher>>& lists = f->occs;
        packed_lengths.push_back((uint32_t)lists.size());
        for (int i = 0; i < lists.size(); i++) {
            const Watcher* w = lists[i];
            packed_lengths.push_back((uint32_t)lists[i].size());
            packed_watchers.insert(packed_watchers.end(), w, w + lists[i].size());
            lists[i].clear(true);
            if (++done % trim_every == 0) returnFreeMemory();
        }
        lists.clear(true);
    }
    watches_packed = true;
    returnFreeMemory();
}

void Solver::unpackWatches() {
    assert(watches_packed);
    OccLists<Lit, vec<Watcher>, WatcherDeleted>* const families[2] = {&watches_bin, &watches};
    const Watcher* w = packed_watchers.data();
    const uint32_t* len = packed_lengths.data();
    for (auto* f : families) {
        vec<vec<Watcher>>& lists = f->occs;
        lists.growTo((int)*len++);
        for (int i = 0; i < lists.size(); i++) {
            const int n = (int)*len++;
            lists[i].capacity(n);
            for (int k = 0; k < n; k++) lists[i].push_(*w++);
        }
    }
    std::vector<Watcher>().swap(packed_watchers);
    std::vector<uint32_t>().swap(packed_lengths);
    watches_packed = false;
}
