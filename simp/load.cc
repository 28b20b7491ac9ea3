/*
 * load.cc -- bulk loading of the input into the preprocessing layer.
 *
 * Between beginLoad() and endLoad() a stored problem clause only goes into the arena and
 * `clauses`; attachPending() then gives every pending clause what one-by-one addition would
 * have given it: its two watchers, an entry in the occurrence list of each of its variables, the
 * occurrence counts, the touched flags, a place in the subsumption queue, and the sifts of the
 * elimination heap.  Everything ends up exactly as one-by-one addition leaves it:
 *
 *   - every list receives its new entries in clause order, after the ones it had;
 *   - the elimination heap replays the same operations in the same order (a variable enters the
 *     heap with cost 0 when it is created, before the next clause counts, and every counted
 *     occurrence sifts its variable down), with the comparisons and tie rules of Heap.
 *
 * What makes it fast on a large formula is the order of the memory accesses, not less work.
 * Two ways do the same thing:
 *
 *   - a small batch (a unit in the middle of the input makes the engine attach everything so far
 *     before it propagates) goes clause by clause through the ordinary operations;
 *   - a large batch works in sweeps.  The replay runs over a per-variable record that holds the
 *     two counts, the heap position and the number of new watchers of both literals, and over a
 *     heap array that holds the keys beside the variables (a step down reads both children in one
 *     cache line).  A sweep in variable order then grows every list once to its final size and
 *     writes the counts back, and a last pass over the clauses fills the lists.  The passes over
 *     the clauses prefetch what the clauses a few steps ahead will touch.
 */
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

// How far ahead the clause passes prefetch: the clause whose lines are requested, and the one
// whose list headers (requested earlier) are read to request its list ends.
const int kPrefetchFar = 16;
const int kPrefetchNear = 8;

// The fill's chunk of clauses (a quarter of the batch at most: every chunk passes once over all
// list headers and list ends, so fewer chunks mean fewer of those passes, while the buffers
// stay well below what the lists themselves take) and the number of
// variables of one of its ranges.
const int kFillChunkMin = 1 << 16;
const int kFillChunkMax = 1 << 22;
const int kRangeVars = 1 << 12;

struct OccEntry {
    Var v;
    SimpSolver::Occ o;
};
struct WatchEntry {
    Lit to;       // the list: complement of a watched literal
    CRef cr;
    Lit blocker;  // the other watched literal
    int bin;      // 1: binary clause
};

inline void prefetchWrite(const void* p) { __builtin_prefetch(p, 1, 3); }

// Per variable during a sweep: the occurrence counts of its two literals, its heap position
// (-1: not in the heap), and the watchers its two literals get from the batch.
struct VarLoad {
    int n[2];    // n_occ of the positive and the negative literal
    int pos;     // position in the elimination heap
    int bin[2];  // new binary watchers of each literal
    int lng[2];  // new long watchers of each literal
    int pad;
};

// A heap entry with its key; entry j of the heap is node j + 1, so that the children of a node
// (entries 2j+1 and 2j+2, nodes 2j+2 and 2j+3) share one 16-byte-aligned pair.
struct HeapNode {
    uint64_t key;
    int var;
    int pad;
};

// Scratch array of a sweep, on large pages where the system offers them: the replay reaches
// all over it, and small pages would make nearly every access a translation miss.
template<class T>
class SweepArray {
public:
    explicit SweepArray(size_t n) : n_(n) {
        const size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
        const size_t huge = (size_t)2 << 20;
        void* p = nullptr;
        if (bytes >= 8 * huge) {
            // Large: aligned to and rounded up to whole large pages.
            if (posix_memalign(&p, huge, (bytes + huge - 1) / huge * huge) != 0) p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            if (p != nullptr) madvise(p, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE);
#endif
        } else
            p = malloc(bytes);
        if (p == nullptr) throw OutOfMemoryException();
        data_ = (T*)p;
    }
    ~SweepArray() { free(data_); }
    // Gives the block back before the end of the scope.
    void release() {
        free(data_);
        data_ = nullptr;
        n_ = 0;
        used_ = 0;
    }
    SweepArray(const SweepArray&) = delete;
    SweepArray& operator=(const SweepArray&) = delete;
    T* data() { return data_; }
    // Used as a stack of at most n entries.
    int size() const { return used_; }
    void push(const T& x) {
        assert((size_t)used_ < n_);
        data_[used_++] = x;
    }
    T& operator[](int i) { return data_[i]; }

private:
    T* data_;
    size_t n_;
    int used_ = 0;
};

inline uint64_t costOf(const VarLoad& r) { return (uint64_t)(int64_t)r.n[0] * (uint64_t)(int64_t)r.n[1]; }

}  // namespace

void SimpSolver::endLoad() {
    Solver::endLoad();
    load_var_log.clear(true);
}

void SimpSolver::attachPending() {
    const int from = load_attached;
    const int to = clauses.size();
    if (!use_simplification) {
        Solver::attachPending();
        return;
    }
    // A sweep costs a pass over all variables: worth it when the batch is not much smaller.
    if ((int64_t)(to - from) * 4 >= nVars())
        attachPendingSweep(from, to);
    else
        attachPendingEach(from, to);
    load_var_log.clear();
    load_attached = to;
}

// The ordinary operations, clause by clause, with the variables entering the heap in between.
void SimpSolver::attachPendingEach(int from, int to) {
    int log = 0;
    for (int i = from; i < to; i++) {
        if (log < load_var_log.size() && load_var_log[log] == i) {
            for (; load_heap_vars < load_var_log[log + 1]; load_heap_vars++)
                elim_heap.insert(load_heap_vars);
            log += 2;
        }
        const CRef cr = clauses[i];
        const Clause& c = ca[cr];
        subsumption_queue.insert(cr);
        fitOccurrence(cr);
        uint32_t all, twice;
        occKeys(c, all, twice);
        for (int k = 0; k < c.size(); k++) {
            occurs[var(c[k])].push(cr | occKeyIn(all, twice, var(c[k])));
            countOccurrence(c[k]);
        }
        attachClause(cr);
    }
    assert(log == load_var_log.size());
    for (; load_heap_vars < nVars(); load_heap_vars++) elim_heap.insert(load_heap_vars);
}

void SimpSolver::attachPendingSweep(int from, int to) {
    const int nv = nVars();
    vec<int>& heap = elim_heap.heap;
    vec<int>& indices = elim_heap.indices;

    // The records and the keyed heap, from the current state.
    SweepArray<VarLoad> rec((size_t)nv + 1);
    VarLoad* R = rec.data();
    for (Var v = 0; v < nv; v++) {
        VarLoad& r = R[v];
        r.n[0] = n_occ[2 * v];
        r.n[1] = n_occ[2 * v + 1];
        r.pos = v < indices.size() ? indices[v] : -1;
        r.bin[0] = r.bin[1] = r.lng[0] = r.lng[1] = 0;
        r.pad = 0;
    }
    SweepArray<HeapNode> nodes((size_t)nv + 1);
    nodes.push(HeapNode{0, -1, 0});
    for (int j = 0; j < heap.size(); j++) nodes.push(HeapNode{costOf(R[heap[j]]), heap[j], 0});
    // A variable created during the input joins the heap: it rises past every parent of greater
    // key (heap entry j is node j + 1).
    auto insertNode = [&](Var v) {
        const uint64_t k = costOf(R[v]);
        nodes.push(HeapNode{k, v, 0});
        int j = nodes.size() - 2;
        while (j != 0) {
            const int p = (j - 1) >> 1;
            if (!(k < nodes[p + 1].key)) break;
            nodes[j + 1] = nodes[p + 1];
            R[nodes[j + 1].var].pos = j;
            j = p;
        }
        nodes[j + 1] = HeapNode{k, v, 0};
        R[v].pos = j;
    };

    // Replay, in clause order.  insert: the new entry rises past every parent of greater key;
    // sink: the entry falls past the smaller child while that child's key is smaller, the right
    // child taken only when strictly smaller than the left.
    int log = 0;
    int64_t new_lits = 0;
    for (int i = from; i < to; i++) {
        if (i + kPrefetchFar < to) {
            const Clause& f = ca[clauses[i + kPrefetchFar]];
            for (int k = 0; k < f.size(); k++) prefetchWrite(&R[var(f[k])]);
        }
        if (i + kPrefetchNear < to) {
            const Clause& f = ca[clauses[i + kPrefetchNear]];
            for (int k = 0; k < f.size(); k++) {
                const int p = R[var(f[k])].pos;
                if (p >= 0) {
                    prefetchWrite(&nodes[p + 1]);
                    if (2 * p + 2 < nodes.size()) prefetchWrite(&nodes[2 * p + 2]);
                }
            }
        }
        if (log < load_var_log.size() && load_var_log[log] == i) {
            for (; load_heap_vars < load_var_log[log + 1]; load_heap_vars++)
                insertNode(load_heap_vars);
            log += 2;
        }

        const CRef cr = clauses[i];
        const Clause& c = ca[cr];
        subsumption_queue.insert(cr);
        const int sz = c.size();
        new_lits += sz;
        // The watchers go to the complements of the first two literals.
        if (sz == 2) {
            R[var(c[0])].bin[!sign(c[0])]++;
            R[var(c[1])].bin[!sign(c[1])]++;
        } else {
            R[var(c[0])].lng[!sign(c[0])]++;
            R[var(c[1])].lng[!sign(c[1])]++;
        }
        for (int k = 0; k < sz; k++) {
            const Var x = var(c[k]);
            VarLoad& r = R[x];
            r.n[sign(c[k])]++;
            if (r.n[!sign(c[k])] == 0 || r.pos < 0) continue;
            const uint64_t key = costOf(r);
            const int n = nodes.size() - 1;
            HeapNode* H = &nodes[1];  // H[j] is heap entry j
            int j = r.pos;
            for (;;) {
                const int l = 2 * j + 1;
                if (l >= n) break;
                int child = l;
                if (l + 1 < n && H[l + 1].key < H[l].key) child = l + 1;
                if (!(H[child].key < key)) break;
                H[j] = H[child];
                R[H[j].var].pos = j;
                j = child;
            }
            H[j] = HeapNode{key, x, 0};
            r.pos = j;
        }
    }
    assert(log == load_var_log.size());
    for (; load_heap_vars < nv; load_heap_vars++) insertNode(load_heap_vars);

    // Back to the heap's own arrays.
    heap.clear();
    heap.capacity(nodes.size() - 1);
    for (int j = 1; j < nodes.size(); j++) heap.push_(nodes[j].var);
    indices.growTo(nv, -1);

    // One sweep in variable order: counts, flags, positions, and every list grown once.
    n_touched += (int)new_lits;
    for (Var v = 0; v < nv; v++) {
        const VarLoad& r = R[v];
        indices[v] = r.pos;
        const int added = (r.n[0] - n_occ[2 * v]) + (r.n[1] - n_occ[2 * v + 1]);
        if (added != 0) {
            occurs[v].capacity(occurs[v].size() + added);
            touched[v] = 1;
        }
        n_occ[2 * v] = r.n[0];
        n_occ[2 * v + 1] = r.n[1];
        for (int s = 0; s < 2; s++) {
            const Lit p = mkLit(v, s);
            if (r.bin[s] != 0) watches_bin[p].capacity(watches_bin[p].size() + r.bin[s]);
            if (r.lng[s] != 0) watches[p].capacity(watches[p].size() + r.lng[s]);
        }
    }

    // The records and the keyed heap are done with: their blocks (48 bytes a variable) go back
    // before the fill's buffers are allocated, so that the two never stand side by side.
    rec.release();
    nodes.release();

    // The entries of the batch are written with a width that holds its widest reference, as
    // clause-by-clause addition would leave it.
    CRef widest = 0;
    for (int i = from; i < to; i++) widest = clauses[i] > widest ? clauses[i] : widest;
    fitOccurrence(widest);

    // The fill.  Pushed in clause order, the entries would land all over memory; instead each
    // chunk of clauses first sorts its entries by variable range (a stable distribution, so
    // every list still gets its entries in clause order), and then fills one range at a time:
    // the list headers and the lists of one range (allocated in variable order above) are
    // close together.
    int shift = 0;
    while ((nv >> shift) > kRangeVars) shift++;
    const int ranges = (nv >> shift) + 1;
    vec<int> occ_start(ranges + 1), w_start(ranges + 1);
    vec<OccEntry> occ_buf;
    vec<WatchEntry> w_buf;
    int chunk = (to - from) / 4;
    chunk = chunk < kFillChunkMin ? kFillChunkMin : chunk > kFillChunkMax ? kFillChunkMax : chunk;
    for (int c0 = from; c0 < to; c0 += chunk) {
        const int c1 = to - c0 > chunk ? c0 + chunk : to;
        for (int r = 0; r <= ranges; r++) occ_start[r] = w_start[r] = 0;
        int n_occ_entries = 0;
        for (int i = c0; i < c1; i++) {
            const Clause& c = ca[clauses[i]];
            for (int k = 0; k < c.size(); k++) occ_start[(var(c[k]) >> shift) + 1]++;
            n_occ_entries += c.size();
            w_start[(var(c[0]) >> shift) + 1]++;
            w_start[(var(c[1]) >> shift) + 1]++;
            clauses_literals += c.size();
        }
        for (int r = 0; r < ranges; r++) {
            occ_start[r + 1] += occ_start[r];
            w_start[r + 1] += w_start[r];
        }
        occ_buf.growTo(n_occ_entries);
        w_buf.growTo(2 * (c1 - c0));
        for (int i = c0; i < c1; i++) {
            const CRef cr = clauses[i];
            const Clause& c = ca[cr];
            uint32_t all, twice;
            occKeys(c, all, twice);
            for (int k = 0; k < c.size(); k++)
                occ_buf[occ_start[var(c[k]) >> shift]++] =
                    OccEntry{var(c[k]), cr | occKeyIn(all, twice, var(c[k]))};
            const int bin = c.size() == 2;
            w_buf[w_start[var(c[0]) >> shift]++] = WatchEntry{~c[0], cr, c[1], bin};
            w_buf[w_start[var(c[1]) >> shift]++] = WatchEntry{~c[1], cr, c[0], bin};
        }
        // occ_start[r] now ends range r, so the entries run from 0 to occ_start[ranges - 1].
        for (int e = 0; e < occ_start[ranges - 1]; e++) occurs[occ_buf[e].v].push_(occ_buf[e].o);
        for (int e = 0; e < w_start[ranges - 1]; e++) {
            const WatchEntry& w = w_buf[e];
            (w.bin ? watches_bin : watches)[w.to].push_(Watcher(w.cr, w.blocker));
        }
    }
}
