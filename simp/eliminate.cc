/*
 * eliminate.cc -- bounded variable elimination and model extension.
 *
 * Eliminating a variable v by clause distribution (Davis, Putnam JACM'60) replaces the clauses
 * that contain v or ~v by all their non-tautological resolvents on v; the result is
 * satisfiable exactly when the original formula is.  Done without bound it explodes, so, as in
 * bounded variable elimination (Eén & Biere SAT'05), an elimination is only performed when it
 * adds at most `grow` clauses more than it removes and no resolvent is longer than
 * `clause_lim`.  The bound is checked first by only counting the literals of each resolvent
 * (each positive clause marked once, each negative clause read against the marks), stopping at
 * the first resolvent that breaks it, so a variable that stays costs no allocation.  Candidates are tried cheapest first
 * by the product of their positive and negative occurrence counts, an upper bound of the
 * number of resolvents; every elimination is followed by backward subsumption of the
 * resolvents, which often pays for the growth at once.
 *
 * Model extension.  The removed clauses of one polarity of v are saved (the smaller side), with
 * v's literal moved to the front, followed by a default unit of the other polarity.  A model of
 * the reduced formula is extended by walking the saved entries backwards: v first takes its
 * default value, which satisfies every clause of the unsaved side; each saved clause whose other
 * literals are all false then forces v to its literal.  The resolvents, all satisfied, guarantee
 * that the two sides never demand opposite values.  Walking backwards fixes variables in reverse
 * order of elimination, so every saved clause is read with the variables eliminated after its
 * own variable already set.
 *
 * The iterative scheme (eliminate): large formulas with few clauses per variable often allow
 * many more eliminations once `grow` is relaxed, so after the first pass they get further
 * passes with a doubled `grow`, as long as each pass removes variables faster than it adds
 * clauses and the formula does not outgrow its initial size.
 *
 * Every loop polls the interrupt flag: an interrupt leaves a sound, merely less simplified
 * formula, and once it is raised no further round, compaction or other clean-up starts, so an
 * interrupted run ends within milliseconds.
 */
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "mtl/Alg.h"
#include "simp/SimpSolver.h"

using namespace Kelmora;

//=================================================================================================
// Saved clauses, 32-bit words appended to elimclauses and read backwards by extendModel:
//   a clause of n literals: its literals (the eliminated variable's first), then n;
//   a default unit:         the literal, then 1.

static void mkElimClause(vec<uint32_t>& elimclauses, Lit x) {
    elimclauses.push((uint32_t)toInt(x));
    elimclauses.push(1);
}

static void mkElimClause(vec<uint32_t>& elimclauses, Var v, Clause& c) {
    int first = elimclauses.size();
    int v_pos = -1;

    for (int i = 0; i < c.size(); i++) {
        elimclauses.push((uint32_t)toInt(c[i]));
        if (var(c[i]) == v) v_pos = i + first;
    }
    assert(v_pos != -1);

    // extendModel reads the literal to force from the front of the entry.
    uint32_t tmp = elimclauses[v_pos];
    elimclauses[v_pos] = elimclauses[first];
    elimclauses[first] = tmp;

    elimclauses.push((uint32_t)c.size());
}

// Doubling `grow` saturates at the ends of the int range instead of overflowing: a large option
// value, or a negative one doubled over many passes, then simply stays at INT_MAX or INT_MIN
// (INT_MAX ends the passes through the 10000 ceiling; INT_MIN admits only eliminations without
// resolvents, so the passes end once those run out).
static int doubledGrow(int g) {
    if (g > INT_MAX / 2) return INT_MAX;
    if (g < INT_MIN / 2) return INT_MIN;
    return 2 * g;
}

//=================================================================================================
// Resolution.

bool SimpSolver::merge(const Clause& _ps, const Clause& _qs, Var v, vec<Lit>& out_clause) {
    merges++;
    out_clause.clear();

    // Walk the shorter clause against the longer one.
    bool ps_smallest = _ps.size() < _qs.size();
    const Clause& ps = ps_smallest ? _qs : _ps;
    const Clause& qs = ps_smallest ? _ps : _qs;

    for (int i = 0; i < qs.size(); i++) {
        if (var(qs[i]) == v) continue;
        bool present = false;
        for (int j = 0; j < ps.size(); j++)
            if (var(ps[j]) == var(qs[i])) {
                if (ps[j] == ~qs[i]) return false;
                present = true;
                break;
            }
        if (!present) out_clause.push(qs[i]);
    }

    for (int i = 0; i < ps.size(); i++)
        if (var(ps[i]) != v) out_clause.push(ps[i]);

    return true;
}

//=================================================================================================
// Elimination of one variable.

bool SimpSolver::eliminateVar(Var v) {
    assert(!frozen[v]);
    assert(!isEliminated(v));
    assert(value(v) == lbool_Undef);

    // Split the occurrences by polarity.
    //
    // The clauses are scattered over the arena, and the search for v's literal in each ends
    // with a branch that is hard to predict, so a loop that loads each clause as it tests it
    // waits for one cache miss after another.  All the headers are requested first instead.
    const vec<Occ>& cls = occurs.lookup(v);
    for (int i = 0; i < cls.size(); i++) __builtin_prefetch(&ca[occRef(cls[i])]);
    vec<CRef>& pos = elim_pos;
    vec<CRef>& neg = elim_neg;
    pos.clear();
    neg.clear();
    for (int i = 0; i < cls.size(); i++)
        (find(ca[occRef(cls[i])], mkLit(v)) ? pos : neg).push(occRef(cls[i]));

    // Bound test.  The clause budget is summed in 64 bits: `grow` may be anywhere in the int
    // range.
    //
    // Each positive clause is marked once and every negative clause is read against the marks:
    // a resolvent is a tautology when a literal meets its complement, and otherwise has the
    // literals of both clauses but v's, each once; linear time in the two clauses.
    // With a definition of v among its clauses (gates.cc), only the resolvents of one clause of
    // the definition with one outside it are needed.
    const bool gate = use_elim_gates && findDefinition(v, pos, neg, elim_pos_gate, elim_neg_gate);
    const char* const pg = elim_pos_gate;
    const char* const ng = elim_neg_gate;
    auto needed = [&](int i, int j) { return !gate || pg[i] != ng[j]; };

    int cnt = 0;
    const int64_t budget = (int64_t)cls.size() + grow;
    merge_mark.growTo(2 * nVars(), 0);
    char* mark = merge_mark;
    for (int i = 0; i < pos.size(); i++) {
        const Clause& pc = ca[pos[i]];
        for (int k = 0; k < pc.size(); k++) mark[toInt(pc[k])] = 1;
        bool over = false;
        for (int j = 0; j < neg.size() && !over; j++) {
            if (!needed(i, j)) continue;
            merges++;
            const Clause& nc = ca[neg[j]];
            simp_steps += (uint64_t)nc.size();
            int size = pc.size() - 1;
            bool tautology = false;
            for (int k = 0; k < nc.size(); k++) {
                const Lit q = nc[k];
                if (var(q) == v) continue;
                if (mark[toInt(~q)]) {
                    tautology = true;
                    break;
                }
                if (!mark[toInt(q)]) size++;
            }
            over = !tautology && (++cnt > budget || (clause_lim != -1 && size > clause_lim));
        }
        for (int k = 0; k < pc.size(); k++) mark[toInt(pc[k])] = 0;
        if (over) return true;
    }

    // Eliminate it for good.
    eliminated[v] = 1;
    setDecisionVar(v, false);
    eliminated_vars++;
    if (gate) eliminated_by_gate++;

    if (pos.size() > neg.size()) {
        for (int i = 0; i < neg.size(); i++) mkElimClause(elimclauses, v, ca[neg[i]]);
        mkElimClause(elimclauses, mkLit(v));
    } else {
        for (int i = 0; i < pos.size(); i++) mkElimClause(elimclauses, v, ca[pos[i]]);
        mkElimClause(elimclauses, ~mkLit(v));
    }

    // The resolvents go in while their antecedents are still attached, so the implied test
    // (option rcheck) would find every one of them implied by its own two antecedents, which
    // are about to be removed: it would drop them all and lose the information of v.  The test
    // is therefore suspended for resolvents.  A local vector holds them, since addClause_ may
    // backtrack, which empties add_tmp.
    const bool rcheck = use_rcheck;
    use_rcheck = false;
    vec<Lit> resolvent;
    for (int i = 0; i < pos.size(); i++)
        for (int j = 0; j < neg.size(); j++)
            if (needed(i, j) && merge(ca[pos[i]], ca[neg[j]], v, resolvent) &&
                !addClause_(resolvent)) {
                use_rcheck = rcheck;
                return false;
            }
    use_rcheck = rcheck;

    // No resolvent contains v, so the list has not moved while they were added.  Incremental
    // use keeps every clause of v, both polarities, for restoreEliminated(); the proof then
    // keeps them too (no deletion records), so that bringing them back needs no record.
    FILE* const proof = drup_file;
    if (restorable) {
        if ((int)restore_store.size() < nVars()) restore_store.resize(nVars());
        std::vector<Lit>& store = restore_store[v];
        for (int i = 0; i < cls.size(); i++) {
            const Clause& c = ca[occRef(cls[i])];
            for (int k = 0; k < c.size(); k++) store.push_back(c[k]);
            store.push_back(lit_Undef);
        }
        drup_file = nullptr;
    }
    for (int i = 0; i < cls.size(); i++) removeClause(occRef(cls[i]));
    drup_file = proof;

    // Every clause that watched a literal of v is gone: give back the memory of its lists.
    occurs[v].clear(true);
    watches_bin[mkLit(v)].clear(true);
    watches_bin[~mkLit(v)].clear(true);
    watches[mkLit(v)].clear(true);
    watches[~mkLit(v)].clear(true);

    return backwardSubsumptionCheck(false);
}

//=================================================================================================
// One pass: subsumption to a fixpoint, then every candidate of the heap, until nothing changes.

bool SimpSolver::eliminate_() {
    if (!removeSatisfiedAtLevel0()) return false;
    if (!use_simplification) return true;

    int trail_size_last = trail.size();

    while (n_touched > 0 || bwdsub_assigns < trail.size() || elim_heap.size() > 0) {
        if (interruptRequested()) {
            elim_heap.clear();
            break;
        }
        gatherTouchedClauses();

        if ((subsumption_queue.size() > 0 || bwdsub_assigns < trail.size()) &&
            !backwardSubsumptionCheck(true)) {
            ok = false;
            break;
        }

        if (asynch_interrupt) {
            elim_heap.clear();
            break;
        }

        int cnt = 0;
        bool conflict = false;
        while (!elim_heap.empty()) {
            Var elim = elim_heap.removeMin();
            // The likely next candidate: its occurrence list is requested while this one is
            // tried.
            if (elim_heap.size() > 0) {
                const vec<Occ>& nx = occurs[elim_heap[0]];
                __builtin_prefetch((const Occ*)nx);
            }

            if (interruptRequested()) break;

            if (isEliminated(elim) || value(elim) != lbool_Undef) {
                cnt++;
                continue;
            }

            if (verbosity >= 2 && cnt % 100 == 0)
                printf("c elimination left: %10d\r", elim_heap.size());

            if (use_asymm) {
                // Frozen while its clauses are strengthened, so that it is not put back into the
                // heap it has just left.
                bool was_frozen = frozen[elim];
                frozen[elim] = 1;
                if (!asymmVar(elim)) {
                    conflict = true;
                    break;
                }
                frozen[elim] = was_frozen;
            }

            // Asymmetric branching may have assigned it.
            if (use_elim && value(elim) == lbool_Undef && !frozen[elim] && !eliminateVar(elim)) {
                conflict = true;
                break;
            }

            checkGarbage(simp_garbage_frac);
            cnt++;
        }

        if (conflict) {
            ok = false;
            break;
        }
        assert(asynch_interrupt || subsumption_queue.size() == 0);
    }

    // Clean-up.  New top-level units may satisfy problem clauses that nothing removed yet.
    if (trail.size() != trail_size_last)
        removeSatisfied();
    else {
        int i, j;
        for (i = j = 0; i < clauses.size(); i++)
            if (ca[clauses[i]].mark() == Clause::LIVE) clauses[j++] = clauses[i];
        clauses.shrink(i - j);
    }
    // An interrupted run ends without searching: the compaction would only cost time.
    if (!asynch_interrupt) checkGarbage();

    if (verbosity >= 1 && elimclauses.size() > 0)
        printf("c |  Eliminated clauses:     %10.2f Mb                                      |\n",
               double(elimclauses.size() * sizeof(uint32_t)) / (1024 * 1024));

    return ok;
}

//=================================================================================================
// The whole preprocessing: one pass, then the iterative scheme, then the switch-off step.

bool SimpSolver::eliminate(bool turn_off_elim) {
    (void)turn_off_elim;  // the mode is switched off whatever the caller asks
    bool res = true;
    if (loading) endLoad();

    if (nVars() > 0) {
        if (trail.size() != 0) removeSatisfied();
        res = boundedVariableAddition();
        int n_cls_init = nClauses();

        if (res) res = eliminate_();
        if (res) {
            int n_cls = nClauses();
            int n_vars = nFreeVars();
            if (!quiet) printf("c Reduced to %d vars, %d cls (grow=%d)\n", n_vars, n_cls, grow);

            double ratio = (double)n_cls / n_vars;
            if (asynch_interrupt) {
                // No further round once interrupted.
            } else if (ratio >= 10.0 || n_vars < 10000 || !use_simplification) {
                if (!quiet)
                    printf("c No iterative elimination performed. (vars=%d, c/v ratio=%.1f)\n",
                           n_vars, n_vars == 0 ? 0.0 : ratio);
            } else {
                grow = grow ? doubledGrow(grow) : 8;
                int iter = 0;
                for (int k = 1; grow < 10000 && !interruptRequested(); k++) {
                    // Re-queue every variable that still occurs; the ones that cannot be
                    // eliminated are passed over when popped.  No count changes meanwhile, so
                    // a variable already back in the heap sits where the heap order wants it
                    // and would not move: only the first occurrence inserts.
                    for (int i = 0; i < clauses.size() && !asynch_interrupt; i++) {
                        const Clause& c = ca[clauses[i]];
                        for (int j = 0; j < c.size(); j++)
                            if (!elim_heap.inHeap(var(c[j]))) elim_heap.insert(var(c[j]));
                    }
                    if (asynch_interrupt) break;

                    int n_cls_last = nClauses();
                    int n_vars_last = nFreeVars();

                    res = eliminate_();
                    if (!res || nFreeVars() == n_vars_last) break;

                    iter = k;
                    int n_cls_now = nClauses();
                    int n_vars_now = nFreeVars();
                    double cl_inc_rate = (double)n_cls_now / n_cls_last;
                    double var_dec_rate = (double)n_vars_last / n_vars_now;

                    if (!quiet) {
                        printf("c Reduced to %d vars, %d cls (grow=%d)\n", n_vars_now,
                               n_cls_now, grow);
                        printf("c cl_inc_rate=%.3f, var_dec_rate=%.3f\n",
                               n_cls_last == 0 ? 0.0 : cl_inc_rate,
                               n_vars_now == 0 ? 0.0 : var_dec_rate);
                    }

                    if (n_cls_now > n_cls_init || cl_inc_rate > var_dec_rate) break;

                    grow = doubledGrow(grow);
                }
                if (!quiet) printf("c No. effective iterative eliminations: %d\n", iter);
            }
        }
    }

    turnOffSimplification();
    return res;
}

//=================================================================================================
// Model extension.

void SimpSolver::extendModel() {
    int i, j;
    Lit x;

    for (i = elimclauses.size() - 1; i > 0; i -= j) {
        for (j = elimclauses[i--]; j > 1; j--, i--)
            if ((model[var(toLit(elimclauses[i]))] ^ sign(toLit(elimclauses[i]))) != lbool_False)
                goto next;

        x = toLit(elimclauses[i]);
        model[var(x)] = lbool(!sign(x));
    next:;
    }
}
