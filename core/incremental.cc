/*
 * incremental.cc -- what one solve leaves for the next.
 *
 * In incremental use (the library) one object answers many solves, with clauses added and
 * assumptions changed between them.  What a solve learnt about the formula stays: the learnt
 * clauses and their tiers, the branching scores, the saved phases, the duplicate table, the
 * counters and the reduction schedules.  What describes the state of one search is rebuilt
 * when the next solve starts, so that nothing of the last search's position can be mistaken
 * for a fact about the new one:
 *
 *   - The decision heaps.  Only the heap that drives decisions gets the variables back when
 *     the search backtracks; a solve that ends while another heap is active, or that switches
 *     mode after its last episode, or that brings back eliminated variables, leaves the heaps
 *     holding different sets.  The next solve starts in VSIDS mode and would find its heap
 *     short of variables (or empty).  All three are rebuilt from the unassigned decision
 *     variables.
 *   - The restart window of recent LBDs, which belongs to the episode that found the answer.
 *   - The target phases, forgotten on entering a VSIDS episode, which a solve starts with.
 *   - The longest trail: under other assumptions and clauses, a trail length of the last solve
 *     says nothing about this one, and a stale maximum would keep the top-trail local search
 *     from ever running again.  The assignment kept with it stays as a source of phases.
 *   - The fewest falsified clauses of a local search run: the best assignment is again the
 *     best one of this solve's runs (the old one stays a source of phases until replaced).
 *
 * The result of a solve (model, failed assumptions, the local search's verdict) is cleared at
 * the start of every solve (solve.cc), the first one included.
 *
 * Between solves a caller may also ask what its assumptions imply (propagateAssumptions): they
 * are propagated as a solve would decide them, one level each, and taken back; nothing is
 * learnt, and the saved phases change only as the given phase saving says.
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::beginLaterSolve() {
    assert(decisionLevel() == 0);
    rebuildOrderHeap();
    lbd_queue.clear();
    if (target_phases) resetTargetPhase();
    max_trail = 0;
    top_trail_improved = false;
    ls_best_unsat_num = INT32_MAX;
}

bool Solver::everyDecisionVariableAssigned() const {
    const int n = nVars();
    for (Var v = 0; v < n; v++)
        if (decision[v] && value(v) == lbool_Undef) return false;
    return true;
}

lbool Solver::internalError(const char* what) {
    if (internal_error.empty()) internal_error = what;
    asynch_interrupt = true;  // every loop of the solve winds down
    cancelUntil(0);
    return lbool_Undef;
}

lbool Solver::propagateAssumptions(const vec<Lit>& assumps, vec<Lit>& assigned, int saving) {
    assert(decisionLevel() == 0);
    assigned.clear();
    if (!ok) return lbool_False;
    if (propagate() != CRef_Undef) {
        ok = false;
        return lbool_False;
    }
    lbool status = lbool_True;
    for (int i = 0; i < assumps.size() && status == lbool_True; i++) {
        const Lit p = assumps[i];
        if (value(p) == lbool_True) continue;
        if (value(p) == lbool_False) {
            status = lbool_False;
            break;
        }
        newDecisionLevel();
        uncheckedEnqueue(p, decisionLevel());
        if (propagate() != CRef_Undef) status = lbool_False;
    }
    if (decisionLevel() > 0)
        for (int i = trail_lim[0]; i < trail.size(); i++) assigned.push(trail[i]);
    const int kept = phase_saving;
    phase_saving = saving;
    cancelUntil(0);
    phase_saving = kept;
    return status;
}
