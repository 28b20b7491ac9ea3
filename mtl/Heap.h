/*
 * Heap<Comp>: a binary min-heap of small non-negative integers (variables) with a position table.
 *
 * The decision heuristics keep the unassigned variables ordered by score (VSIDS: Moskewicz et al.
 * DAC'01; CHB: Liang et al. AAAI'16) and preprocessing keeps the elimination candidates ordered by
 * cost.  Scores change one variable at a time, so besides the array heap (Williams CACM'64) the
 * heap stores, for every element, its position: membership is O(1) and an element whose key moved
 * is re-sifted from where it is, in O(log n), without searching for it.
 * The decision heaps are KeyedHeap (KeyedHeap.h): this heap with a copy of each element's score
 * in its slot, and the same sifts and tie rules, so that both give the same array.
 *
 * Invariants: indices[heap[i]] == i for every position i; indices[n] == -1 for every n not in the
 * heap; and lt(heap[i], heap[parent(i)]) is false for every i > 0.  The position table only grows,
 * to one more than the largest element ever inserted.
 *
 * Ties are resolved deterministically, and the decision order depends on it: an element never
 * rises past an equal parent, never sinks below an equal child, and between two equal children the
 * left one moves up.  build() is Floyd's bottom-up heap construction (Floyd CACM'64), linear time.
 */
#ifndef Kelmora_Heap_h
#define Kelmora_Heap_h

#include <cassert>

#include "mtl/Vec.h"

namespace Kelmora {

template<class Comp>
class Heap {
public:
    Comp lt;          // lt(x, y): x must be nearer the top than y
    vec<int> heap;    // the heap array; position 0 is the top
    vec<int> indices; // position of each element in heap, -1 when absent

private:
    static KELMORA_INLINE int left(int i) { return i * 2 + 1; }
    static KELMORA_INLINE int right(int i) { return (i + 1) * 2; }
    static KELMORA_INLINE int parent(int i) { return (i - 1) >> 1; }

    // The sifts work on local copies of the array pointers and the size: a store to an int
    // element could otherwise alias a vec's size field and force a reload on every step.
    void percolateUp(int i) {
        int* const h = heap;
        int* const idx = indices;
        const int x = h[i];
        int p = parent(i);
        while (i != 0 && lt(x, h[p])) {
            const int y = h[p];
            h[i] = y;
            idx[y] = i;
            i = p;
            p = parent(p);
        }
        h[i] = x;
        idx[x] = i;
    }

    void percolateDown(int i) {
        int* const h = heap;
        int* const idx = indices;
        const int n = heap.size();
        const int x = h[i];
        // While both children exist the better one is picked without a branch: which child wins
        // is a coin toss to the branch predictor, and a mispredicted branch on every level costs
        // more than the comparison itself.
        while (right(i) < n) {
            const int l = left(i);
            // The four grandchildren are adjacent: start loading them for the next step.
            if (left(l) < n) __builtin_prefetch(&h[left(l)]);
            const int child = l + (int)lt(h[l + 1], h[l]);
            const int y = h[child];
            if (!lt(y, x)) break;
            h[i] = y;
            idx[y] = i;
            i = child;
        }
        // A lone left child (the last element of the array): one more step at most.
        if (left(i) == n - 1) {
            const int y = h[n - 1];
            if (lt(y, x)) {
                h[i] = y;
                idx[y] = i;
                i = n - 1;
            }
        }
        h[i] = x;
        idx[x] = i;
    }

public:
    Heap(const Comp& c) : lt(c) {}

    KELMORA_INLINE int size() const { return heap.size(); }
    KELMORA_INLINE bool empty() const { return heap.size() == 0; }
    KELMORA_INLINE bool inHeap(int n) const { return n < indices.size() && indices[n] >= 0; }
    KELMORA_INLINE int operator[](int index) const {
        assert(index < heap.size());
        return heap[index];
    }

    // n has become better: it can only move up.
    void decrease(int n) {
        assert(inHeap(n));
        percolateUp(indices[n]);
    }
    // n has become worse: it can only move down.
    void increase(int n) {
        assert(inHeap(n));
        percolateDown(indices[n]);
    }
    // n's key moved in an unknown direction, or n is not in the heap yet.
    void update(int n) {
        if (!inHeap(n))
            insert(n);
        else {
            percolateUp(indices[n]);
            percolateDown(indices[n]);
        }
    }

    void insert(int n) {
        assert(n >= 0);
        indices.growTo(n + 1, -1);
        assert(!inHeap(n));
        indices[n] = heap.size();
        heap.push(n);
        percolateUp(indices[n]);
    }

    int removeMin() {
        assert(!empty());
        int x = heap[0];
        heap[0] = heap.last();
        indices[heap[0]] = 0;
        indices[x] = -1;
        heap.pop();
        if (heap.size() > 1) percolateDown(0);
        return x;
    }

    // Replace the contents by the elements of ns (no duplicates), then heapify bottom-up.
    void build(const vec<int>& ns) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear();
        for (int i = 0; i < ns.size(); i++) {
            assert(ns[i] >= 0);
            indices.growTo(ns[i] + 1, -1);
            assert(indices[ns[i]] == -1);
            indices[ns[i]] = i;
            heap.push(ns[i]);
        }
        for (int i = heap.size() / 2 - 1; i >= 0; i--) percolateDown(i);
    }

    void clear(bool dealloc = false) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear(dealloc);
    }
};

} // namespace Kelmora

#endif
