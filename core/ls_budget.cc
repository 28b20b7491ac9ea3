/*
 * ls_budget.cc -- a first local search budget that scales with the formula.
 *
 * Before any conflict the search gives the local search one run on the whole formula.  With
 * the fixed budget of an ordinary run that first run costs the same on a formula of a few
 * hundred literals as on one of a million, and on a small unsatisfiable formula it is most
 * of the running time: the local search cannot succeed there, and the CDCL search would
 * finish in a fraction of the time.  With -ls-first-scale=K the first run gets K units of
 * work per literal of the formula (the engine counts its work in occurrence scans, so a
 * run of K per literal visits each occurrence about K times), never more than the fixed
 * budget.  The later runs, from rephasing and from long trails, keep the fixed budget: by
 * then the search has shown that the formula is not easy for it, and the local search is
 * its model finder and phase oracle.
 *
 * -ls-first-stall=S (off by default) cuts the first run short when it stagnates: it stops once
 * it has gone S steps per variable, and at least four times as many steps as it needed to reach
 * its best, without lowering its best count of falsified clauses.  Stagnation cutoffs of this kind are
 * the usual companion of restarts in stochastic local search (Selman, Levesque & Mitchell,
 * AAAI 1992, MAX-FLIPS; Hoos & Stützle, "Stochastic Local Search", 2004, ch. 2).  Measured
 * reason: on the small formulas of the parity and pigeonhole families the first run reaches its
 * best within a few thousand steps and then spends its whole budget (2.1 million steps, a third
 * of the instructions, on par16-2-c) without a further improvement.
 *
 * Only the size of one run changes; the run still polls the interrupt flag, and a model it
 * finds is checked against every clause by the engine before it is taken.
 */
#include <algorithm>

#include "core/Solver.h"

using namespace Kelmora;

int64_t Solver::firstLocalSearchBudget() const {
    if (ls_first_scale <= 0) return ls_mems_num;
    const int64_t scaled = (int64_t)ls_first_scale * (int64_t)clauses_literals;
    // A tiny formula still gets a run worth starting.
    return std::min(ls_mems_num, std::max(scaled, (int64_t)100000));
}

int64_t Solver::firstLocalSearchStall() const {
    if (ls_first_stall <= 0) return 0;
    return (int64_t)ls_first_stall * (int64_t)std::max(nVars(), 1);
}
