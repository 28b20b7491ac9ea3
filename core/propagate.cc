/*
 * propagate.cc -- the assignment trail, unit propagation and backtracking.
 *
 * Propagation walks the trail from `qhead`.  For each literal p made true it
 * first visits the binary clauses that contain ~p: their watcher holds the
 * other literal, so a binary clause is decided without reading the arena.
 * Then the long clauses watching ~p: a watcher whose blocker is true is kept
 * untouched; otherwise the clause is read, its false watch moved to c[1], and
 * a replacement watch searched among c[2..]; if none exists the clause is
 * unit (c[0] is implied) or conflicting.  The watch list is compacted in place
 * as it is walked.  (Moskewicz et al. DAC'01; blockers: Chu, Harwood & Stuckey
 * JSAT'09; binary clauses in watch lists of their own, the other literal
 * kept in the watcher.)  One loop serves both the search and vivification,
 * specialised at compile time for what an assignment records.  Clause reads
 * are the cost of the walk, so the clause a few watchers ahead is prefetched,
 * and so are the watch lists of the next literals on the trail.
 *
 * Chronological backtracking (Nadel & Ryvchin SAT'18) allows a literal to be
 * assigned on top of literals of higher decision levels.  Two consequences
 * shape this file.  An implied literal takes the highest level among the
 * false literals of its reason, not necessarily the current level, and that
 * false literal becomes the clause's second watch.  Backtracking to level k
 * does not simply cut the trail: literals of level <= k above the cut point
 * survive and are pushed back in their former order, and since they then sit
 * at or above `qhead` they are propagated again.
 *
 * Assignment and unassignment also feed the CHB score (Liang et al. AAAI'16):
 * on assignment the score decays for the conflicts the variable spent
 * unassigned, on unassignment it moves towards the reward
 * (participations / age).  In VSIDS mode none of this bookkeeping runs.
 */
#include <cmath>

#include "core/Solver.h"

using namespace Kelmora;

void Solver::uncheckedEnqueue(Lit p, int lev, CRef from) {
    assert(value(p) == lbool_Undef);
    Var x = var(p);
    if (!VSIDS) {
        ChbData& d = chb[x];
        d.picked = (uint32_t)conflicts;
        d.conflicted = 0;
        d.almost_conflicted = 0;
        uint32_t age = (uint32_t)conflicts - d.canceled;
        if (age > 0) {
            double decay = chbDecay(age);
            activity_CHB[x] *= decay;
            if (order_heap_CHB.inHeap(x)) order_heap_CHB.increase(x);
        }
    }
    setTrue(vals, p);
    vardata[x] = mkVarData(from, lev);
    trail.push_(p);
}

namespace {

// Watchers between the one being visited and the one whose clause is prefetched.
constexpr int prefetch_distance = 4;

// Raw truth tests on the per-literal value bytes: 0 true, 1 false, 2 undefined.  The literal
// code is taken unsigned, which spares a sign extension per test.
KELMORA_INLINE uint8_t rawValue(const lbool* lv, Lit l) { return lv[(uint32_t)l.x].value; }
KELMORA_INLINE bool isTrue(const lbool* lv, Lit l) { return rawValue(lv, l) == 0; }
KELMORA_INLINE bool isFalse(const lbool* lv, Lit l) { return rawValue(lv, l) == 1; }

// A visit reads the clause's two header words and, most of the time, no more than its first
// six literals (the watches and the first group of four candidates): words 0..7, which lie
// in two cache lines whenever the clause starts in the upper half of one.  Both lines are
// asked for; when they are the same line the second request costs one instruction.  (A
// prefetch does not fault, so the word after a short clause at the end of the arena is a
// harmless address.)
KELMORA_INLINE void prefetchClause(const uint32_t* arena, CRef cr) {
    const uint32_t* const c = arena + cr;
    __builtin_prefetch(c);
    __builtin_prefetch(c + 7);
}

}  // namespace

// The one propagation loop.  Search = true: assignments carry a level (the highest of the
// reason's false literals under chronological backtracking) and feed the branching bookkeeping
// through uncheckedEnqueue.  Search = false (vivification): assignments record only their value
// and reason; levels, heuristics and the propagation budget are left alone.
//
// The order in which watchers are visited, clause literals are swapped and literals are
// enqueued is the whole search: every variant of this loop must keep it exactly.
template <bool Search>
inline CRef Solver::propagateLoop() {
    CRef confl = CRef_Undef;
    int num_props = 0;
    watches.cleanAll();
    watches_bin.cleanAll();

    // None of these blocks moves during propagation: no clause is allocated and no variable
    // added; only watch lists other than the one being walked may grow.  Held in locals because
    // every store through the byte-sized value array would otherwise make the compiler reload
    // each of them.
    lbool* const lv = (lbool*)vals;
    VarData* const vd = vardata;
    uint32_t* const arena = ca.memory;
    vec<Watcher>* const wl = (vec<Watcher>*)watches.occs;
    vec<Watcher>* const wl_bin = (vec<Watcher>*)watches_bin.occs;
    const int dl = decisionLevel();
    // The CHB bookkeeping of an assignment (the body of uncheckedEnqueue, inlined here).
    const bool chbMode = Search && !VSIDS;
    const uint32_t now = (uint32_t)conflicts;
    ChbData* const chbd = chb;
    double* const chbAct = activity_CHB;
    KeyedHeap& chbHeap = order_heap_CHB;

    auto assign = [&](Lit q, int lev, CRef from) {
        assert(value(q) == lbool_Undef);
        const Var x = var(q);
        if (Search) {
            if (chbMode) {
                ChbData& d = chbd[x];
                d.picked = now;
                d.conflicted = 0;
                d.almost_conflicted = 0;
                uint32_t age = now - d.canceled;
                if (age > 0) {
                    chbAct[x] *= chbDecay(age);
                    if (chbHeap.inHeap(x)) chbHeap.increase(x);
                }
            }
            setTrue(lv, q);
            vd[x] = mkVarData(from, lev);
        } else {
            setTrue(lv, q);
            vd[x].reason = from;
        }
        trail.push_(q);
    };

    while (qhead < trail.size()) {
        Lit p = trail[qhead++];
        // The lists of the literals queued next: their headers two steps ahead, the first
        // watchers one step ahead (the header asked for in the previous step has arrived).
        if (qhead < trail.size()) {
            Lit q = trail[qhead];
            __builtin_prefetch((const Watcher*)wl_bin[toInt(q)]);
            __builtin_prefetch((const Watcher*)wl[toInt(q)]);
            if (qhead + 1 < trail.size()) {
                Lit r = trail[qhead + 1];
                __builtin_prefetch(&wl_bin[toInt(r)]);
                __builtin_prefetch(&wl[toInt(r)]);
            }
        }
        const int currLevel = Search ? vd[var(p)].level : 0;
        if (Search) num_props++;

        // Binary clauses: the blocker is the other literal.
        {
            const vec<Watcher>& ws_bin = wl_bin[toInt(p)];
            const Watcher* b = (const Watcher*)ws_bin;
            const Watcher* const bend = b + ws_bin.size();
            for (; b != bend; b++) {
                Lit the_other = b->blocker;
                uint8_t v = rawValue(lv, the_other);
                if (v == 1) return b->cref;
                if (v & 2) assign(the_other, currLevel, b->cref);
            }
        }

        vec<Watcher>& ws = wl[toInt(p)];
        const Lit false_lit = ~p;
        Watcher* i = (Watcher*)ws;
        Watcher* j = i;
        Watcher* const end = i + ws.size();

        // What the walk hands to the rare cases below it: the watcher of the clause at hand,
        // with its other watch as the blocker.  (Everything else they need is found again from
        // it, so that the walk keeps nothing else alive for them.)
        Watcher w(CRef_Undef, lit_Undef);

        // Most of the time goes into waiting for clauses, so the clause a fixed distance ahead
        // is asked for before each visit.  While that many watchers remain (the main phase) the
        // one ahead is simply i[prefetch_distance]; the last few (the tail) ask for their own
        // clause, whose load then overlaps the load of the blocker's value.  Whether the
        // blocker is true is not known yet; skipping the prefetch when it is (even without a
        // branch) cost more than the wasted loads on the random formulas.
        Watcher* const mainEnd = end - i > prefetch_distance ? end - prefetch_distance : i;

        // The walk is a set of small loops with no call in them, one per phase and per whether
        // a watcher has left the list yet (before that, i == j and a kept watcher needs no
        // store).  Every visit of a clause leaves them for the shared code below; a watcher
        // that moved to another list returns straight to the loops after the first move, any
        // other visit through the choice of loop at the top.  So do the rare cases (a watch
        // list that must grow, a unit or conflicting clause).  Everything they call stays
        // outside, so the values the walk needs on every watcher (the arena, the value bytes,
        // the lists) can stay in registers there instead of being reloaded from the stack.
        for (;;) {
            // Kept watchers are the common case on many formulas: keep their path the
            // straight, fall-through one.
            if (i == j) {
                for (; i < mainEnd; i++) {
                    prefetchClause(arena, i[prefetch_distance].cref);
                    if (__builtin_expect(!isTrue(lv, i->blocker), 0)) goto Aligned;
                }
                for (; i != end; i++) {
                    prefetchClause(arena, i->cref);
                    if (__builtin_expect(!isTrue(lv, i->blocker), 0)) goto Aligned;
                }
                j = i;
                break;
            }
        Moved:
            while (i < mainEnd) {
                prefetchClause(arena, i[prefetch_distance].cref);
                if (__builtin_expect(!isTrue(lv, i->blocker), 0)) goto Visit;
                *j++ = *i++;
            }
            while (i != end) {
                prefetchClause(arena, i->cref);
                if (__builtin_expect(!isTrue(lv, i->blocker), 0)) goto Visit;
                *j++ = *i++;
            }
            break;

        Aligned:
            j = i;  // (the loops before the first move advance i alone)
        Visit:
            {
                // The false literal goes to position 1 (stored once its place is known: it stays
                // there unless a new watch is found); position 0 is the other watch.
                const CRef cr = i->cref;
                Clause& c = *(Clause*)(arena + cr);
                Lit* const lits = (Lit*)c;
                // One of the two watches is false_lit, so the other is their xor with it: stored
                // without a branch on which position held it.
                assert(lits[0] == false_lit || lits[1] == false_lit);
                const Lit first = toLit(toInt(lits[0]) ^ toInt(lits[1]) ^ toInt(false_lit));
                lits[0] = first;
                i++;
                w = Watcher(cr, first);

                // (When first is the blocker it is not true: the test above said so.)
                if (isTrue(lv, first)) {
                    lits[1] = false_lit;
                    *j++ = w;
                    continue;
                }

                // Look for a new watch: the first literal of c[2..] that is not false.  Four
                // at a time, their value bytes packed into one word in clause order: after an
                // xor with 0x01 per byte a byte is zero exactly when its literal is false, so
                // the lowest non-zero byte names the new watch.  One branch per four literals
                // instead of one per literal, and the exit of the search is mispredicted less
                // often.
                Lit* k = lits + 2;
                Lit* const kend = lits + c.size();
                for (; kend - k >= 4; k += 4) {
                    const uint32_t vals4 = (uint32_t)rawValue(lv, k[0]) |
                                           (uint32_t)rawValue(lv, k[1]) << 8 |
                                           (uint32_t)rawValue(lv, k[2]) << 16 |
                                           (uint32_t)rawValue(lv, k[3]) << 24;
                    const uint32_t notFalse = vals4 ^ 0x01010101u;
                    if (notFalse != 0) {
                        k += (uint32_t)__builtin_ctz(notFalse) >> 3;
                        goto Found;
                    }
                }
                for (; k != kend; k++)
                    if (!isFalse(lv, *k)) goto Found;
                lits[1] = false_lit;
                goto NoWatch;
            Found:
                const Lit l = *k;
                lits[1] = l;
                *k = false_lit;
                vec<Watcher>& to = wl[(uint32_t)toInt(~l)];
                if (__builtin_expect(to.size() == to.capacity(), 0)) goto Grow;
                to.push_(w);
                // A watcher has left the list: i != j from now on.
                goto Moved;
            }

        Grow:
            // The new watch is c[1] now.
            wl[toInt(~((Lit*)*(Clause*)(arena + w.cref))[1])].push(w);
            goto Moved;

        NoWatch:
            // No new watch: the clause is unit or conflicting.
            *j++ = w;
            const CRef cr = w.cref;
            const Lit first = w.blocker;
            Lit* const lits = (Lit*)*(Clause*)(arena + cr);
            if (isFalse(lv, first)) {
                confl = cr;
                qhead = trail.size();
                // The rest of the list stays as it is; it only has to close the gap, if any.
                if (i != j)
                    while (i < end) *j++ = *i++;
                else
                    i = j = end;
                break;
            } else if (!Search || currLevel == dl) {
                assign(first, currLevel, cr);
            } else {
                // p sits below the current level: imply at the highest level among
                // the false literals and watch the false literal of that level.
                int nMaxLevel = currLevel;
                int nMaxInd = 1;
                const int sz = ((Clause*)(arena + cr))->size();
                for (int nInd = 2; nInd < sz; ++nInd) {
                    int nLevel = vd[var(lits[nInd])].level;
                    if (nLevel > nMaxLevel) {
                        nMaxLevel = nLevel;
                        nMaxInd = nInd;
                    }
                }
                if (nMaxInd != 1) {
                    std::swap(lits[1], lits[nMaxInd]);
                    j--;
                    wl[toInt(~lits[1])].push(w);
                }
                assign(first, nMaxLevel, cr);
            }
        }
        ws.shrink_(i - j);
        if (!Search) num_props++;
    }
    if (Search) {
        propagations += num_props;
        simpDB_props -= num_props;
    } else {
        s_propagations += num_props;
    }
    return confl;
}

CRef Solver::propagate() { return propagateLoop<true>(); }

// Vivification's propagation (vivify.cc): no levels, no heuristics, no budget.
CRef Solver::simplePropagate() { return propagateLoop<false>(); }

void Solver::cancelUntil(int bLevel) {
    if (decisionLevel() <= bLevel) return;
    add_tmp.clear();
    // Loop-invariant state in locals: the stores to the byte arrays below
    // would otherwise make the compiler reload every field on each step.
    const bool chbMode = !VSIDS;
    ChbData* const chbd = chb;
    double* const chbAct = activity_CHB;
    const uint32_t now = (uint32_t)conflicts;
    const double step = step_size;
    const int saving = phase_saving;
    const int lastLevelStart = trail_lim.last();
    const Lit* const tr = trail;
    const VarData* const vd = vardata;
    lbool* const lv = vals;
    char* const pol = polarity;
    const char* const dec = decision;
    KeyedHeap& order_heap = activeHeap();
    // When the CHB heap decides, the re-sift of a variable that is in it and the insertion of
    // one that is not are the two sides of one membership test.
    const bool chbDecides = chbMode && &order_heap == &order_heap_CHB;
    const int stop = trail_lim[bLevel];
    for (int c = trail.size() - 1; c >= stop; c--) {
        Lit l = tr[c];
        Var x = var(l);
        if (vd[x].level <= bLevel) {
            add_tmp.push(l);
            continue;
        }
        setUndef(lv, x);
        if (saving > 1 || (saving == 1 && c > lastLevelStart)) pol[x] = sign(l);
        if (chbMode) {
            ChbData& d = chbd[x];
            const uint32_t age = now - d.picked;
            d.canceled = now;
            const bool inChbHeap = order_heap_CHB.inHeap(x);
            if (age > 0) {
                const uint32_t participated = d.conflicted + d.almost_conflicted;
                double old_activity = chbAct[x];
                // Most variables took part in no conflict while assigned: their reward is 0.0,
                // step * 0.0 + y is y exactly (y >= 0), and the division is not needed.
                double new_activity =
                    participated == 0
                        ? (1 - step) * old_activity
                        : step * ((double)participated / (double)age) + ((1 - step) * old_activity);
                chbAct[x] = new_activity;
                if (inChbHeap) {
                    if (new_activity > old_activity) order_heap_CHB.decrease(x);
                    else order_heap_CHB.increase(x);
                }
            }
            if (chbDecides) {
                if (!inChbHeap && dec[x]) order_heap_CHB.insert(x);
                continue;
            }
        }
        if (!order_heap.inHeap(x) && dec[x]) order_heap.insert(x);
    }
    qhead = trail_lim[bLevel];
    trail.shrink_(trail.size() - trail_lim[bLevel]);
    trail_lim.shrink_(trail_lim.size() - bLevel);
    for (int nLitId = add_tmp.size() - 1; nLitId >= 0; --nLitId) trail.push_(add_tmp[nLitId]);
    add_tmp.clear();
}
