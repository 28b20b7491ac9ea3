/*
 * subsume.cc -- backward subsumption, self-subsuming resolution and asymmetric branching.
 *
 * A clause C subsumes D when every literal of C is in D: D is then redundant and goes.  When C
 * matches D except for one literal l that D holds negated, resolving C and D on l gives D
 * without ~l, which subsumes D: D can be shortened in place (self-subsuming resolution).  Both
 * are run "backward", from the subsumer's side, as in Eén & Biere (SAT'05): each queued
 * clause C looks for its victims in the occurrence list of its rarest variable, since every
 * clause that C could subsume or strengthen must contain that variable.  A 32-bit signature of
 * the variables of each clause (the abstraction word) rejects most candidates with one mask
 * test before any literal is compared.  Top-level units act as subsumers too, through a scratch
 * one-literal clause: a unit a removes every clause with a and drops ~a from every clause with
 * ~a.
 *
 * What gets queued: every clause added since the last pass, every clause that was shortened
 * (it may now subsume more) and, through gathering, every clause sharing a variable with an
 * added one.  Gathering marks queued clauses QUEUED for the length of the pass so that no
 * clause enters the queue twice.
 *
 * Asymmetric branching (also known as vivification of a single literal): assume the negation of
 * every literal of a clause but one, l; if propagation reaches a conflict, the clause without l
 * is implied by the rest of the formula and replaces it.  The same probe without an exception,
 * `implied`, tells whether a whole clause is already implied (used to refuse redundant
 * additions).  Probes open decision level 1 and always return to level 0, so that only the
 * units produced by a strengthening survive.
 *
 * Cost: a subsumer costs one pass over its shortest occurrence list; candidates at or above
 * `subsumption_lim` literals are skipped outright, which bounds the quadratic worst case on
 * long clauses.  Every loop polls the interrupt flag and, when it is set, stops with the queue
 * emptied: the formula is sound at any point, only less simplified.
 */
#include <cassert>
#include <cstdio>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {
// Entries whose signatures the subsumption scan tests before it loads the candidates they pass.
const int kScanBlock = 64;
}  // namespace

void SimpSolver::gatherTouchedClauses() {
    if (n_touched == 0) return;

    int i, j;
    // Mark what is queued already, so that it is not queued a second time below.
    for (i = 0; i < subsumption_queue.size(); i++) {
        Clause& c = ca[subsumption_queue[i]];
        if (c.mark() == Clause::LIVE) c.mark(Clause::QUEUED);
    }

    for (i = 0; i < nVars(); i++)
        if (touched[i]) {
            const vec<Occ>& cs = occurs.lookup(i);
            for (j = 0; j < cs.size(); j++) {
                const CRef cr = occRef(cs[j]);
                Clause& c = ca[cr];
                if (c.mark() == Clause::LIVE) {
                    subsumption_queue.insert(cr);
                    c.mark(Clause::QUEUED);
                }
            }
            touched[i] = 0;
        }

    for (i = 0; i < subsumption_queue.size(); i++) {
        Clause& c = ca[subsumption_queue[i]];
        if (c.mark() == Clause::QUEUED) c.mark(Clause::LIVE);
    }

    n_touched = 0;
}

bool SimpSolver::implied(const vec<Lit>& c) {
    assert(decisionLevel() == 0);

    newDecisionLevel();
    for (int i = 0; i < c.size(); i++)
        if (value(c[i]) == lbool_True) {
            cancelUntil(0);
            return true;
        } else if (value(c[i]) != lbool_False) {
            assert(value(c[i]) == lbool_Undef);
            uncheckedEnqueue(~c[i], 1, CRef_Undef);
        }

    bool result = propagate() != CRef_Undef;
    cancelUntil(0);
    return result;
}

bool SimpSolver::backwardSubsumptionCheck(bool verbose) {
    int cnt = 0;
    int subsumed = 0;
    int deleted_literals = 0;
    assert(decisionLevel() == 0);

    while (subsumption_queue.size() > 0 || bwdsub_assigns < trail.size()) {
        // Stopping here leaves a sound formula; the trail entries are counted as used so that
        // the callers' loops do not come back for them.  (The same when an inprocessing round
        // has spent its budget.)
        if (simpStopped()) {
            subsumption_left = subsumption_queue.size();
            subsumption_queue.clear();
            bwdsub_assigns = trail.size();
            break;
        }

        // Queue empty: let the next top-level unit act as a subsumer.
        if (subsumption_queue.size() == 0) {
            Lit p = trail[bwdsub_assigns++];
            ca[bwdsub_tmpunit][0] = p;
            ca[bwdsub_tmpunit].calcAbstraction();
            subsumption_queue.insert(bwdsub_tmpunit);
        }

        // Each subsumer waits for a chain of cache misses: its clause, the lengths of its
        // variables' lists, then the chosen list.  The chain of the subsumers a few places
        // behind is started now, one link per distance, so that the links have arrived when
        // they are needed.
        {
            const int qn = subsumption_queue.size();
            if (qn > 12) __builtin_prefetch(&ca[subsumption_queue.ahead(12)]);
            if (qn > 6) {
                const Clause& m = ca[subsumption_queue.ahead(6)];
                const int n = m.size() < 8 ? m.size() : 8;
                for (int i = 0; i < n; i++) __builtin_prefetch(&occurs[var(m[i])]);
            }
            if (qn > 2) {
                const Clause& m = ca[subsumption_queue.ahead(2)];
                Var b = var(m[0]);
                for (int i = 1; i < m.size(); i++)
                    if (occurs[var(m[i])].size() < occurs[b].size()) b = var(m[i]);
                __builtin_prefetch((const Occ*)occurs[b]);
                __builtin_prefetch(&occurs.dirty[b]);
            }
        }

        CRef cr = subsumption_queue.peek();
        subsumption_queue.pop();
        Clause& c = ca[cr];

        if (c.mark() != Clause::LIVE) continue;

        if (verbose && verbosity >= 2) {
            if (cnt % 1000 == 0)
                printf("c subsumption left: %10d (%10d subsumed, %10d deleted literals)\r",
                       subsumption_queue.size(), subsumed, deleted_literals);
            cnt++;
        }

        assert(c.size() > 1 || value(c[0]) == lbool_True);

        // Every victim contains all variables of c: scan the shortest list.  The raw lengths
        // (stale entries included) are good enough to choose, and cost no cleaning.
        Var best = var(c[0]);
        for (int i = 1; i < c.size(); i++)
            if (occurs[var(c[i])].size() < occurs[best].size()) best = var(c[i]);

        // A candidate whose entry signature lacks a bit of c's is neither subsumed nor
        // strengthened (it lacks a variable of c), and is passed over without a look at the
        // clause: scattered over the arena, each look is a cache miss.  The others are listed
        // first, a block of entries at a time and without a branch per entry (the test is hard
        // to predict), and then tested in list order.  The scan changes the list only by taking
        // out a strengthened candidate, already listed, so the next block starts that many
        // entries earlier, and the clauses tested, and their order, are those of the list.
        const vec<Occ>& cs = occurs.lookup(best);
        simp_steps += (uint64_t)cs.size();
        const uint32_t c_key = subsumerKey(c, best);
        CRef cands[kScanBlock];
        for (int j = 0; j < cs.size() && c.mark() == Clause::LIVE;) {
            const int end = cs.size() - j < kScanBlock ? cs.size() : j + kScanBlock;
            int n = 0;
            for (; j < end; j++) {
                const Occ e = cs[j];
                cands[n] = e & occ_ref_mask;
                n += (c_key & ~e) == 0;
            }
            const int size_before = cs.size();
            for (int k = 0; k < n; k++) {
                if (c.mark() != Clause::LIVE) break;

                CRef d = cands[k];
                const Clause& dc = ca[d];
                if (dc.mark() != Clause::LIVE || d == cr) continue;
                if (subsumption_lim != -1 && dc.size() >= subsumption_lim) continue;

                Lit l = c.subsumes(dc);
                if (l == lit_Undef) {
                    subsumed++;
                    removeClause(d);
                } else if (l != lit_Error) {
                    deleted_literals++;
                    if (!strengthenClause(d, ~l)) return false;
                }
            }
            j -= size_before - cs.size();
        }
    }

    return true;
}

bool SimpSolver::asymm(Var v, CRef cr) {
    Clause& c = ca[cr];
    assert(decisionLevel() == 0);

    if (c.mark() != Clause::LIVE || satisfied(c)) return true;

    newDecisionLevel();
    Lit l = lit_Undef;
    for (int i = 0; i < c.size(); i++)
        if (var(c[i]) != v) {
            if (value(c[i]) != lbool_False) uncheckedEnqueue(~c[i], 1, CRef_Undef);
        } else
            l = c[i];
    assert(l != lit_Undef);

    if (propagate() == CRef_Undef) {
        cancelUntil(0);
        return true;
    }

    // The other literals of c, all false, imply a conflict: c without l is implied.
    cancelUntil(0);
    asymm_lits++;
    return strengthenClause(cr, l);
}

bool SimpSolver::asymmVar(Var v) {
    assert(use_simplification);

    const vec<Occ>& cls = occurs.lookup(v);

    if (value(v) != lbool_Undef || cls.size() == 0) return true;

    for (int i = 0; i < cls.size(); i++) {
        int removed_before = asymm_lits;
        if (!asymm(v, occRef(cls[i]))) return false;
        // A strengthened clause lost v's literal: it has left this list (or stays in it marked
        // removed, and is then passed over), so position i holds a clause not yet tried.
        if (asymm_lits != removed_before) i--;
    }

    return backwardSubsumptionCheck(false);
}
