/*
 * DuplicateTable.h -- the table of learnt-clause occurrence counts (see duplicates.cc).
 *
 * An entry is a clause's identity, its 64-bit fingerprint and its packed (smallest literal,
 * length) pair, with the number of times that identity has been looked up.  The table is one
 * flat array of entries with open addressing and linear probing: a lookup hashes the
 * fingerprint once and walks neighbouring slots, so nothing is allocated per learnt clause
 * (only when the array doubles) and a probe reads one or two cache lines.  A slot is empty when
 * its count is 0; stored counts are at least 1.  Entries are never deleted one by one: retain()
 * rebuilds the array with the entries worth keeping, which also shrinks it.
 *
 * The table answers counts and nothing else, so where an entry sits never matters to a caller.
 */
#ifndef Kelmora_DuplicateTable_h
#define Kelmora_DuplicateTable_h

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mtl/XAlloc.h"

namespace Kelmora {

class DuplicateTable {
public:
    struct Entry {
        uint64_t fingerprint;
        uint64_t key;      // (smallest literal << 32) | length
        uint32_t count;    // 0: empty slot
    };

    DuplicateTable() : slots(nullptr), mask(0), used(0) {}
    ~DuplicateTable() { free(slots); }
    DuplicateTable(const DuplicateTable&) = delete;
    DuplicateTable& operator=(const DuplicateTable&) = delete;

    uint64_t size() const { return used; }
    uint64_t capacity() const { return slots ? mask + 1 : 0; }

    // Counts one more occurrence of (fingerprint, key) and returns the new count, or 0 when
    // the pair was not in the table (it is then stored with count 1).
    uint32_t bump(uint64_t fingerprint, uint64_t key) {
        if ((used + 1) * 4 > capacity() * 3) grow();
        Entry* e = probe(fingerprint, key);
        if (e->count != 0) return ++e->count;
        e->fingerprint = fingerprint;
        e->key = key;
        e->count = 1;
        used++;
        return 0;
    }

    // Asks for the cache line of the slot where a lookup of fingerprint starts, so that a
    // bump() issued a little later finds it there (the array is large and probed at random).
    void prefetch(uint64_t fingerprint) const {
        if (slots) __builtin_prefetch(slots + home(fingerprint), 1);
    }

    // The count of (fingerprint, key); 0 when absent.
    uint32_t count(uint64_t fingerprint, uint64_t key) const {
        if (!slots) return 0;
        return probe(fingerprint, key)->count;
    }

    // Keeps the entries whose count is at least min_count (with their counts) and forgets the
    // others; the array is resized for what is kept.  Returns the number kept.
    uint64_t retain(uint32_t min_count) {
        uint64_t kept = 0;
        const uint64_t cap = capacity();
        for (uint64_t s = 0; s < cap; s++)
            if (slots[s].count >= min_count) kept++;
        Entry* old = slots;
        allocate(slotsFor(kept));
        for (uint64_t s = 0; s < cap; s++)
            if (old[s].count >= min_count) insertNew(old[s]);
        free(old);
        return kept;
    }

    void clear() {
        free(slots);
        slots = nullptr;
        mask = 0;
        used = 0;
    }

    // Walks every stored entry (in slot order).
    template <class F>
    void forEach(F f) const {
        const uint64_t cap = capacity();
        for (uint64_t s = 0; s < cap; s++)
            if (slots[s].count != 0) f(slots[s]);
    }

private:
    Entry* slots;
    uint64_t mask;  // capacity - 1 (capacity a power of two) while slots is set
    uint64_t used;

    static constexpr uint64_t min_capacity = 64;

    // Fibonacci hashing: the fingerprint's high bits after one multiplication pick the slot.
    uint64_t home(uint64_t fingerprint) const {
        return ((fingerprint * 0x9e3779b97f4a7c15ull) >> 32) & mask;
    }

    // The slot holding (fingerprint, key), or the empty slot where it would go.
    Entry* probe(uint64_t fingerprint, uint64_t key) const {
        uint64_t s = home(fingerprint);
        for (;;) {
            Entry* e = slots + s;
            if (e->count == 0 || (e->fingerprint == fingerprint && e->key == key)) return e;
            s = (s + 1) & mask;
        }
    }

    void insertNew(const Entry& from) {
        Entry* e = probe(from.fingerprint, from.key);
        *e = from;
        used++;
    }

    // The smallest power-of-two capacity that holds n entries below the load limit.
    static uint64_t slotsFor(uint64_t n) {
        uint64_t cap = min_capacity;
        while ((n + 1) * 4 > cap * 3) cap *= 2;
        return cap;
    }

    void allocate(uint64_t cap) {
        slots = (Entry*)calloc(cap, sizeof(Entry));
        if (!slots) throw OutOfMemoryException();
        mask = cap - 1;
        used = 0;
    }

    void grow() {
        const uint64_t cap = capacity();
        Entry* old = slots;
        allocate(cap ? cap * 2 : min_capacity);
        for (uint64_t s = 0; s < cap; s++)
            if (old[s].count != 0) insertNew(old[s]);
        free(old);
    }
};

}  // namespace Kelmora

#endif
