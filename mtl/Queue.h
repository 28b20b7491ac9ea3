/*
 * Queue<T>: a first-in first-out ring buffer over a vec.
 *
 * The ring always keeps the slot at `end` free, so first == end means empty and no separate count
 * is needed.  When an insertion fills the last free slot the ring is copied, oldest element first,
 * into a ring about half as long again ((len * 3 + 1) >> 1: 1, 2, 3, 5, 8, 12, 18, 27, ...), which
 * keeps insertion amortised constant.  The ring never shrinks except by clear().
 */
#ifndef Kelmora_Queue_h
#define Kelmora_Queue_h

#include <cassert>

#include "mtl/Vec.h"

namespace Kelmora {

template<class T>
class Queue {
public:
    vec<T> buf; // the ring; its size is the ring length
    int first;  // position of the oldest element
    int end;    // position where the next element goes

    Queue() : buf(1), first(0), end(0) {}

    void clear(bool dealloc = false) {
        buf.clear(dealloc);
        buf.growTo(1);
        first = end = 0;
    }
    int size() const { return (end >= first) ? end - first : end - first + buf.size(); }

    // The index-th oldest element.
    const T& operator[](int index) const {
        assert(index >= 0 && index < size());
        return buf[(first + index) % buf.size()];
    }
    T& operator[](int index) {
        assert(index >= 0 && index < size());
        return buf[(first + index) % buf.size()];
    }

    // The element `index` places behind the oldest, without the division of operator[].
    const T& ahead(int index) const {
        assert(index >= 0 && index < size());
        int k = first + index;
        if (k >= buf.size()) k -= buf.size();
        return buf[k];
    }

    const T& peek() const {
        assert(first != end);
        return buf[first];
    }
    void pop() {
        assert(first != end);
        first++;
        if (first == buf.size()) first = 0;
    }

    void insert(T elem) {
        buf[end++] = elem;
        if (end == buf.size()) end = 0;
        if (first == end) {
            // Full: unroll into a longer ring, oldest first.
            vec<T> tmp((buf.size() * 3 + 1) >> 1);
            int i = 0;
            for (int k = first; k < buf.size(); k++) tmp[i++] = buf[k];
            for (int k = 0; k < end; k++) tmp[i++] = buf[k];
            first = 0;
            end = buf.size();
            tmp.moveTo(buf);
        }
    }
};

} // namespace Kelmora

#endif
