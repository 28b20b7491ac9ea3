/*
 * elim_round.cc -- rounds of subsumption and bounded variable elimination during the search.
 *
 * Preprocessing eliminates every variable it can (eliminate.cc) and then gives up its occurrence
 * lists for good.  The search goes on finding units and, through the other inprocessing
 * techniques, equivalences and shorter clauses, after which more variables can be eliminated
 * within the bound, and a relaxed bound admits more still.  An elimination round therefore
 * enters the simplification mode again for a while (Järvisalo, Heule & Biere, IJCAR 2012: bounded
 * variable elimination remains sound between searches when the learnt clauses over the variables
 * it removes are dropped):
 *
 *   1. The learnt clauses leave the watch lists, so that propagation during the round (units of
 *      strengthened clauses and resolvents) sees the problem clauses only, as in preprocessing.
 *   2. The problem clauses get their abstraction words back (a compaction with the words on),
 *      and the occurrence lists, counts and the elimination heap are built again.
 *   3. The level-0 facts are used as subsumers (the search removes the clauses they satisfy, but
 *      not the literals they falsify), then backward subsumption and strengthening run over the
 *      problem clauses, queued in list order from where the previous round stopped, on half the
 *      budget; then elimination of the heap's candidates, cheapest first, with the clause bound
 *      of round k being 0, 1, 2, 4, 8 and then 16 (a larger bound is tried once the cheaper
 *      eliminations are done, as in the iterative scheme of preprocessing).
 *   4. The switch-off step of preprocessing ends the mode again; the learnt clauses that contain
 *      an eliminated variable are deleted, those satisfied at level 0 too, and the others come
 *      back into the watch lists without their literals false at level 0.
 *
 * Step 3's work (occurrence entries scanned by subsumption, literals read by the bound tests) is
 * bounded by the round's budget; when it is spent, subsumption and elimination stop as after an
 * interrupt, with a sound formula.  Eliminated variables are saved for the model extension and,
 * in incremental use, for restoreEliminated(), exactly as in preprocessing.
 */
#include <cassert>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

// Watches the clause at cr as attachClause does, without counting its literals: the counts of
// the clauses that leave and come back for the round do not change.
void watchClause(Solver& S, CRef cr) {
    const Clause& c = S.ca[cr];
    if (c.size() == 2) {
        S.watches_bin[~c[0]].push(Solver::Watcher(cr, c[1]));
        S.watches_bin[~c[1]].push(Solver::Watcher(cr, c[0]));
    } else {
        S.watches[~c[0]].push(Solver::Watcher(cr, c[1]));
        S.watches[~c[1]].push(Solver::Watcher(cr, c[0]));
    }
}

}  // namespace

bool SimpSolver::eliminateRound(uint64_t budget) {
    assert(decisionLevel() == 0);
    assert(!use_simplification);
    elim_rounds++;

    // Level-0 facts need no reasons: nothing analyses them, and the clauses may move or go.
    for (int i = 0; i < trail.size(); i++) vardata[var(trail[i])].reason = CRef_Undef;

    // 1. Only the problem clauses stay watched.
    watches.cleanAll();
    watches_bin.cleanAll();
    for (int v = 0; v < nVars(); v++)
        for (int s = 0; s < 2; s++) {
            watches[mkLit(v, s)].clear();
            watches_bin[mkLit(v, s)].clear();
        }
    for (int i = 0; i < clauses.size(); i++)
        if (ca[clauses[i]].mark() == Clause::LIVE) watchClause(*this, clauses[i]);

    // 2. The simplification mode, as at construction: abstraction words on the problem clauses
    // (the compaction adds them), the scratch unit, the occurrence data.
    ca.extra_clause_field = true;
    garbageCollect();
    vec<Lit> dummy(1, lit_Undef);
    bwdsub_tmpunit = ca.alloc(dummy, false);
    use_simplification = true;
    remove_satisfied = false;
    setOccRefBits(refBitsFor(ca.capacity()));
    n_occ.clear();
    n_occ.growTo(2 * nVars(), 0);
    touched.clear();
    touched.growTo(nVars(), 0);
    n_touched = 0;
    occurs.clear(false);
    for (int v = 0; v < nVars(); v++) occurs.init(v);
    for (int i = 0; i < clauses.size(); i++) {
        const CRef cr = clauses[i];
        const Clause& c = ca[cr];
        if (c.mark() != Clause::LIVE) continue;
        fitOccurrence(cr);
        uint32_t all, twice;
        occKeys(c, all, twice);
        for (int k = 0; k < c.size(); k++) {
            occurs[var(c[k])].push(cr | occKeyIn(all, twice, var(c[k])));
            n_occ[toInt(c[k])]++;
        }
    }
    elim_heap.clear();
    for (Var v = 0; v < nVars(); v++)
        if (!frozen[v] && !isEliminated(v) && value(v) == lbool_Undef) elim_heap.insert(v);
    // The level-0 facts go first: the search removed the clauses they satisfy, not the literals
    // they falsify, and a resolvent must not inherit those.
    bwdsub_assigns = 0;

    // 3. The level-0 facts as subsumers, then subsumption from where the last round stopped, on
    // half the budget; then elimination, on what is left of it.
    const int saved_grow = grow;
    grow = elim_rounds == 1 ? 0 : (elim_rounds > 5 ? 16 : 1 << (elim_rounds - 2));
    const uint64_t start = simp_steps;
    simp_step_limit = start + budget / 2;
    const int eliminated_before = eliminated_vars;
    bool res = backwardSubsumptionCheck(false);
    // Stopped before every fact was used, clauses may still hold literals false at level 0,
    // which resolvents must not inherit: no elimination in this round.
    const bool facts_used = simp_steps < simp_step_limit;
    if (res && facts_used) {
        const int n = clauses.size();
        if (elim_sub_next >= n) elim_sub_next = 0;
        for (int k = 0; k < n; k++) {
            const CRef cr = clauses[(elim_sub_next + k) % n];
            if (ca[cr].mark() == Clause::LIVE) subsumption_queue.insert(cr);
        }
        const int queued = subsumption_queue.size();
        subsumption_left = 0;
        res = backwardSubsumptionCheck(false);
        // The clauses not taken are where the next round starts (a stop empties the queue and
        // says how much was left; strengthened clauses queued again make that an estimate).
        elim_sub_next += queued > subsumption_left ? queued - subsumption_left : 0;
    }
    subsumption_queue.clear();
    simp_step_limit = start + budget;
    while (res && facts_used && !simpStopped() && (elim_heap.size() > 0 || n_touched > 0)) {
        gatherTouchedClauses();
        if (subsumption_queue.size() > 0 && !backwardSubsumptionCheck(false)) {
            res = false;
            break;
        }
        while (res && !elim_heap.empty() && !simpStopped()) {
            const Var v = elim_heap.removeMin();
            if (isEliminated(v) || value(v) != lbool_Undef || frozen[v]) continue;
            if (use_elim && !eliminateVar(v)) res = false;
            checkGarbage(simp_garbage_frac);
        }
    }
    subsumption_queue.clear();
    simp_step_limit = UINT64_MAX;
    grow = saved_grow;
    if (!res) ok = false;
    elim_eliminated += eliminated_vars - eliminated_before;

    // 4. Out of the mode again; the clause list without the removed clauses.
    if (ok) removeSatisfied();
    {
        int i, j;
        for (i = j = 0; i < clauses.size(); i++)
            if (ca[clauses[i]].mark() == Clause::LIVE) clauses[j++] = clauses[i];
        clauses.shrink(i - j);
    }
    turnOffSimplification();
    if (!ok) return false;

    // The learnt clauses come back, those over eliminated variables and those satisfied at
    // level 0 deleted, the others without their literals false at level 0.
    vec<CRef>* lists[] = {&learnts_core, &learnts_tier2, &learnts_local};
    const unsigned marks[] = {CORE, TIER2, LOCAL};
    vec<Lit> old;
    vec<Lit> units;
    for (int t = 0; t < 3 && ok; t++) {
        vec<CRef>& cs = *lists[t];
        int i, j;
        for (i = j = 0; i < cs.size(); i++) {
            const CRef cr = cs[i];
            Clause& c = ca[cr];
            if (c.mark() != marks[t]) {
                if (c.mark() != REMOVED) cs[j++] = cr;  // stale entry, live elsewhere
                continue;
            }
            bool drop = false, shorten = false;
            for (int k = 0; k < c.size() && !drop; k++) {
                drop = isEliminated(var(c[k])) || value(c[k]) == lbool_True;
                shorten |= value(c[k]) == lbool_False;
            }
            if (drop) {
                removeClause(cr);
                continue;
            }
            if (shorten) {
                old.clear();
                for (int k = 0; k < c.size(); k++) old.push(c[k]);
                int m = 0;
                for (int k = 0; k < c.size(); k++)
                    if (value(c[k]) != lbool_False) c[m++] = c[k];
                learnts_literals -= c.size() - m;
                c.shrink(c.size() - m);
                if (drup_file) {
                    binDRUP('a', c, drup_file);
                    binDRUP('d', old, drup_file);
                }
                if (c.size() <= 1) {
                    if (c.size() == 0) {
                        ok = false;
                        break;
                    }
                    units.push(c[0]);
                    learnts_literals -= 1;
                    c.mark(REMOVED);
                    ca.free(cr);
                    continue;
                }
            }
            watchClause(*this, cr);
            cs[j++] = cr;
        }
        cs.shrink(i - j);
    }
    for (int k = 0; k < units.size() && ok; k++) {
        if (value(units[k]) == lbool_False) ok = false;
        else if (value(units[k]) == lbool_Undef) uncheckedEnqueue(units[k]);
    }
    if (ok && propagate() != CRef_Undef) ok = false;
    checkGarbage();
    return ok;
}
