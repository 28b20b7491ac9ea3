/*
 * vivify_irredundant.cc -- vivification of the problem clauses during the search.
 *
 * The search vivifies its kept learnt clauses once each (core/vivify.cc).  The problem clauses
 * gain from the same test as the search goes on (Piette, Hamadi & Saïs, ECAI 2008; on the
 * irredundant clauses as well as the learnt ones: Li, Xiao, Luo, Manyà, Lü & Li, AIJ 2020): the
 * learnt clauses, and the units and equivalences found since preprocessing, let the negations of
 * a few of a clause's literals propagate to a conflict, or make another of its literals true,
 * where the problem clauses alone did not.  The clause is then cut down to the literals the
 * conflict depends on.
 *
 * A round walks the problem clauses of three or more literals in list order from where the
 * previous round stopped, until its budget of propagated literals is spent, so that every
 * clause gets its turn over the rounds.  Each clause is vivified exactly as a learnt one
 * (Solver::vivifyClause, with the same light-weight propagator over all clauses but the one at
 * hand); a shortened clause replaces the old one in the proof (the shorter clause is added,
 * then the longer one deleted), a unit is asserted at level 0.
 */
#include <cassert>

#include "simp/SimpSolver.h"

using namespace Kelmora;

bool SimpSolver::vivifyIrredundant(uint64_t budget) {
    assert(decisionLevel() == 0);
    assert(!use_simplification);
    const uint64_t props_start = s_propagations;
    // vivifyClause keeps the statistics of learnt vivification: these are counted apart.
    const uint64_t before_len = vivify_length_before, after_len = vivify_length_after;
    const uint64_t vivified_before = vivified_literals;
    vec<Lit> old;
    bool res = true;
    bool removed_any = false;
    const int n = clauses.size();
    if (vivify_irred_next >= n) vivify_irred_next = 0;
    int k = vivify_irred_next;
    for (int visited = 0; visited < n; visited++, k = k + 1 == n ? 0 : k + 1) {
        if (s_propagations - props_start >= budget || interruptRequested()) break;
        const CRef cr = clauses[k];
        Clause& c = ca[cr];
        if (c.mark() != Clause::LIVE || c.size() < 3) continue;
        if (satisfied(c)) {
            removeClause(cr);
            removed_any = true;
            continue;
        }
        vivify_irred_tried++;
        old.clear();
        for (int i = 0; i < c.size(); i++) old.push(c[i]);
        detachClause(cr, true);
        int j = 0;
        for (int i = 0; i < c.size(); i++)
            if (value(c[i]) != lbool_False) c[j++] = c[i];
        c.shrink(c.size() - j);
        if (c.size() > 1) vivifyClause(c);
        if (c.size() == old.size()) {
            attachClause(cr);
            continue;
        }
        vivify_irred_literals += old.size() - c.size();
        if (drup_file) {
            binDRUP('a', c, drup_file);
            binDRUP('d', old, drup_file);
        }
        if (c.size() == 0) {
            res = ok = false;
            break;
        }
        if (c.size() == 1) {
            const Lit u = c[0];
            c.mark(REMOVED);
            ca.free(cr);
            removed_any = true;
            uncheckedEnqueue(u);
            if (propagate() != CRef_Undef) {
                res = ok = false;
                break;
            }
            continue;
        }
        attachClause(cr);
    }
    vivify_irred_next = k;
    vivify_length_before = before_len, vivify_length_after = after_len;
    vivified_literals = vivified_before;

    if (removed_any) {
        int i, m;
        for (i = m = 0; i < clauses.size(); i++)
            if (ca[clauses[i]].mark() != REMOVED) clauses[m++] = clauses[i];
            else if (i < vivify_irred_next) vivify_irred_next--;
        clauses.shrink(i - m);
    }
    return res;
}
