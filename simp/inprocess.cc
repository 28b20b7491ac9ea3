/*
 * inprocess.cc -- the schedule of simplification rounds during the search.
 *
 * Preprocessing simplifies the formula once, before the search.  The search then learns units
 * and binary clauses that would let the same techniques do much more: new equivalences, failed
 * literals, variables that have become cheap to eliminate.  Inprocessing (Järvisalo, Heule &
 * Biere, IJCAR 2012) interleaves simplification rounds with the search.  Here a round runs where
 * the search loop stands at decision level 0 with everything propagated (the start of an
 * episode, or after a learnt unit) once the search has propagated `inprocess_next` literals; the
 * k-th round waits k times the first interval after the previous one, so rounds thin out as the
 * search goes on.  The trigger counts propagation
 * work, not conflicts or time: work is what a round is meant to be a fraction of, and the count
 * is the same on every run, so a run is repeatable.
 *
 * Each technique has its own option and its own file; a round runs those switched on, in an
 * order that lets each use what the one before found:
 *   probe.cc       failed literal probing on the roots of the binary implication graph, with
 *                  hyper-binary resolvents;
 *   substitute.cc  equivalent literal substitution over the binary implication graph;
 *   transred.cc    transitive reduction of the binary clauses;
 *   elim_round.cc  subsumption and bounded variable elimination over the problem clauses;
 *   vivify_irredundant.cc  vivification of the problem clauses.
 *
 * In incremental use the variables of the current solve's assumptions are frozen for the round:
 * no technique removes them.  Variables removed by a round are remembered like eliminated ones,
 * for the model extension and for restoreEliminated().
 */
#include <cassert>
#include <cinttypes>
#include <cstdio>

#include "simp/SimpSolver.h"
#include "utils/System.h"

using namespace Kelmora;

bool SimpSolver::inprocess() {
    assert(decisionLevel() == 0);
    inprocess_rounds++;
    if (!ok || propagate() != CRef_Undef) return ok = false;

    // The assumptions' variables stay for the round.
    vec<Var> extra_frozen;
    for (int i = 0; i < assumptions.size(); i++) {
        const Var v = var(assumptions[i]);
        if (!frozen[v]) {
            frozen[v] = 1;
            extra_frozen.push(v);
        }
    }

    // The search's work since the last round, of which each technique gets its share (per
    // mille, without overflow).
    const uint64_t work = propagations - inprocess_props_last;
    auto share = [work](int per_mille) {
        const uint64_t e = (uint64_t)per_mille;
        return work / 1000 * e + work % 1000 * e / 1000;
    };
    // The CPU time of each technique, for the statistics; at verbosity 2 a line per technique
    // and round.
    double t = cpuTime();
    auto lap = [&t](double& total) {
        const double now = cpuTime();
        total += now - t;
        t = now;
    };
    const bool verbose = verbosity >= 2 && !quiet;
    bool res = true;
    if (res && use_probe) {
        const uint64_t failed = probe_failed, resolvents = probe_resolvents;
        res = probeRoots(share(probe_effort));
        lap(probe_seconds);
        if (verbose)
            printf("c inprocessing round %" PRIu64 ": probing, %" PRIu64 " failed literals, %" PRIu64
                   " hyper-binary resolvents\n",
                   inprocess_rounds, probe_failed - failed, probe_resolvents - resolvents);
    }
    if (res && use_substitute) {
        const int substituted = substituted_vars;
        res = substituteEquivalences();
        lap(substitute_seconds);
        if (verbose)
            printf("c inprocessing round %" PRIu64 ": substitution, %d variables\n",
                   inprocess_rounds, substituted_vars - substituted);
    }
    if (res && use_transred) {
        const uint64_t removed = transred_removed, failed = transred_failed;
        res = transitiveReduce(share(transred_effort));
        lap(transred_seconds);
        if (verbose)
            printf("c inprocessing round %" PRIu64 ": transitive reduction, %" PRIu64
                   " binary clauses, %" PRIu64 " failed literals\n",
                   inprocess_rounds, transred_removed - removed, transred_failed - failed);
    }
    if (res && use_elim_rounds) {
        const uint64_t eliminated = elim_eliminated;
        res = eliminateRound(share(elim_effort));
        lap(elim_seconds);
        if (verbose)
            printf("c inprocessing round %" PRIu64 ": elimination, %" PRIu64 " variables\n",
                   inprocess_rounds, elim_eliminated - eliminated);
    }
    if (res && use_vivify_irred) {
        const uint64_t literals = vivify_irred_literals;
        res = vivifyIrredundant(share(vivify_irred_effort));
        lap(vivify_irred_seconds);
        if (verbose)
            printf("c inprocessing round %" PRIu64 ": vivification, %" PRIu64 " literals removed\n",
                   inprocess_rounds, vivify_irred_literals - literals);
    }

    for (int i = 0; i < extra_frozen.size(); i++) frozen[extra_frozen[i]] = 0;

    inprocess_next = propagations + inprocess_interval * (inprocess_rounds + 1);
    inprocess_props_last = propagations;
    // The decision heaps pass over the variables a round removed when they pop them, as they do
    // over assigned ones: no rebuild, which would reorder the ties of the heaps.
    return res;
}
