/*
 * target_phase.cc -- target phases in the VSIDS episodes.
 *
 * Saved phases (Pipatsrisawat & Darwiche SAT'07) repeat the last value of each variable.
 * Target phases (Biere & Fleury, POS 2020) repeat instead the values of the largest
 * conflict-free assignment met so far: at every conflict, the part of the trail below the
 * conflict level was propagated without conflict; when it is longer than the target, its
 * values become the target.  A decision then takes the target value of its variable when
 * there is one, and the saved phase otherwise.  Steering every descent towards the same
 * nearly consistent assignment helps on satisfiable formulas, at the price of diversity,
 * which is why it is used in the VSIDS (stable) episodes only, and why the target is
 * forgotten each time the search enters such an episode: the phases the local search and
 * the CHB episode left then take over again until a new target grows.
 *
 * Only the value a decision tries first changes: learnt clauses, proof and model do not.
 * Option -target-phase; on by default, with the other techniques beside the original search
 * (-classic turns them off).
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::updateTargetPhase(int conflict_level) {
    if (conflict_level <= 0) return;
    const int prefix = trail_lim[conflict_level - 1];
    if (prefix <= target_size) return;
    target_size = prefix;
    char* const target = target_phase;
    const Lit* const tr = trail;
    for (int i = 0; i < prefix; i++) target[var(tr[i])] = sign(tr[i]) ? 2 : 1;
}

void Solver::resetTargetPhase() {
    target_size = 0;
    for (int v = 0; v < target_phase.size(); v++) target_phase[v] = 0;
}
