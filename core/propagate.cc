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
 * kept in the watcher.)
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
        picked[x] = (uint32_t)conflicts;
        conflicted[x] = 0;
        almost_conflicted[x] = 0;
        uint32_t age = (uint32_t)conflicts - canceled[x];
        if (age > 0) {
            double decay = chbDecay(age);
            activity_CHB[x] *= decay;
            if (order_heap_CHB.inHeap(x)) order_heap_CHB.increase(x);
        }
    }
    assigns[x] = lbool(!sign(p));
    vardata[x] = mkVarData(from, lev);
    trail.push_(p);
}

CRef Solver::propagate() {
    CRef confl = CRef_Undef;
    int num_props = 0;
    watches.cleanAll();
    watches_bin.cleanAll();

    while (qhead < trail.size()) {
        Lit p = trail[qhead++];
        int currLevel = level(var(p));
        vec<Watcher>& ws = watches[p];
        num_props++;

        // Binary clauses: the blocker is the other literal.
        vec<Watcher>& ws_bin = watches_bin[p];
        for (int k = 0; k < ws_bin.size(); k++) {
            Lit the_other = ws_bin[k].blocker;
            lbool v = value(the_other);
            if (v == lbool_False) return ws_bin[k].cref;
            if (v == lbool_Undef) uncheckedEnqueue(the_other, currLevel, ws_bin[k].cref);
        }

        Watcher *i, *j, *end;
        for (i = j = (Watcher*)ws, end = i + ws.size(); i != end;) {
            Lit blocker = i->blocker;
            if (value(blocker) == lbool_True) {
                *j++ = *i++;
                continue;
            }

            CRef cr = i->cref;
            Clause& c = ca[cr];
            Lit false_lit = ~p;
            if (c[0] == false_lit) c[0] = c[1], c[1] = false_lit;
            assert(c[1] == false_lit);
            i++;

            Lit first = c[0];
            Watcher w = Watcher(cr, first);
            if (first != blocker && value(first) == lbool_True) {
                *j++ = w;
                continue;
            }

            // Look for a new watch.
            for (int k = 2; k < c.size(); k++)
                if (value(c[k]) != lbool_False) {
                    c[1] = c[k];
                    c[k] = false_lit;
                    watches[~c[1]].push(w);
                    goto NextClause;
                }

            // No new watch: the clause is unit or conflicting.
            *j++ = w;
            if (value(first) == lbool_False) {
                confl = cr;
                qhead = trail.size();
                while (i < end) *j++ = *i++;
            } else if (currLevel == decisionLevel()) {
                uncheckedEnqueue(first, currLevel, cr);
            } else {
                // p sits below the current level: imply at the highest level among
                // the false literals and watch the false literal of that level.
                int nMaxLevel = currLevel;
                int nMaxInd = 1;
                for (int nInd = 2; nInd < c.size(); ++nInd) {
                    int nLevel = level(var(c[nInd]));
                    if (nLevel > nMaxLevel) {
                        nMaxLevel = nLevel;
                        nMaxInd = nInd;
                    }
                }
                if (nMaxInd != 1) {
                    std::swap(c[1], c[nMaxInd]);
                    j--;
                    watches[~c[1]].push(w);
                }
                uncheckedEnqueue(first, nMaxLevel, cr);
            }
        NextClause:;
        }
        ws.shrink_(i - j);
    }
    propagations += num_props;
    simpDB_props -= num_props;
    return confl;
}

void Solver::cancelUntil(int bLevel) {
    if (decisionLevel() <= bLevel) return;
    add_tmp.clear();
    // Loop-invariant state in locals: the stores to the byte arrays below
    // would otherwise make the compiler reload every field on each step.
    const bool chb = !VSIDS;
    const uint32_t now = (uint32_t)conflicts;
    const double step = step_size;
    const int saving = phase_saving;
    const int lastLevelStart = trail_lim.last();
    const Lit* const tr = trail;
    const VarData* const vd = vardata;
    lbool* const as = assigns;
    char* const pol = polarity;
    const char* const dec = decision;
    Heap<VarOrderLt>& order_heap = activeHeap();
    const int stop = trail_lim[bLevel];
    for (int c = trail.size() - 1; c >= stop; c--) {
        Lit l = tr[c];
        Var x = var(l);
        if (vd[x].level <= bLevel) {
            add_tmp.push(l);
            continue;
        }
        if (chb) {
            uint32_t age = now - picked[x];
            if (age > 0) {
                double adjusted_reward =
                    ((double)(uint32_t)(conflicted[x] + almost_conflicted[x])) / ((double)age);
                double old_activity = activity_CHB[x];
                activity_CHB[x] = step * adjusted_reward + ((1 - step) * old_activity);
                if (order_heap_CHB.inHeap(x)) {
                    if (activity_CHB[x] > old_activity) order_heap_CHB.decrease(x);
                    else order_heap_CHB.increase(x);
                }
            }
            canceled[x] = now;
        }
        as[x] = lbool_Undef;
        if (saving > 1 || (saving == 1 && c > lastLevelStart)) pol[x] = sign(l);
        if (!order_heap.inHeap(x) && dec[x]) order_heap.insert(x);
    }
    qhead = trail_lim[bLevel];
    trail.shrink_(trail.size() - trail_lim[bLevel]);
    trail_lim.shrink_(trail_lim.size() - bLevel);
    for (int nLitId = add_tmp.size() - 1; nLitId >= 0; --nLitId) trail.push_(add_tmp[nLitId]);
    add_tmp.clear();
}
