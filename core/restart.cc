/*
 * restart.cc -- when an episode of the search ends.
 *
 * Two policies, one per branching mode.  In CHB mode the episode has a
 * conflict budget, which the top-level solve computes from the Luby sequence
 * (Luby, Sinclair & Zuckerman IPL'93).  In VSIDS mode the moving-average LBD
 * rule of Audemard & Simon (CP'12) applies: restart when the recent LBDs,
 * averaged over a window of 50 and scaled by 0.8, exceed the average of all
 * LBDs learnt in VSIDS mode (each capped at 50).  The rule is evaluated once
 * per conflict, at the first conflict-free propagation after it.
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::recordLearntLBD(int lbd) {
    if (!VSIDS) return;
    conflicts_VSIDS++;
    lbd_queue.push(lbd);
    global_lbd_sum += (lbd > 50 ? 50 : lbd);
}

bool Solver::timeToRestart(int nof_conflicts, bool& tested) {
    if (!VSIDS) return nof_conflicts <= 0;
    if (tested) return false;
    tested = true;
    return lbd_queue.full() && (lbd_queue.avg() * 0.8 > global_lbd_sum / (float)conflicts_VSIDS);
}

void Solver::restart() {
    lbd_queue.clear();
    cancelUntil(0);
    if (invariant_checks) checkInvariants("restart");
}
