/*
 * analyze.cc -- conflict analysis, clause minimisation and LBD.
 *
 * First-UIP learning (Marques-Silva & Sakallah ICCAD'96, Zhang et al.
 * ICCAD'01) resolves the conflict clause with the reasons of the literals of
 * the conflict level, walking the trail backwards, until a single literal of
 * that level is left: the unique implication point.  No resolvent is built;
 * `seen` marks the variables met and `pathC` counts those of the conflict
 * level still to be resolved away.
 *
 * With chronological backtracking the conflict may sit below the current
 * decision level.  `FindConflictLevel` finds its level first and moves one of
 * its literals to position 0; when only one literal is on that level the
 * clause is not a conflict at all after backtracking one level below it, and
 * nothing is learnt.  Otherwise analysis runs on the conflict's own level.
 *
 * The learnt clause is then minimised: recursively (Sörensson & Biere SAT'09),
 * dropping literals implied by the others, with abstract levels as a cheap
 * filter, and for short low-LBD clauses by resolution with binary clauses of
 * the asserting literal (binary-clause minimisation, Audemard & Simon).  Its literal block
 * distance, the number of distinct decision levels (Audemard & Simon
 * IJCAI'09), ranks it in the clause database.  Learnt clauses met during the
 * analysis are re-rated on the way: a lower LBD can promote them to tier 2 or
 * to the core tier (Oh SAT'15; Chanseok Oh's three-tier scheme).
 *
 * Branching feedback is given here too: VSIDS bumps (half for each variable
 * met, another full bump for those near the backtrack level), or for CHB the
 * per-variable participation counts used as its reward.
 */
#include "core/Solver.h"

using namespace Kelmora;

Solver::ConflictData Solver::FindConflictLevel(CRef confl) {
    ConflictData data;
    Clause& conflCls = ca[confl];
    data.nHighestLevel = level(var(conflCls[0]));
    if (data.nHighestLevel == decisionLevel() && level(var(conflCls[1])) == decisionLevel())
        return data;

    int highestId = 0;
    data.bOnlyOneLitFromHighest = true;
    for (int nLitId = 1; nLitId < conflCls.size(); ++nLitId) {
        int nLevel = level(var(conflCls[nLitId]));
        if (nLevel > data.nHighestLevel) {
            highestId = nLitId;
            data.nHighestLevel = nLevel;
            data.bOnlyOneLitFromHighest = true;
        } else if (nLevel == data.nHighestLevel) {
            data.bOnlyOneLitFromHighest = false;
        }
    }

    if (highestId != 0) {
        std::swap(conflCls[0], conflCls[highestId]);
        if (highestId > 1) {
            // The watched pair changed: move the watch of the old c[0].
            OccLists<Lit, vec<Watcher>, WatcherDeleted>& ws =
                conflCls.size() == 2 ? watches_bin : watches;
            remove(ws[~conflCls[highestId]], Watcher(confl, lit_Undef));
            ws[~conflCls[0]].push(Watcher(confl, conflCls[1]));
        }
    }
    return data;
}

void Solver::analyze(CRef confl, vec<Lit>& out_learnt, int& out_btlevel, int& out_lbd) {
    int pathC = 0;
    Lit p = lit_Undef;

    out_learnt.push();  // room for the asserting literal
    // Neither the marks, the trail nor the variable data move during the
    // analysis: locals spare the reloads each store to the marks would force.
    char* const mark = seen;
    const Lit* const tr = trail;
    const VarData* const vd = vardata;
    const bool vsids = VSIDS;
    ChbData* const chbd = chb;
    uint64_t* const stamps = seen2;
    int index = trail.size() - 1;
    int nDecisionLevel = level(var(ca[confl][0]));
    assert(nDecisionLevel == level(var(ca[confl][0])));
    // A literal met for the first time: bumped and marked, then resolved on later (conflict
    // level) or kept in the learnt clause.
    auto collectLit = [&](Lit q, int lv) {
        const Var v = var(q);
        if (vsids) {
            varBumpActivity(v, .5);
            add_tmp.push(q);
        } else {
            chbd[v].conflicted++;
        }
        mark[v] = 1;
        if (lv >= nDecisionLevel) {
            // Resolved on later in this loop: start loading its reason.
            pathC++;
            if (vd[v].reason != CRef_Undef) __builtin_prefetch(&ca[vd[v].reason]);
        } else {
            out_learnt.push(q);
        }
    };

    do {
        assert(confl != CRef_Undef);
        Clause& c = ca[confl];

        // Binary reasons are not ordered by propagation: put the true literal first.
        if (p != lit_Undef && c.size() == 2 && value(c[0]) == lbool_False) {
            assert(value(c[1]) == lbool_True);
            std::swap(c[0], c[1]);
        }

        // A learnt clause met here is re-rated by its LBD, counted in the same pass over its
        // literals that marks them (the level of each is loaded once).
        const bool rate = c.learnt() && c.mark() != CORE;
        const int size = c.size();
        const int first = (p == lit_Undef) ? 0 : 1;
        int lbd = 0;
        if (rate) {
            const uint64_t stamp = ++counter;
            if (first == 1) {
                // c[0], the implied literal, is not collected but counts.
                const int l0 = vd[var(c[0])].level;
                if (l0 > 0) {
                    stamps[l0] = stamp;
                    lbd = 1;
                }
            }
            for (int j = first; j < size; j++) {
                Lit q = c[j];
                Var v = var(q);
                const int lv = vd[v].level;
                if (lv > 0 && stamps[lv] != stamp) {
                    stamps[lv] = stamp;
                    lbd++;
                }
                if (!mark[v] && lv > 0) collectLit(q, lv);
            }
        } else {
            for (int j = first; j < size; j++) {
                Lit q = c[j];
                Var v = var(q);
                const int lv = vd[v].level;
                if (!mark[v] && lv > 0) collectLit(q, lv);
            }
        }

        if (rate) {
            if (lbd < (int)c.lbd()) {
                if (c.lbd() <= 30) c.removable(false);  // survives the next local reduction
                c.set_lbd(lbd);
                if (lbd <= core_lbd_cut) {
                    learnts_core.push(confl);
                    c.mark(CORE);
                } else if (lbd <= 6 && c.mark() == LOCAL) {
                    learnts_tier2.push(confl);
                    c.mark(TIER2);
                }
            }
            if (c.mark() == TIER2) c.touched() = (uint32_t)conflicts;
            else if (c.mark() == LOCAL) claBumpActivity(c);
        }

        // Next literal of the conflict level to resolve on.
        do {
            while (!mark[var(tr[index--])]) {
            }
            p = tr[index + 1];
        } while (vd[var(p)].level < nDecisionLevel);

        confl = vd[var(p)].reason;
        mark[var(p)] = 0;
        pathC--;
    } while (pathC > 0);
    out_learnt[0] = ~p;

    // Minimisation.  analyze_toclear lists every variable marked from here on, to unmark them
    // at the end.  Each variable is marked at most once, so it and the walk stack of
    // litRedundant never hold more than one entry per variable: both are sized for that once
    // and then filled through plain pointers.
    int i, j;
    const int roomNeeded = nVars() + 1;
    if (analyze_toclear.size() < roomNeeded) analyze_toclear.growTo(roomNeeded);
    if (analyze_stack.size() < roomNeeded) analyze_stack.growTo(roomNeeded);
    Lit* const toclear = analyze_toclear;
    for (int k = 0; k < out_learnt.size(); k++) toclear[k] = out_learnt[k];
    analyze_toclear_size = out_learnt.size();
    if (ccmin_mode == 2) {
        uint32_t abstract_level = 0;
        for (i = 1; i < out_learnt.size(); i++) {
            Var v = var(out_learnt[i]);
            abstract_level |= abstractLevel(v);
            // Minimisation reads this reason next: start loading it.
            if (reason(v) != CRef_Undef) __builtin_prefetch(&ca[reason(v)]);
        }
        for (i = j = 1; i < out_learnt.size(); i++)
            if (reason(var(out_learnt[i])) == CRef_Undef ||
                !litRedundant(out_learnt[i], abstract_level))
                out_learnt[j++] = out_learnt[i];
    } else if (ccmin_mode == 1) {
        for (i = j = 1; i < out_learnt.size(); i++) {
            Var x = var(out_learnt[i]);
            if (reason(x) == CRef_Undef) {
                out_learnt[j++] = out_learnt[i];
            } else {
                Clause& c = ca[reason(x)];
                for (int k = c.size() == 2 ? 0 : 1; k < c.size(); k++)
                    if (!seen[var(c[k])] && level(var(c[k])) > 0) {
                        out_learnt[j++] = out_learnt[i];
                        break;
                    }
            }
        }
    } else {
        i = j = out_learnt.size();
    }
    max_literals += out_learnt.size();
    out_learnt.shrink(i - j);
    tot_literals += out_learnt.size();

    out_lbd = computeLBD(out_learnt);
    if (out_lbd <= 6 && out_learnt.size() <= 30)
        if (binResMinimize(out_learnt)) out_lbd = computeLBD(out_learnt);

    // Backtrack level: the highest level among the other literals, moved to position 1.
    if (out_learnt.size() == 1) {
        out_btlevel = 0;
    } else {
        int max_i = 1;
        for (int k = 2; k < out_learnt.size(); k++)
            if (level(var(out_learnt[k])) > level(var(out_learnt[max_i]))) max_i = k;
        Lit q = out_learnt[max_i];
        out_learnt[max_i] = out_learnt[1];
        out_learnt[1] = q;
        out_btlevel = level(var(q));
    }

    if (VSIDS) {
        for (int k = 0; k < add_tmp.size(); k++) {
            Var v = var(add_tmp[k]);
            if (level(v) >= out_btlevel - 1) varBumpActivity(v, 1);
        }
        add_tmp.clear();
        if (reason_bump) bumpReasonLiterals(out_learnt);
    } else {
        int nMarked = analyze_toclear_size;
        mark[var(p)] = true;
        for (int k = out_learnt.size() - 1; k >= 0; k--) {
            Var v = var(out_learnt[k]);
            CRef rea = vd[v].reason;
            if (rea != CRef_Undef) {
                const Clause& reaC = ca[rea];
                const int size = reaC.size();
                for (int m = 0; m < size; m++) {
                    Lit l = reaC[m];
                    if (!mark[var(l)]) {
                        mark[var(l)] = true;
                        chbd[var(l)].almost_conflicted++;
                        toclear[nMarked++] = l;
                    }
                }
            }
        }
        analyze_toclear_size = nMarked;
    }

    const int nToclear = analyze_toclear_size;
    for (int k = 0; k < nToclear; k++) mark[var(toclear[k])] = 0;
    analyze_toclear_size = 0;
}

// True when p is implied by literals already marked (or fixed at level 0):
// a depth-first walk over the reasons that gives up at the first variable
// that is a decision or lies on a level absent from the learnt clause.
bool Solver::litRedundant(Lit p, uint32_t abstract_levels) {
    // Nothing here moves during the walk, and both buffers have room for every variable (see
    // analyze): all of it in locals, which the stores to the byte array of marks would
    // otherwise force to be reloaded.
    char* const mark = seen;
    const VarData* const vd = vardata;
    const lbool* const lv = vals;
    uint32_t* const arena = ca.memory;
    Lit* const stack = analyze_stack;
    Lit* const toclear = analyze_toclear;
    const int top = analyze_toclear_size;
    int nMarked = top;
    int depth = 0;
    stack[depth++] = p;
    while (depth > 0) {
        const Lit x = stack[--depth];
        assert(vd[var(x)].reason != CRef_Undef);
        Clause& c = *(Clause*)(arena + vd[var(x)].reason);
        const int size = c.size();
        if (size == 2 && lv[toInt(c[0])] == lbool_False) {
            assert(value(c[1]) == lbool_True);
            std::swap(c[0], c[1]);
        }
        for (int i = 1; i < size; i++) {
            Lit q = c[i];
            Var v = var(q);
            if (!mark[v] && vd[v].level > 0) {
                CRef r = vd[v].reason;
                if (r != CRef_Undef && ((1u << (vd[v].level & 31)) & abstract_levels) != 0) {
                    // Its reason is read soon: start loading it now.
                    __builtin_prefetch(arena + r);
                    mark[v] = 1;
                    stack[depth++] = q;
                    toclear[nMarked++] = q;
                } else {
                    for (int j = top; j < nMarked; j++) mark[var(toclear[j])] = 0;
                    return false;
                }
            }
        }
    }
    analyze_toclear_size = nMarked;
    return true;
}

// Removes the literals ~q of out_learnt for which a binary clause
// (out_learnt[0] v q) with q true exists: resolving on it removes ~q.
bool Solver::binResMinimize(vec<Lit>& out_learnt) {
    counter++;
    for (int i = 1; i < out_learnt.size(); i++) seen2[var(out_learnt[i])] = counter;

    const vec<Watcher>& ws = watches_bin[~out_learnt[0]];
    int to_remove = 0;
    for (int i = 0; i < ws.size(); i++) {
        Lit the_other = ws[i].blocker;
        if (seen2[var(the_other)] == counter && value(the_other) == lbool_True) {
            to_remove++;
            seen2[var(the_other)] = counter - 1;
        }
    }

    if (to_remove == 0) return false;
    int last = out_learnt.size() - 1;
    for (int i = 1; i < out_learnt.size() - to_remove; i++)
        if (seen2[var(out_learnt[i])] != counter) out_learnt[i--] = out_learnt[last--];
    out_learnt.shrink(to_remove);
    return true;
}

void Solver::analyzeFinal(Lit p, vec<Lit>& out_conflict) {
    out_conflict.clear();
    out_conflict.push(p);
    // p at level 0: the formula alone falsifies the assumption.  (Chronological backtracking
    // can leave such a unit above trail_lim[0], where the walk below would meet it.)
    if (decisionLevel() == 0 || level(var(p)) == 0) return;

    seen[var(p)] = 1;
    for (int i = trail.size() - 1; i >= trail_lim[0]; i--) {
        Var x = var(trail[i]);
        if (seen[x]) {
            if (reason(x) == CRef_Undef) {
                assert(level(x) > 0);
                out_conflict.push(~trail[i]);
            } else {
                Clause& c = ca[reason(x)];
                for (int j = c.size() == 2 ? 0 : 1; j < c.size(); j++)
                    if (level(var(c[j])) > 0) seen[var(c[j])] = 1;
            }
            seen[x] = 0;
        }
    }
    seen[var(p)] = 0;
}
