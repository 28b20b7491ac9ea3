/*
 * KeyedHeap: the decision heap, a binary max-heap of variables by a double score, with every
 * slot holding a copy of its element's score beside it.
 *
 * It is the array heap of Heap.h (Williams CACM'64) with the same position table, the same sifts
 * and the same tie rules: an element never rises past an equal parent, never sinks below an
 * equal child, and between two equal children the left one moves up.  The only difference is
 * where a comparison reads its operands: keys[i] is the score of heap[i], stored next to the
 * array, so a sift compares slots it walks over instead of loading the scores of two variables
 * at unrelated addresses.  As long as every copy equals the live score, every comparison gives
 * the answer the plain heap gives, and the array is the same after every operation.
 *
 * Keeping the copies equal:
 *  - insert, decrease, increase and update read the element's live score before they sift: a
 *    writer that changes the score of a member and then re-sifts it needs nothing more;
 *  - build reads the scores of all the elements;
 *  - a writer that changes the scores of members without re-sifting them (a rescale of all
 *    scores) calls refreshKeys() before the next operation.
 * The scores of non-members may change freely.
 *
 * Invariants: indices[heap[i]] == i, keys[i] == score[heap[i]] and keys[i] <= keys[parent(i)]
 * for every position i; indices[n] == -1 for every n not in the heap.
 */
#ifndef Kelmora_KeyedHeap_h
#define Kelmora_KeyedHeap_h

#include <cassert>

#include "mtl/Vec.h"

namespace Kelmora {

class KeyedHeap {
public:
    const vec<double>& score; // the live scores, by element
    vec<int> heap;            // the heap array; position 0 is the top (the largest score)
    vec<double> keys;         // keys[i]: the copy of score[heap[i]]
    vec<int> indices;         // position of each element in heap, -1 when absent

    // x must be nearer the top than y, by the live scores (for checkers: the sifts use keys).
    bool lt(int x, int y) const { return score[x] > score[y]; }

private:
    static KELMORA_INLINE int left(int i) { return i * 2 + 1; }
    static KELMORA_INLINE int right(int i) { return (i + 1) * 2; }
    static KELMORA_INLINE int parent(int i) { return (i - 1) >> 1; }

    // Element x with key k takes slot i.  (The sifts pass the arrays held in locals.)
    static KELMORA_INLINE void place(int* h, double* ks, int* idx, int i, int x, double k) {
        h[i] = x;
        ks[i] = k;
        idx[x] = i;
    }

    // Element x with key k rises from position i (whose slot it may not occupy yet).
    void percolateUp(int i, int x, double k) {
        int* const h = heap;
        double* const ks = keys;
        int* const idx = indices;
        while (i != 0) {
            const int p = parent(i);
            const double kp = ks[p];
            if (!(k > kp)) break;
            place(h, ks, idx, i, h[p], kp);
            i = p;
        }
        place(h, ks, idx, i, x, k);
    }

    // Element x with key k sinks from position i.  Kept out of line: inlined into the
    // propagation loop (the CHB decay of an assignment sinks the variable) its registers and
    // code size slowed the loop by more than the call costs.
    __attribute__((noinline)) void percolateDown(int i, int x, double k) {
        int* const h = heap;
        double* const ks = keys;
        int* const idx = indices;
        const int n = heap.size();
        // While both children exist the better one is picked without a branch (which child wins
        // is a coin toss to the branch predictor).
        while (right(i) < n) {
            const int l = left(i);
            // The four grandchildren are adjacent: start loading their keys for the next step.
            if (left(l) < n) __builtin_prefetch(&ks[left(l)]);
            const double kl = ks[l], kr = ks[l + 1];
            const int child = l + (int)(kr > kl);
            const double kc = kr > kl ? kr : kl;
            if (!(kc > k)) break;
            place(h, ks, idx, i, h[child], kc);
            i = child;
        }
        // A lone left child (the last element of the array): one more step at most.
        if (left(i) == n - 1) {
            const double kc = ks[n - 1];
            if (kc > k) {
                place(h, ks, idx, i, h[n - 1], kc);
                i = n - 1;
            }
        }
        place(h, ks, idx, i, x, k);
    }

public:
    explicit KeyedHeap(const vec<double>& s) : score(s) {}

    KELMORA_INLINE int size() const { return heap.size(); }
    KELMORA_INLINE bool empty() const { return heap.size() == 0; }
    KELMORA_INLINE bool inHeap(int n) const { return n < indices.size() && indices[n] >= 0; }
    KELMORA_INLINE int operator[](int index) const {
        assert(index < heap.size());
        return heap[index];
    }

    // n's score has grown: it can only move up.
    void decrease(int n) {
        assert(inHeap(n));
        percolateUp(indices[n], n, score[n]);
    }
    // n's score has shrunk: it can only move down.
    void increase(int n) {
        assert(inHeap(n));
        percolateDown(indices[n], n, score[n]);
    }
    // n's score moved in an unknown direction, or n is not in the heap yet.
    void update(int n) {
        if (!inHeap(n))
            insert(n);
        else {
            const double k = score[n];
            percolateUp(indices[n], n, k);
            percolateDown(indices[n], n, k);
        }
    }

    void insert(int n) {
        assert(n >= 0);
        indices.growTo(n + 1, -1);
        assert(!inHeap(n));
        const int i = heap.size();
        heap.push(n);
        keys.push(0);
        percolateUp(i, n, score[n]);
    }

    int removeMin() {
        assert(!empty());
        const int x = heap[0];
        const int y = heap.last();
        const double k = keys.last();
        indices[x] = -1;
        heap.pop();
        keys.pop();
        if (heap.size() > 0) {
            if (heap.size() > 1) percolateDown(0, y, k);
            else heap[0] = y, keys[0] = k, indices[y] = 0;
        }
        return x;
    }

    // Every member's score may have changed (all scaled at once): copy them again.  The order
    // holds already if the change kept it (a scaling by a positive factor does).
    void refreshKeys() {
        const int* const h = heap;
        double* const ks = keys;
        const double* const s = score;
        for (int i = 0; i < heap.size(); i++) ks[i] = s[h[i]];
    }

    // Replace the contents by the elements of ns (no duplicates), then heapify bottom-up
    // (Floyd CACM'64).
    void build(const vec<int>& ns) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear();
        keys.clear();
        heap.capacity(ns.size());
        keys.capacity(ns.size());
        for (int i = 0; i < ns.size(); i++) {
            assert(ns[i] >= 0);
            indices.growTo(ns[i] + 1, -1);
            assert(indices[ns[i]] == -1);
            indices[ns[i]] = i;
            heap.push(ns[i]);
            keys.push(score[ns[i]]);
        }
        for (int i = heap.size() / 2 - 1; i >= 0; i--) percolateDown(i, heap[i], keys[i]);
    }

    void clear(bool dealloc = false) {
        for (int i = 0; i < heap.size(); i++) indices[heap[i]] = -1;
        heap.clear(dealloc);
        keys.clear(dealloc);
    }
};

} // namespace Kelmora

#endif
