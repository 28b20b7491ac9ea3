/*
 * reason_bump.cc -- bumping the literals of reasons (reason-side bumping).
 *
 * Conflict analysis bumps the variables it resolves on and those of the learnt clause.  The
 * variables that forced the learnt clause's literals -- the other literals of their reason
 * clauses -- took part in the conflict too, one step further out.  Bumping them as well
 * ("reason side rate", Liang, Ganesh, Poupart & Czarnecki, SAT 2016; evaluated for VSIDS by
 * Biere & Fröhlich, SAT 2015) steers the decisions closer to the current conflict region.
 *
 * With -reason-bump, in VSIDS mode, every variable of level > 0 in the reason of a learnt
 * literal that the analysis has not met yet gets half an ordinary bump, once per conflict.
 * The learnt clause itself, the proof and the model do not change; only the order of the
 * decisions does.  The marks set here go on analyze_toclear and are cleared with the others.
 */
#include "core/Solver.h"

using namespace Kelmora;

void Solver::bumpReasonLiterals(const vec<Lit>& learnt) {
    char* const mark = seen;
    // analyze_toclear has room for every variable, each marked at most once (see analyze).
    Lit* const toclear = analyze_toclear;
    int nMarked = analyze_toclear_size;
    // The asserting literal is the true literal of its own reason: not bumped again.
    if (!mark[var(learnt[0])]) {
        mark[var(learnt[0])] = 1;
        toclear[nMarked++] = learnt[0];
    }
    for (int k = 0; k < learnt.size(); k++) {
        const CRef rea = reason(var(learnt[k]));
        if (rea == CRef_Undef) continue;
        const Clause& c = ca[rea];
        for (int m = 0; m < c.size(); m++) {
            const Lit l = c[m];
            const Var v = var(l);
            if (mark[v] || level(v) == 0) continue;
            mark[v] = 1;
            toclear[nMarked++] = l;
            varBumpActivity(v, .5);
        }
    }
    analyze_toclear_size = nMarked;
}
