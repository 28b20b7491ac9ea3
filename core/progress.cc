/*
 * progress.cc -- the conflict and decision limits and the rows of the search table.
 *
 * The search loop pays one compare per conflict (conflicts against next_conflict_event) and
 * one per decision (decisions against decision_limit).  next_conflict_event is the earlier of
 * the conflict limit and the conflict count of the next progress row; the clock's pulse (utils/Pulse.h) sets it
 * to 0 when a row is due by the clock, so the next conflict prints it.  A reached limit raises
 * the interrupt flag, and the search winds down as it does for a signal: unknown, at level 0.
 *
 * Rows, at verbosity 1 and above: the first one half a second into the search (at the first
 * conflict after it), then one whenever the conflicts have doubled since the last row (and grown
 * by at least 1000, so that a slow start does not print a row per conflict), and one at least
 * every minute.  Printing reads the state and changes nothing the search uses.
 *
 * A terminate callback (library use) brings the event to every conflict while it is set.
 */
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/Solver.h"

using namespace Kelmora;

void Solver::conflictEvent() {
    if (conflicts >= conflict_limit) {
        limit_reached = ConflictLimit;
        asynch_interrupt = true;
    }
    // A library caller's terminate callback is asked at every conflict.
    if (terminate_fn != nullptr && terminate_fn(terminate_data) != 0) asynch_interrupt = true;
    bool due = progress_pulse.exchange(false) || conflicts >= next_row_conflicts;
    if (due) next_row_conflicts = conflicts < 1000 ? conflicts + 1000 : 2 * conflicts;
    next_conflict_event.store(terminate_fn != nullptr ? conflicts + 1
                              : next_row_conflicts < conflict_limit ? next_row_conflicts
                                                                    : conflict_limit);
    // A pulse that came between the exchange and the store would wait for the next doubling:
    // bring the event forward again.
    if (progress_pulse.load()) next_conflict_event.store(0);
    if (due && verbosity >= 1) printProgressRow();
}

void Solver::progressPulse(void* solver) {
    Solver* s = static_cast<Solver*>(solver);
    s->progress_pulse.store(true);
    s->next_conflict_event.store(0);
}

void Solver::decisionLimitReached() {
    limit_reached = decisions >= decision_limit ? DecisionLimit : PropagationLimit;
    asynch_interrupt = true;
}

bool Solver::limitReachedBeforeSearch() {
    if (conflicts >= conflict_limit) limit_reached = ConflictLimit;
    else if (decisions >= decision_limit) limit_reached = DecisionLimit;
    else if (propagations >= propagation_limit) limit_reached = PropagationLimit;
    else return false;
    asynch_interrupt = true;
    return true;
}

// Each level weighs its share of the trail by nVars()^-level: the assignments near the root
// cover the largest part of the space.
double Solver::progressEstimate() const {
    int n = nVars();
    if (n == 0) return 0;
    double progress = 0;
    double f = 1.0 / n;
    for (int i = 0; i <= decisionLevel(); i++) {
        int beg = i == 0 ? 0 : trail_lim[i - 1];
        int end = i == decisionLevel() ? trail.size() : trail_lim[i];
        progress += pow(f, i) * (end - beg);
    }
    return progress / n;
}

void Solver::printProgressRow() {
    int n_learnts = nLearnts();
    printf("c | %9" PRIu64 " | %7d %8d %8" PRIu64 " | %8" PRIu64 " %8d %6.0f | %6.3f %% |\n",
           conflicts, nFreeVars(), nClauses(), clauses_literals, local_reduce.next, n_learnts,
           n_learnts == 0 ? 0.0 : (double)learnts_literals / n_learnts,
           progressEstimate() * 100);
    fflush(stdout);
}
