/*
 * eager_subsume.cc -- the clause just learnt against the few learnt before it.
 *
 * Consecutive conflicts often learn clauses that differ by a literal or two, and the new clause
 * then is a subset of one learnt shortly before, which it makes useless.  With -eager-subsume
 * every new learnt clause is compared with the last `eager_window` learnt clauses, and those it
 * subsumes are deleted at once (unless they are the reason of an assignment): eager subsumption
 * (Biere, Proceedings of SAT Competition 2017).  The database then holds fewer clauses between
 * two reductions.  One pass over each recent clause against the new clause's literals, marked
 * by a stamp; nothing is allocated after the first calls.
 *
 * The deletion comes after the new clause's own proof record: a clause it subsumes may be
 * among those it was derived from.
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::eagerSubsume(CRef cr) {
    if (eager_mark.size() < 2 * nVars()) eager_mark.growTo(2 * nVars(), 0);
    const uint32_t stamp = ++eager_stamp;
    {
        const Clause& c = ca[cr];
        for (int k = 0; k < c.size(); k++) eager_mark[toInt(c[k])] = stamp;
    }
    const int n = ca[cr].size();
    for (int i = 0; i < eager_recent.size(); i++) {
        const CRef d = eager_recent[i];
        Clause& dc = ca[d];
        if (dc.mark() == REMOVED || dc.size() <= n) continue;
        int found = 0;
        for (int k = 0; k < dc.size(); k++) found += eager_mark[toInt(dc[k])] == stamp;
        if (found == n && !locked(dc)) {
            removeClause(d);
            eager_subsumed++;
        }
    }
    // The window: the last eager_window clauses learnt.
    if (eager_recent.size() < eager_window) {
        eager_recent.push(cr);
    } else {
        eager_recent[eager_next] = cr;
        eager_next = eager_next + 1 == eager_window ? 0 : eager_next + 1;
    }
}
