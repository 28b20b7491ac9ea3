/*
 * mode_switch.cc -- when the search changes between its two branching modes.
 *
 * The search alternates a CHB mode, whose episodes have Luby budgets of conflicts, and a VSIDS
 * mode, whose episodes end by the LBD rule and last a few dozen conflicts each.  Switching
 * after a fixed number of episodes in each mode gives them very unequal shares of the work:
 * 501 CHB episodes of Luby budgets come to a few hundred thousand conflicts, 501 VSIDS episodes
 * to a few ten thousand.  With -mode-switch-effort=P each mode instead runs until it has
 * propagated its share: the first CHB phase and the first VSIDS phase P literals each, the
 * second pair 2P each, the k-th pair kP each, so that both modes get the same work and the
 * phases grow with the run, as the focused and stable modes of the SAT solvers that alternate
 * them by search effort do (Biere & Fleury, "Chasing target phases", POS 2020, and Biere's
 * solvers since 2018).  Propagation work is counted, not time, so runs repeat exactly.
 *
 * Only the moment of the switch changes; each mode searches as before.
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::startModeSchedule() {
    last_switch_starts = (int)starts;
    mode_switch_props = propagations;
    mode_switches = 0;
}

bool Solver::timeToSwitchMode() const {
    if (mode_switch_effort <= 0) return starts - last_switch_starts > (uint64_t)switch_heristic_mod;
    const uint64_t phase = (uint64_t)mode_switch_effort * (mode_switches / 2 + 1);
    return propagations - mode_switch_props >= phase;
}

void Solver::modeSwitched() {
    last_switch_starts = (int)starts;
    mode_switch_props = propagations;
    mode_switches++;
}
