/*
 * probe.cc -- failed literal probing on the roots of the binary implication graph, with
 * hyper-binary resolution.
 *
 * Probing a literal p assigns it on top of the level-0 assignment and propagates.  A conflict
 * shows that p is a failed literal: ~p holds, and is learnt as a unit.  Otherwise every literal
 * implied on the way follows from p; one implied by a clause of three or more literals gets the
 * hyper-binary resolvent (~p | l) (Bacchus, AAAI 2002), a binary clause that later probes and
 * the search reach at once, and that closes equivalences for the substitution that follows in
 * the same round (substitute.cc).
 *
 * Which literals: only the roots of the binary implication graph, the literals with outgoing
 * binary implications and none coming in (Heule, Järvisalo & Biere, "Efficient CNF
 * simplification based on binary implication graphs", SAT 2011).  A literal q reached from a
 * root r by binary clauses alone implies a subset of what r implies, so if q fails, r fails too,
 * and probing r finds the unit ~r, from which ~q follows; probing the roots alone covers the
 * others, at a fraction of the work.
 *
 * The probes use the vivification propagator (no levels, no heuristics) on the search's watch
 * lists.  A round probes the roots in variable order from where the previous round stopped,
 * until its budget of propagated literals is spent.  The units go into the proof (each follows
 * by unit propagation from its probe), and so do the resolvents; the resolvents are learnt
 * binary clauses of tier 2, which the database drops again if the search never uses them.
 */
#include <cassert>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

// An unassigned literal of a binary clause watched in ws.
bool hasFreeEdge(const Solver& S, const vec<Solver::Watcher>& ws) {
    for (int i = 0; i < ws.size(); i++)
        if (S.value(ws[i].blocker) == lbool_Undef) return true;
    return false;
}

}  // namespace

bool SimpSolver::probeRoots(uint64_t budget) {
    assert(decisionLevel() == 0);
    watches_bin.cleanAll();
    const uint64_t props_start = s_propagations;
    const int n = 2 * nVars();
    if (n == 0) return true;
    vec<Lit> hbr;
    vec<Lit> unit(1);
    vec<Lit> bin(2);
    if (probe_next >= n) probe_next = 0;
    const int first = probe_next;
    int i = first;
    do {
        const Lit p = toLit(i);
        i = i + 1 == n ? 0 : i + 1;
        if (value(p) != lbool_Undef || isEliminated(var(p))) continue;
        // A root: p implies something by a binary clause, and no binary clause implies p.
        if (!hasFreeEdge(*this, watches_bin[p]) || hasFreeEdge(*this, watches_bin[~p])) continue;
        probe_count++;

        trailRecord = trail.size();
        simpleUncheckEnqueue(p);
        const CRef confl = simplePropagate();
        hbr.clear();
        if (confl == CRef_Undef)
            for (int k = trailRecord + 1; k < trail.size(); k++) {
                const CRef r = reason(var(trail[k]));
                if (r != CRef_Undef && ca[r].size() > 2) hbr.push(trail[k]);
            }
        cancelUntilTrailRecord();

        if (confl != CRef_Undef) {
            // p fails: ~p holds.
            probe_failed++;
            unit[0] = ~p;
            if (drup_file) binDRUP('a', unit, drup_file);
            uncheckedEnqueue(~p);
            if (propagate() != CRef_Undef) return ok = false;
            continue;
        }
        for (int k = 0; k < hbr.size(); k++) {
            bin[0] = ~p, bin[1] = hbr[k];
            if (drup_file) binDRUP('a', bin, drup_file);
            const CRef cr = ca.alloc(bin, true);
            Clause& c = ca[cr];
            c.set_lbd(2);
            c.mark(TIER2);
            c.touched() = (uint32_t)conflicts;
            learnts_tier2.push(cr);
            attachClause(cr);
            probe_resolvents++;
        }
    } while (i != first && s_propagations - props_start < budget && !interruptRequested());
    probe_next = i;
    return true;
}
