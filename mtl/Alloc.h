/*
 * RegionAllocator<T>: an append-only arena of words addressed by 32-bit indices.
 *
 * Clauses live in one contiguous block and are named by the index of their first word rather
 * than by a pointer.  That halves the size of every watcher and reason on 64-bit machines, keeps
 * a clause's literals next to its header for the cache, and lets the whole block move (realloc,
 * compaction) without invalidating any reference.
 *
 * Allocation only appends; free() just counts the words as wasted.  Memory comes back only when
 * the owner compacts: it builds a fresh arena, copies the clauses that are still referenced and
 * moves the fresh arena over this one (moveTo).  The owner decides when from size() and wasted().
 *
 * Capacity grows by about 5/8 per step (even steps of at least 2: 2, 4, 8, 14, 24, 40, 66, ...),
 * in 32-bit unsigned arithmetic; a step that would wrap past 2^32 words throws, as does a request
 * whose end would wrap.  Growth may move the block, so addresses from lea() and references to
 * words are invalid after an alloc; indices stay valid.
 */
#ifndef Kelmora_Alloc_h
#define Kelmora_Alloc_h

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "mtl/XAlloc.h"

namespace Kelmora {

template<class T>
class RegionAllocator {
public:
    T* memory;        // the block; null until something is allocated
    uint32_t sz;      // words handed out; the next allocation starts here
    uint32_t cap;     // words in the block
    uint32_t wasted_; // words given back by free() and not yet reclaimed

    typedef uint32_t Ref;
    enum { Unit_Size = sizeof(T) };

    explicit RegionAllocator(uint32_t start_cap = 1024 * 1024)
        : memory(nullptr), sz(0), cap(0), wasted_(0) {
        capacity(start_cap);
    }
    ~RegionAllocator() {
        if (memory != nullptr) ::free(memory);
    }
    RegionAllocator(const RegionAllocator&) = delete;
    RegionAllocator& operator=(const RegionAllocator&) = delete;

    uint32_t size() const { return sz; }
    uint32_t wasted() const { return wasted_; }
    uint32_t capacity() const { return cap; }

    Ref alloc(int size);
    void free(int size) { wasted_ += size; }

    KELMORA_INLINE T& operator[](Ref r) {
        assert(r < sz);
        return memory[r];
    }
    KELMORA_INLINE const T& operator[](Ref r) const {
        assert(r < sz);
        return memory[r];
    }
    KELMORA_INLINE T* lea(Ref r) {
        assert(r < sz);
        return &memory[r];
    }
    KELMORA_INLINE const T* lea(Ref r) const {
        assert(r < sz);
        return &memory[r];
    }
    KELMORA_INLINE Ref ael(const T* t) const {
        assert((const void*)t >= (const void*)&memory[0] && (const void*)t < (void*)&memory[sz]);
        return (Ref)(t - &memory[0]);
    }

    // Frees to's block and hands this arena's block and counters to it; this arena ends empty.
    void moveTo(RegionAllocator& to) {
        assert(&to != this);
        if (to.memory != nullptr) ::free(to.memory);
        to.memory = memory;
        to.sz = sz;
        to.cap = cap;
        to.wasted_ = wasted_;
        memory = nullptr;
        sz = cap = wasted_ = 0;
    }

private:
    void capacity(uint32_t min_cap);
};

template<class T>
void RegionAllocator<T>::capacity(uint32_t min_cap) {
    if (cap >= min_cap) return;
    while (cap < min_cap) {
        // About 5/8 of the capacity, even.  The sum wraps modulo 2^32; a step is compared with
        // the capacity just before it (not only with the one at entry), because from a small
        // start a wrapped value can land above the entry capacity and the loop would never end.
        uint32_t prev_cap = cap;
        uint32_t delta = ((cap >> 1) + (cap >> 3) + 2) & ~(uint32_t)1;
        cap += delta;
        if (cap <= prev_cap) throw OutOfMemoryException();
    }
    assert(cap > 0);
    memory = (T*)xrealloc(memory, (size_t)cap * sizeof(T));
}

template<class T>
typename RegionAllocator<T>::Ref RegionAllocator<T>::alloc(int size) {
    // A request whose end passes 2^32 words wraps the sum; the check after the addition sees it.
    capacity(sz + (uint32_t)size);
    uint32_t prev_sz = sz;
    sz += (uint32_t)size;
    if (sz < prev_sz) throw OutOfMemoryException();
    return prev_sz;
}

} // namespace Kelmora

#endif
