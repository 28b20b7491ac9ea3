/*
 * vivify.cc -- shortening the kept learnt clauses by vivification.
 *
 * Vivification (Piette, Hamadi & Sais ECAI'08) tests a clause C = (l1 | ... | ln) against the
 * rest of the formula: assign -l1, propagate, assign -l2, propagate, and so on.  If the
 * assignments of some prefix already produce a conflict, the prefix alone is implied and the
 * remaining literals can go; if they make a later literal li true, the prefix plus li is implied.
 * Luo, Li, Xiao, Manya & Lu (IJCAI'17) showed that applying this to learnt clauses, rather than
 * to the original formula, pays off, provided it is restricted to the clauses the solver keeps
 * for a long time and each clause is vivified only once.  Here that is the core tier and tier 2;
 * the local tier turns over too quickly to be worth it.  The vivified bit in the clause header
 * records that a clause has been done, and survives compaction.
 *
 * The implied subset is sharpened further by a conflict analysis over the vivification
 * assignments (simpleAnalyze): of the negated literals, only those the conflict actually depends
 * on are kept.  The result is always a subset of the clause, so it follows from the formula by
 * reverse unit propagation and one addition record in the proof certifies it.
 *
 * Invariants.  A cycle runs at decision level 0 with everything propagated.  The clause being
 * vivified is detached strictly, so it cannot propagate on its own negation.  Vivification
 * assignments go on the trail above trailRecord with a reason but without a level (the stored
 * level of a variable keeps its last search value, which is what the LBD recomputation of a
 * shortened clause reads); they are undone before the clause is handed back, so a kept literal
 * is unassigned at level 0 and the clause can be attached again.  Seen marks that the analysis
 * leaves on level-0 variables are not cleared: such a variable is never unassigned again, and
 * conflict analysis and the distance walk skip level-0 variables, so the marks change nothing.
 *
 * Tier 2 also consults the duplicate table: a shortened clause whose literal set has been
 * learnt m + 1 times (m = min_number_of_learnts_copies) is promoted to the core tier, and one
 * seen even more often is dropped, since a copy of it is already protected there.
 *
 * Cost: one light-weight propagation per clause literal, without levels, heuristics or phase
 * saving; each clause is vivified once in its life, so a cycle only pays for the clauses learnt
 * or promoted since the previous one.  On small formulas whose learnt clauses nearly all reach
 * tier 2 that is still most of the run (45 % of the instructions on the pigeonhole formula with
 * 9 pigeons, against 30 % for the search's own propagation), so -vivify-effort can bound the
 * cycles by a share of the search's propagation work.
 */
#include <cassert>
#include <vector>

#include "core/Solver.h"

namespace Kelmora {

void Solver::simpleUncheckEnqueue(Lit p, CRef from) {
    assert(value(p) == lbool_Undef);
    setTrue(vals, p);
    vardata[var(p)].reason = from;
    trail.push(p);
}

void Solver::cancelUntilTrailRecord() {
    for (int c = trail.size() - 1; c >= trailRecord; c--) setUndef(vals, var(trail[c]));
    qhead = trailRecord;
    trail.shrink(trail.size() - trailRecord);
}

// Walks back from the conflict over the vivification assignments and collects the clause
// literals whose negations it depends on.  A true clause literal that stopped the walk has been
// put into out_learnt by the caller; its reason is then the starting clause, read from
// position 1 on.
void Solver::simpleAnalyze(CRef confl, vec<Lit>& out_learnt, vec<CRef>& reason_clause,
                           bool True_confl) {
    int pathC = 0;
    Lit p = lit_Undef;
    int index = trail.size() - 1;

    for (;;) {
        if (confl != CRef_Undef) {
            reason_clause.push(confl);
            Clause& c = ca[confl];
            // A binary reason is not ordered by propagation: its true literal must come first.
            if (p != lit_Undef && c.size() == 2 && value(c[0]) == lbool_False) {
                assert(value(c[1]) == lbool_True);
                Lit tmp = c[0];
                c[0] = c[1], c[1] = tmp;
            }
            for (int k = (p == lit_Undef && !True_confl) ? 0 : 1; k < c.size(); k++) {
                Var v = var(c[k]);
                if (!seen[v]) {
                    seen[v] = 1;
                    pathC++;
                }
            }
        } else {
            // A vivification decision: the negation of a clause literal.
            out_learnt.push(~p);
        }

        if (pathC == 0) return;

        while (!seen[var(trail[index])]) index--;
        // What is left lies below the vivification assignments: level-0 facts.
        if (index < trailRecord) return;
        p = trail[index];
        confl = reason(var(p));
        seen[var(p)] = 0;
        pathC--;
        index--;
    }
}

void Solver::vivifyClause(Clause& c) {
    vivify_length_before += c.size();
    int size_before = c.size();
    trailRecord = trail.size();

    bool True_confl = false;
    bool stopped = false;
    CRef confl = CRef_Undef;
    int i, j;
    for (i = 0, j = 0; i < c.size(); i++) {
        Lit l = c[i];
        if (value(l) == lbool_Undef) {
            c[j++] = l;
            simpleUncheckEnqueue(~l);
            confl = simplePropagate();
            if (confl != CRef_Undef) {
                stopped = true;
                break;
            }
        } else if (value(l) == lbool_True) {
            c[j++] = l;
            True_confl = true;
            confl = reason(var(l));
            assert(confl != CRef_Undef);  // true only through a vivification implication
            stopped = true;
            break;
        }
        // A false literal is implied by the negations already assigned: dropped.
    }
    c.shrink(c.size() - j);

    if (stopped) {
        vivify_learnt.clear();
        vivify_reasons.clear();
        if (True_confl) vivify_learnt.push(c[c.size() - 1]);
        simpleAnalyze(confl, vivify_learnt, vivify_reasons, True_confl);
        if (vivify_learnt.size() < c.size()) {
            for (int k = 0; k < vivify_learnt.size(); k++) c[k] = vivify_learnt[k];
            c.shrink(c.size() - vivify_learnt.size());
        }
    }

    cancelUntilTrailRecord();
    vivify_length_after += c.size();
    vivified_literals += size_before - c.size();
}

namespace {

enum class Prep { Gone, Ready };

// What vivifying one list entry left: the entry is dropped (the clause is gone or became a
// level-0 fact), the formula is unsatisfiable, or the clause has two or more literals and is
// still detached, waiting for its pass to file it.
enum class Vivified { Dropped, Unsat, Clause };

}  // namespace

// The steps both passes share before vivifying clause cr: a clause true at level 0 is removed;
// otherwise it is detached strictly and loses its level-0 false literals, order kept.
static inline Prep prepareForVivify(Solver& S, CRef cr) {
    Clause& c = S.ca[cr];
    bool has_false = false;
    for (int k = 0; k < c.size(); k++) {
        lbool v = S.value(c[k]);
        if (v == lbool_True) {
            S.removeClause(cr);
            return Prep::Gone;
        }
        if (v == lbool_False) has_false = true;
    }
    S.detachClause(cr, true);
    if (has_false) {
        int i, j;
        for (i = j = 0; i < c.size(); i++)
            if (S.value(c[i]) != lbool_False) c[j++] = c[i];
        c.shrink(i - j);
    }
    return Prep::Ready;
}

// New LBD from the stored levels; it may only go down.
static inline void lowerLBD(Solver& S, Clause& c) {
    int nblevels = S.computeLBD(c);
    if (nblevels < (int)c.lbd()) c.set_lbd(nblevels);
}

// Vivifies the clause of one list entry, with its proof record.  A clause left with one
// literal becomes a level-0 fact and its storage is given back.
static Vivified vivifyEntry(Solver& S, CRef cr) {
    Clause& c = S.ca[cr];
    int saved_size = c.size();
    if (prepareForVivify(S, cr) == Prep::Gone) return Vivified::Dropped;
    // Every literal false at level 0: cannot happen after a complete propagation, but the
    // empty clause is the honest answer if it does.
    if (c.size() == 0) {
        if (S.drup_file) S.binDRUP('a', c, S.drup_file);
        return Vivified::Unsat;
    }

    S.vivifyClause(c);
    if (S.drup_file && saved_size != c.size()) S.binDRUP('a', c, S.drup_file);

    if (c.size() == 1) {
        S.uncheckedEnqueue(c[0], 0, CRef_Undef);
        if (S.propagate() != CRef_Undef) return Vivified::Unsat;
        c.mark(Solver::REMOVED);
        S.ca.free(cr);
        return Vivified::Dropped;
    }
    lowerLBD(S, c);
    return Vivified::Clause;
}

// Vivifies every clause of `list` that has not been vivified yet, keeping the order of the list.
// A clause that comes through with two or more literals is handed, still detached, to `file`,
// which attaches it (or not) and says whether it stays in this list.
template <class File>
static bool vivifyList(Solver& S, vec<CRef>& list, File file) {
    int ci, cj;
    for (ci = 0, cj = 0; ci < list.size(); ci++) {
        CRef cr = list[ci];
        if (S.removed(cr)) continue;
        // After an interrupt (a signal, a limit) the rest of the list stays as it is, so that
        // the run winds down at once instead of after the whole list.
        // So does the rest of the list once the cycle's budget is spent (-vivify-effort); the
        // clauses it holds stay candidates of the next cycle.
        if (S.ca[cr].vivified() || S.asynch_interrupt || S.vivify_props >= S.vivify_prop_limit) {
            list[cj++] = cr;
            continue;
        }
        const uint64_t props_before = S.s_propagations;
        Vivified r = vivifyEntry(S, cr);
        S.vivify_props += S.s_propagations - props_before;
        if (r == Vivified::Unsat) {
            S.ok = false;
            return false;
        }
        if (r == Vivified::Dropped) continue;
        if (file(cr)) list[cj++] = cr;
    }
    list.shrink(ci - cj);
    return true;
}

bool Solver::vivifyCoreTier() {
    return vivifyList(*this, learnts_core, [&](CRef cr) {
        attachClause(cr);
        ca[cr].setVivified(true);
        return true;
    });
}

bool Solver::vivifyTier2() {
    const uint64_t m = min_number_of_learnts_copies;
    return vivifyList(*this, learnts_tier2, [&](CRef cr) {
        Clause& c = ca[cr];
        dup_codes.clear();
        for (int k = 0; k < c.size(); k++) dup_codes.push_back((uint32_t)toInt(c[k]));
        uint64_t id = (uint64_t)is_duplicate(dup_codes);

        if (id >= m + 2) {
            // A protected copy exists: this one stays detached and unlisted.  Its storage is
            // not freed; the next compaction does not copy it because nothing refers to it.
            return false;
        }
        attachClause(cr);
        c.setVivified(true);
        if (id == m + 1 || (int)c.lbd() <= core_lbd_cut) {
            if (id == m + 1) duplicates_added_minimization++;
            learnts_core.push(cr);
            c.mark(CORE);
            return false;
        }
        return true;
    });
}

// One cycle on its schedule: the next is due when the interval, grown by its increment, has
// passed again from the conflict count rounded down to a multiple of the old interval.
//
// With -vivify-effort=E the cycles together propagate at most E literals per thousand that the
// search has propagated: a cycle stops once the account is spent.  (Vivification propagates in
// the same watch lists as the search, so the two counts measure the same work.)
bool Solver::vivifyStep() {
    vivify_schedule.cycles++;
    // Vivification may leave a tier-2 clause detached and unlisted: eager subsumption must not
    // meet it among its recent clauses.
    eager_recent.clear();
    eager_next = 0;
    vivify_prop_limit = vivify_effort > 0 ? propagations / 1000 * (uint64_t)vivify_effort +
                                                propagations % 1000 * (uint64_t)vivify_effort / 1000
                                          : UINT64_MAX;
    if (!vivifyLearnts()) return false;
    vivify_schedule.next_cycle = (conflicts / vivify_schedule.interval) + 1;
    vivify_schedule.interval += vivify_schedule.increment;
    return true;
}

bool Solver::vivifyLearnts() {
    vivify_length_after = vivify_length_before = 0;

    if (!ok || propagate() != CRef_Undef) {
        ok = false;
        return false;
    }
    if (!vivifyCoreTier()) {
        ok = false;
        return false;
    }
    if (!vivifyTier2()) {
        ok = false;
        return false;
    }

    checkGarbage();
    return true;
}

}  // namespace Kelmora
