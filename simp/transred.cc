/*
 * transred.cc -- transitive reduction of the binary implication graph.
 *
 * A binary clause (~p | q) is the pair of implications p -> q and ~q -> ~p.  When q can be
 * reached from p along other binary clauses, the clause adds nothing to unit propagation or to
 * the binary implication graph and can go: the transitive reduction of the graph (Aho, Garey &
 * Ullman, "The transitive reduction of a directed graph", SIAM J. Comput. 1972), applied to
 * the binary clauses of a formula by Van Gelder ("Toward leaner binary-clause reasoning in a
 * satisfiability solver", AMAI 2005) and used as an inprocessing step by Heule, Järvisalo &
 * Biere ("Efficient CNF simplification based on binary implication graphs", SAT 2011).  Long
 * chains of implications come from encodings and from hyper-binary resolvents (probe.cc); the
 * fewer binary clauses, the less the search and the other techniques walk.
 *
 * For each binary clause, once (from its smaller literal index), a breadth-first search from p
 * over the binary clauses other than this one looks for q.  A problem clause may only be
 * justified by problem clauses: learnt clauses can be deleted later, and the formula without
 * the clause must still imply it.  A learnt clause may be justified by any.  A search that
 * reaches ~p instead shows that p fails: ~p is learnt as a unit (it follows from p by unit
 * propagation over binary clauses).
 *
 * The searches visit the graph's edges; a round visits at most its budget of them, starting
 * from the literal where the previous round stopped.  Deletions are proof records; a unit is an
 * added record.  No variable goes away, so frozen variables, the model and restoring in
 * incremental use are not concerned.
 */
#include <cassert>

#include "simp/SimpSolver.h"

using namespace Kelmora;

bool SimpSolver::transitiveReduce(uint64_t budget) {
    assert(decisionLevel() == 0);
    watches_bin.cleanAll();
    const int n = 2 * nVars();
    if (n == 0) return true;
    if (transred_mark.size() < n) transred_mark.growTo(n, 0);
    vec<Lit> queue;
    vec<Lit> unit(1);
    uint64_t steps = 0;
    bool removed_problem_clause = false;
    if (transred_next >= n) transred_next = 0, transred_next_watch = 0;
    // The round goes on from the literal and the watcher where the last one stopped.
    const int first = transred_next;
    int i = first;
    int k0 = transred_next_watch;
    int stop_k = 0;
    do {
        const Lit p = toLit(i);
        const int k_start = k0;
        k0 = 0;
        i = i + 1 == n ? 0 : i + 1;
        if (value(p) != lbool_Undef || isEliminated(var(p))) continue;
        const vec<Watcher>& ws = watches_bin[p];
        bool failed = false;
        // Deletions leave the lists as they are (removal is lazy), so ws stays valid.
        int k;
        for (k = k_start; k < ws.size() && !failed && steps < budget; k++) {
            const CRef cr = ws[k].cref;
            const Lit q = ws[k].blocker;
            // Each clause once: from p -> q, not again from ~q -> ~p.
            if (toInt(~q) < toInt(p) || value(q) != lbool_Undef) continue;
            const Clause& c = ca[cr];
            if (c.mark() == REMOVED) continue;
            const bool learnt = c.learnt();
            if (++transred_stamp == 0) {
                for (int j = 0; j < transred_mark.size(); j++) transred_mark[j] = 0;
                transred_stamp = 1;
            }
            const uint32_t stamp = transred_stamp;
            transred_mark[toInt(p)] = stamp;
            queue.clear();
            queue.push(p);
            bool found = false;
            // A search that the budget cuts short keeps its clause; the next round goes on
            // with the clause after it.
            for (int h = 0; h < queue.size() && !found && !failed && steps < budget; h++) {
                const vec<Watcher>& xs = watches_bin[queue[h]];
                for (int m = 0; m < xs.size(); m++) {
                    steps++;
                    if (xs[m].cref == cr) continue;
                    const Lit y = xs[m].blocker;
                    if (value(y) != lbool_Undef || transred_mark[toInt(y)] == stamp) continue;
                    const Clause& d = ca[xs[m].cref];
                    if (d.mark() == REMOVED || (!learnt && d.learnt())) continue;
                    if (y == q) {
                        found = true;
                        break;
                    }
                    if (y == ~p) {
                        failed = true;
                        break;
                    }
                    transred_mark[toInt(y)] = stamp;
                    queue.push(y);
                }
            }
            if (found) {
                removeClause(cr);
                transred_removed++;
                if (!learnt) removed_problem_clause = true;
            }
        }
        if (failed) {
            // p implies ~p: ~p holds.
            transred_failed++;
            unit[0] = ~p;
            if (drup_file) binDRUP('a', unit, drup_file);
            uncheckedEnqueue(~p);
            if (propagate() != CRef_Undef) return ok = false;
        } else if (k < ws.size()) {
            // Out of budget within p's list: the next round starts at p's next watcher.
            i = toInt(p);
            stop_k = k;
        }
    } while (i != first && steps < budget && !interruptRequested());
    transred_next = i;
    transred_next_watch = stop_k;

    if (removed_problem_clause) {
        int j, m;
        for (j = m = 0; j < clauses.size(); j++)
            if (ca[clauses[j]].mark() != REMOVED) {
                clauses[m++] = clauses[j];
            } else {
                // The other techniques' positions in the list move with it.
                if (j < vivify_irred_next) vivify_irred_next--;
                if (j < elim_sub_next) elim_sub_next--;
            }
        clauses.shrink(j - m);
    }
    return true;
}
