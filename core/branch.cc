/*
 * branch.cc -- the three branching scores and the decision.
 *
 * Three scores are kept side by side, each with its own heap:
 *
 *  - VSIDS (Moskewicz et al. DAC'01), in its exponential form (Eén &
 *    Sörensson SAT'03): bumps grow geometrically by 1/var_decay per
 *    conflict instead of decaying every score; everything is rescaled at
 *    1e100.
 *  - CHB (Liang, Ganesh, Poupart & Czarnecki AAAI'16): an exponential
 *    recency-weighted average of a reward that measures how often a
 *    variable took part in conflicts while it was assigned.  Decay of the
 *    unassigned variables is lazy: only the heap top is brought up to date
 *    before each decision.
 *  - distance (the conflict-distance heuristic of Xiao, Luo, Li, Manyà &
 *    Lü, SAT Competition 2017 proceedings): the variables of the implication
 *    graph near a conflict are rewarded by their distance from it, larger
 *    distances weighted more, during the first 50,000 conflicts.
 *
 * Only the active heap is maintained while backtracking; the inactive ones
 * may hold assigned variables (skipped when popped) and are rebuilt from all
 * unassigned decision variables at every level-0 simplification.
 */
#include <cmath>

#include "core/Solver.h"

using namespace Kelmora;

ChbDecayTable::ChbDecayTable() {
    // The base is read through a volatile so that no entry is folded at
    // compile time (with a rounding that may differ from the library's).
    volatile double base = 0.95;
    for (uint32_t age = 0; age < size; age++) factor[age] = pow(base, age);
}
const ChbDecayTable Kelmora::chb_decay_table;

void Solver::insertVarOrder(Var x) {
    KeyedHeap& order_heap = activeHeap();
    if (!order_heap.inHeap(x) && decision[x]) order_heap.insert(x);
}

void Solver::varDecayActivity() { var_inc *= (1 / var_decay); }

Lit Solver::pickBranchLit() {
    Var next = Var_Undef;
    KeyedHeap& order_heap = activeHeap();

    while (next == Var_Undef || value(next) != lbool_Undef || !decision[next]) {
        if (order_heap.empty()) return lit_Undef;
        if (!VSIDS && !order_heap_CHB.empty()) {
            // Lazy CHB decay: bring the top of the CHB heap up to date.
            Var v = order_heap_CHB[0];
            uint32_t age = (uint32_t)conflicts - chb[v].canceled;
            while (age > 0) {
                double decay = chbDecay(age);
                activity_CHB[v] *= decay;
                if (order_heap_CHB.inHeap(v)) order_heap_CHB.increase(v);
                chb[v].canceled = (uint32_t)conflicts;
                v = order_heap_CHB[0];
                age = (uint32_t)conflicts - chb[v].canceled;
            }
        }
        next = order_heap.removeMin();
    }
    return mkLit(next, decisionSign(next));
}

void Solver::bumpDistanceScores(CRef confl) {
    int max_level = 1;
    Clause& c = ca[confl];
    int minLevel = decisionLevel();
    int pending = 0;  // marked variables not walked over yet
    int* const dist = var_iLevel_tmp;
    int* const onLevel = pathCs;
    const VarData* const vd = vardata;
    for (int i = 0; i < c.size(); i++) {
        Var v = var(c[i]);
        const int lv = vd[v].level;
        if (lv > 0) {
            seen[v] = 1;
            dist[v] = 1;
            pending++;
            onLevel[lv]++;
            if (minLevel > lv) minLevel = lv;
        }
    }
    assert(minLevel >= 1);

    // Every marked variable is walked over once and listed: room for all of them.
    involved_lits.clear();
    involved_lits.capacity(nVars());
    // None of these arrays moves during the walk; locals spare the reloads that the stores to
    // the distances would force.
    char* const mark = seen;
    const Lit* const tr = trail;
    const lbool* const lv = vals;
    uint32_t* const arena = ca.memory;
    int limit = trail_lim[minLevel - 1];
    for (int i = trail.size() - 1; i >= limit; i--) {
        Lit p = tr[i];
        Var v = var(p);
        if (!mark[v]) continue;
        mark[v] = 0;
        int currentDecLevel = vd[v].level;
        if (--onLevel[currentDecLevel] != 0) {
            CRef r = vd[v].reason;
            if (r != CRef_Undef) {
                Clause& rc = *(Clause*)(arena + r);
                const int reasonVarLevel = dist[v] + 1;
                if (reasonVarLevel > max_level) max_level = reasonVarLevel;
                const int size = rc.size();
                if (size == 2 && lv[toInt(rc[0])] == lbool_False) std::swap(rc[0], rc[1]);
                for (int j = 1; j < size; j++) {
                    Var u = var(rc[j]);
                    int lu = vd[u].level;
                    if (lu == 0) continue;
                    if (lu < minLevel) {
                        minLevel = lu;
                        limit = trail_lim[minLevel - 1];
                    }
                    if (mark[u]) {
                        if (dist[u] < reasonVarLevel) dist[u] = reasonVarLevel;
                    } else {
                        dist[u] = reasonVarLevel;
                        mark[u] = 1;
                        pending++;
                        onLevel[lu]++;
                        // Walked over later in this loop: start loading its reason.
                        if (vd[u].reason != CRef_Undef) __builtin_prefetch(arena + vd[u].reason);
                    }
                }
            }
        }
        involved_lits.push_(p);
        // The rest of the trail holds no marked variable: nothing more to walk.
        if (--pending == 0) break;
    }
    assert(pending == 0);

    // The bump grows by 1/my_var_decay per step of distance, so a long chain of reasons
    // (a few hundred steps) would carry it past the range of a double: an infinite score
    // survives every rescaling, and each later bump would rescale all scores again.  Before
    // an increment could overflow with its distance factor, everything is scaled down
    // (scores, the increments so far); the smallest may underflow to zero, which only drops
    // bumps that are negligible beside the largest.
    double inc = var_iLevel_inc;
    level_incs.clear();
    const double inc_limit = 1e300 / max_level;
    for (int i = 0; i < max_level; i++) {
        if (inc > inc_limit) {
            rescaleDistanceScores();
            for (int k = 0; k < level_incs.size(); k++) level_incs[k] *= 1e-100;
            inc *= 1e-100;
        }
        level_incs.push(inc);
        inc = inc / my_var_decay;
    }

    const Lit* const involved = involved_lits;
    const int nInvolved = involved_lits.size();
    for (int i = 0; i < nInvolved; i++) {
        Var v = var(involved[i]);
        int d = dist[v];
        activity_distance[v] += (double)d * level_incs[d - 1];
        if (activity_distance[v] > 1e100) {
            rescaleDistanceScores();
            for (int k = 0; k < max_level; k++) level_incs[k] *= 1e-100;
        }
        if (order_heap_distance.inHeap(v)) order_heap_distance.decrease(v);
    }
    var_iLevel_inc = level_incs[max_level - 1];
}

void Solver::rescaleDistanceScores() {
    for (int v = 0; v < nVars(); v++) activity_distance[v] *= 1e-100;
    order_heap_distance.refreshKeys();
    var_iLevel_inc *= 1e-100;
}

void Solver::rebuildOrderHeap() {
    vec<Var> vs;
    for (Var v = 0; v < nVars(); v++)
        if (decision[v] && value(v) == lbool_Undef) vs.push(v);
    order_heap_CHB.build(vs);
    order_heap_VSIDS.build(vs);
    order_heap_distance.build(vs);
}

// Per conflict: in VSIDS mode var_decay creeps up by 0.01 every 5000 conflicts
// to 0.95; in CHB mode the learning rate step_size goes down to its floor.
void Solver::decayBranchingRates() {
    if (VSIDS) {
        if (--timer == 0 && var_decay < 0.95) timer = 5000, var_decay += 0.01;
    } else if (step_size > min_step_size) {
        step_size -= step_size_dec;
    }
}
