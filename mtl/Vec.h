/*
 * vec<T>: the growable array used everywhere in the engine.
 *
 * A vec is three plain words (block pointer, size, capacity) and its block comes from realloc, so
 * a vec of vecs can itself be grown by realloc: the nested vectors are moved bitwise, which is
 * correct because none of them points into itself.  Elements are therefore required to be plain
 * data or other vecs.  Copying a vec implicitly would double-free its block, so the copy
 * constructor and assignment are unavailable; contents move explicitly with copyTo/moveTo.
 *
 * Capacity grows by about one half (rounded to an even step of at least 2), which keeps pushes
 * amortised constant while wasting less memory than doubling: from empty, single pushes give
 * capacities 2, 4, 8, 14, 22, 34, 52, ...  Capacity never shrinks except by clear(true).
 *
 * Nothing is bounds-checked in release builds; indices are the caller's contract.  References
 * into a vec are invalidated by any growing call (push, growTo, capacity).
 */
#ifndef Kelmora_Vec_h
#define Kelmora_Vec_h

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "mtl/XAlloc.h"

namespace Kelmora {

template<class T>
class vec {
    T* data;
    int sz;
    int cap;

    // Implicit copies would alias the block.
    vec(const vec&) = delete;
    vec& operator=(const vec&) = delete;

public:
    vec() : data(nullptr), sz(0), cap(0) {}
    explicit vec(int size) : data(nullptr), sz(0), cap(0) { growTo(size); }
    vec(int size, const T& pad) : data(nullptr), sz(0), cap(0) { growTo(size, pad); }
    ~vec() { clear(true); }

    // Raw access to the block, e.g. to sort a vector in place.
    operator T*() { return data; }
    operator const T*() const { return data; }

    KELMORA_INLINE int size() const { return sz; }
    int capacity() const { return cap; }
    void capacity(int min_cap);

    // Remove the last n elements.  shrink destroys them, shrink_ only forgets them.
    void shrink(int n) {
        assert(n <= sz);
        for (int i = 0; i < n; i++) {
            sz--;
            data[sz].~T();
        }
    }
    KELMORA_INLINE void shrink_(int n) {
        assert(n <= sz);
        sz -= n;
    }

    void growTo(int size);
    void growTo(int size, const T& pad);
    void clear(bool dealloc = false);

    void push() {
        if (sz == cap) capacity(sz + 1);
        new (&data[sz]) T();
        sz++;
    }
    KELMORA_INLINE void push(const T& elem) {
        if (sz == cap) {
            // elem may live in this very block, which the growth may move.
            T tmp = elem;
            capacity(sz + 1);
            data[sz++] = tmp;
            return;
        }
        data[sz++] = elem;
    }
    // The caller has reserved room beforehand.
    KELMORA_INLINE void push_(const T& elem) {
        assert(sz < cap);
        data[sz++] = elem;
    }
    KELMORA_INLINE void pop() {
        assert(sz > 0);
        sz--;
        data[sz].~T();
    }

    KELMORA_INLINE const T& last() const { return data[sz - 1]; }
    KELMORA_INLINE T& last() { return data[sz - 1]; }

    KELMORA_INLINE const T& operator[](int index) const { return data[index]; }
    KELMORA_INLINE T& operator[](int index) { return data[index]; }

    void copyTo(vec<T>& copy) const {
        copy.clear();
        copy.growTo(sz);
        for (int i = 0; i < sz; i++) copy[i] = data[i];
    }
    // Hands the block over; this vector ends up empty with nothing allocated.
    void moveTo(vec<T>& dest) {
        assert(&dest != this);
        dest.clear(true);
        dest.data = data;
        dest.sz = sz;
        dest.cap = cap;
        data = nullptr;
        sz = 0;
        cap = 0;
    }
};

template<class T>
void vec<T>::capacity(int min_cap) {
    if (cap >= min_cap) return;
    // Computed in 64 bits so that a request near INT_MAX cannot overflow before the range check.
    int64_t need = ((int64_t)min_cap - cap + 1) & ~(int64_t)1;
    int64_t half = ((int64_t)(cap >> 1) + 2) & ~(int64_t)1;
    int64_t add = need > half ? need : half;
    if (add > (int64_t)INT_MAX - cap) throw OutOfMemoryException();
    cap += (int)add;
    data = (T*)::realloc((void*)data, (size_t)cap * sizeof(T));
    if (data == nullptr && errno == ENOMEM) throw OutOfMemoryException();
}

template<class T>
void vec<T>::growTo(int size, const T& pad) {
    if (sz >= size) return;
    capacity(size);
    for (int i = sz; i < size; i++) data[i] = pad;
    sz = size;
}

template<class T>
void vec<T>::growTo(int size) {
    if (sz >= size) return;
    capacity(size);
    for (int i = sz; i < size; i++) new (&data[i]) T();
    sz = size;
}

template<class T>
void vec<T>::clear(bool dealloc) {
    if (data == nullptr) return;
    for (int i = 0; i < sz; i++) data[i].~T();
    sz = 0;
    if (dealloc) {
        ::free((void*)data);
        data = nullptr;
        cap = 0;
    }
}

} // namespace Kelmora

#endif
