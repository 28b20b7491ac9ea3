/*
 * SimpSolver.cc -- the frame of the preprocessing layer.
 *
 * Preprocessing needs to know, for any variable, every problem clause it occurs in; the engine
 * only knows watch lists.  This file keeps the occurrence data exact while the simplification
 * mode is on by wrapping the engine's clause operations: addClause_ records every stored clause
 * in occurs, n_occ, touched and the subsumption queue; removeClause decrements the counts and
 * flags the lists for lazy cleaning; strengthenClause removes one literal at once from both the
 * clause and the list of its variable.  Removing a clause is thus O(1) per literal (a counter, a
 * heap re-sift and a dirty flag) and a list pays for its stale entries once, when it is next
 * looked up.
 *
 * The elimination heap is kept current incrementally: every count change re-sifts the one
 * variable it concerns, so the candidate taken next is always the cheapest one (Een, Biere
 * SAT'05).  A variable that is frozen, eliminated or assigned is never put back into the heap.
 *
 * Compaction during preprocessing keeps the abstraction words of problem clauses (the arena
 * copies the current setting) and relocates the occurrence lists first, so the compacted arena
 * lays problem clauses out by variable; the switch-off step compacts once more with the setting
 * off, which strips the word from every problem clause before the search.
 */
#include "simp/SimpSolver.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "mtl/Alg.h"
#include "mtl/Sort.h"

using namespace Kelmora;

//=================================================================================================
// Construction.

SimpSolver::SimpSolver(const SolverOptions& opts)
    : Solver(opts),
      parsing(false),
      restorable(false),
      merges(0),
      asymm_lits(0),
      eliminated_vars(0),
      restored_vars(0),
      substituted_vars(0),
      elimorder(1),
      use_simplification(true),
      occurs(ClauseDeleted(ca, occ_ref_mask)),
      elim_heap(ElimLt(n_occ)),
      bwdsub_assigns(0),
      n_touched(0),
      load_vars_logged(0),
      load_heap_vars(0) {
    // The scratch unit must carry an abstraction word like every subsumer, so the arena's extra
    // field goes on before it is allocated.
    vec<Lit> dummy(1, lit_Undef);
    ca.extra_clause_field = true;
    bwdsub_tmpunit = ca.alloc(dummy, false);
    remove_satisfied = false;
    setOccRefBits(refBitsFor(ca.capacity()));
    applySimpOptions(opts, nullptr);
}

void SimpSolver::applyOptions(const SolverOptions& now, const SolverOptions* before) {
    Solver::applyOptions(now, before);
    applySimpOptions(now, before);
}

// The simplifier's settings, as Solver::applyOptions takes the engine's.
void SimpSolver::applySimpOptions(const SolverOptions& now, const SolverOptions* before) {
#define TAKE(field, option) \
    if (before == nullptr || !(before->option == now.option)) field = now.option
    TAKE(grow, grow);
    TAKE(clause_lim, clause_lim);
    TAKE(subsumption_lim, subsumption_lim);
    TAKE(simp_garbage_frac, simp_garbage_frac);
    TAKE(use_asymm, use_asymm);
    TAKE(use_rcheck, use_rcheck);
    TAKE(use_elim, use_elim);
#undef TAKE
    // The techniques beside the original search, through forSearch() (off under classic).
    const SolverOptions o = now.forSearch();
    const SolverOptions b = before != nullptr ? before->forSearch() : o;
#define TAKE(field, option) \
    if (before == nullptr || !(b.option == o.option)) field = o.option
    TAKE(use_elim_gates, elim_gates);
    TAKE(use_bva, bva);
    TAKE(bva_effort, bva_effort);
    TAKE(use_substitute, substitute);
    TAKE(use_probe, probe);
    TAKE(probe_effort, probe_effort);
    TAKE(use_vivify_irred, vivify_irred);
    TAKE(vivify_irred_effort, vivify_irred_effort);
    TAKE(use_elim_rounds, elim_rounds);
    TAKE(elim_effort, elim_effort);
    TAKE(use_transred, transred);
    TAKE(transred_effort, transred_effort);
#undef TAKE
    updateInprocessing();
}

SimpSolver::~SimpSolver() {}

Var SimpSolver::newVar(bool sign, bool dvar) {
    Var v = Solver::newVar(sign, dvar);
    frozen.push((char)false);
    eliminated.push((char)false);

    if (use_simplification) {
        n_occ.push(0);
        n_occ.push(0);
        occurs.init(v);
        touched.push(0);
        // While loading, the heap learns of the variable in the replay of attachPending(), at
        // the same point of the sequence as here.
        if (!loading) {
            elim_heap.insert(v);
            load_heap_vars = v + 1;
        }
    }
    return v;
}

size_t SimpSolver::bytesPerVariable() {
    // Beside the engine's: the frozen and eliminated flags, the occurrence list of the variable
    // (an empty list and its dirty flag), the occurrence counts of both literals, the touched
    // flag, the elimination heap's entries, the clauses kept for restoring, and the merge marks.
    return Solver::bytesPerVariable() + 2 * sizeof(char) + sizeof(vec<Occ>) + 1 +
           2 * sizeof(int) + sizeof(char) + 2 * sizeof(int) + sizeof(std::vector<Lit>) +
           2 * sizeof(char);
}

//=================================================================================================
// Clause operations that keep the occurrence data current.

bool SimpSolver::addClause_(vec<Lit>& ps) {
#ifndef NDEBUG
    for (int i = 0; i < ps.size(); i++) assert(!isEliminated(var(ps[i])));
#endif
    int nclauses = clauses.size();

    if (use_rcheck) {
        // The probe propagates: it must see every clause stored so far.
        if (loading) attachPending();
        if (implied(ps)) return true;
    }

    if (!Solver::addClause_(ps)) return false;

    // Clauses read from the input are the premises of the proof; everything added later
    // (resolvents above all) must be announced to the checker.
    if (!parsing && drup_file) binDRUP('a', ps, drup_file);

    // The engine tells whether it stored the clause only through the length of `clauses`:
    // satisfied, tautological and unit clauses leave it unchanged.  While loading, the
    // occurrence data of a stored clause waits for attachPending().
    if (use_simplification && loading && clauses.size() == nclauses + 1 &&
        nVars() != load_vars_logged) {
        // Variables created since the last stored clause enter the heap before this one counts.
        load_var_log.push(clauses.size() - 1);
        load_var_log.push(nVars());
        load_vars_logged = nVars();
    }
    if (use_simplification && !loading && clauses.size() == nclauses + 1) {
        CRef cr = clauses.last();
        const Clause& c = ca[cr];

        // A new clause is a subsumer candidate at once; the marks of the next gathering keep it
        // from being used twice when nothing changed in between.
        subsumption_queue.insert(cr);
        fitOccurrence(cr);
        uint32_t all, twice;
        occKeys(c, all, twice);
        for (int i = 0; i < c.size(); i++) {
            Var x = var(c[i]);
            occurs[x].push(cr | occKeyIn(all, twice, x));
            countOccurrence(c[i]);
        }
    }
    return true;
}

void SimpSolver::removeClause(CRef cr) {
    const Clause& c = ca[cr];

    if (use_simplification)
        for (int i = 0; i < c.size(); i++) {
            n_occ[toInt(c[i])]--;
            updateElimHeap(var(c[i]));
            occurs.smudge(var(c[i]));
        }

    Solver::removeClause(cr);
}

void SimpSolver::updateElimHeap(Var v) {
    assert(use_simplification);
    // A frozen, eliminated or assigned variable is re-sifted while it is still in the heap (it
    // is passed over when popped) but never inserted again.
    if (elim_heap.inHeap(v) || (!frozen[v] && !isEliminated(v) && value(v) == lbool_Undef))
        elim_heap.update(v);
}

bool SimpSolver::strengthenClause(CRef cr, Lit l) {
    Clause& c = ca[cr];
    assert(decisionLevel() == 0);
    assert(use_simplification);

    // The shorter clause may subsume others it did not subsume before.
    subsumption_queue.insert(cr);

    // The shorter clause goes into the proof before the longer one leaves it.
    if (drup_file) binDRUP_strengthen(c, l, drup_file);

    if (c.size() == 2) {
        // What remains is a unit: it becomes a top-level assignment below rather than a watched
        // clause, so the two-literal clause is removed altogether.
        removeClause(cr);
        c.strengthen(l);
    } else {
        if (drup_file) binDRUP('d', c, drup_file);

        detachClause(cr, true);
        c.strengthen(l);
        attachClause(cr);
        removeOccurrence(var(l), cr);
        n_occ[toInt(l)]--;
        updateElimHeap(var(l));
    }

    if (c.size() != 1) return true;

    Lit u = c[0];
    if (value(u) == lbool_False) return false;
    if (value(u) == lbool_Undef) uncheckedEnqueue(u, decisionLevel(), CRef_Undef);
    return propagate() == CRef_Undef;
}

// cr is live, so it is in the list exactly once.
void SimpSolver::removeOccurrence(Var v, CRef cr) {
    vec<Occ>& os = occurs[v];
    int j = 0;
    while (occRef(os[j]) != cr) j++;
    assert(j < os.size());
    for (; j + 1 < os.size(); j++) os[j] = os[j + 1];
    os.pop();
}

void SimpSolver::encodeOccurrences(int bits) {
    const uint32_t old_mask = occ_ref_mask;
    setOccRefBits(bits);
    for (int v = 0; v < occurs.occs.size(); v++) {
        vec<Occ>& os = occurs.occs[v];
        // The clauses lie all over the arena: all of the list's are requested first.
        for (int j = 0; j < os.size(); j++) __builtin_prefetch(&ca[os[j] & old_mask]);
        for (int j = 0; j < os.size(); j++) {
            const CRef cr = os[j] & old_mask;
            assert(cr <= occ_ref_mask);
            os[j] = mkOcc(cr, ca[cr], v);
        }
    }
}

void SimpSolver::setFrozen(Var v, bool b) {
    frozen[v] = (char)b;
    if (use_simplification && !b) updateElimHeap(v);
}

void SimpSolver::removeSatisfied() {
    int i, j;
    for (i = j = 0; i < clauses.size(); i++) {
        const Clause& c = ca[clauses[i]];
        if (c.mark() != Clause::LIVE) continue;
        if (satisfied(c))
            removeClause(clauses[i]);
        else
            clauses[j++] = clauses[i];
    }
    clauses.shrink(i - j);
}

//=================================================================================================
// Solving.

lbool SimpSolver::solve_(bool do_simp, bool turn_off_simp) {
    vec<Var> extra_frozen;
    lbool result = lbool_True;

    do_simp &= use_simplification;

    if (do_simp) {
        // Assumption variables must survive preprocessing, but only for this call.
        for (int i = 0; i < assumptions.size(); i++) {
            Var v = var(assumptions[i]);
            assert(!isEliminated(v));
            if (!frozen[v]) {
                setFrozen(v, true);
                extra_frozen.push(v);
            }
        }
        result = lbool(eliminate(turn_off_simp));
    }

    if (result == lbool_True)
        result = Solver::solve_();
    else if (verbosity >= 1)
        printf("c ==============================================================================="
               "\n");

    // Only a model of the reduced formula is extended; an unknown verdict (an interrupted
    // search) has none.  The extended model is checked before it is an answer.
    if (result == lbool_True) {
        extendModel();
        if (!modelHolds()) result = lbool_Undef;  // internal_error says why
        // The variables added by bounded variable addition are the solver's own: the model
        // ends before them.
        if (bva_first_var >= 0 && model.size() > bva_first_var)
            model.shrink(model.size() - bva_first_var);
    }

    if (do_simp)
        for (int i = 0; i < extra_frozen.size(); i++) setFrozen(extra_frozen[i], false);

    return result;
}

lbool SimpSolver::solveLimited(const vec<Lit>& assumps, bool do_simp, bool turn_off_simp) {
    assumps.copyTo(assumptions);
    return solve_(do_simp, turn_off_simp);
}

//=================================================================================================
// The switch-off step.

void SimpSolver::turnOffSimplification() {
    use_simplification = false;
    remove_satisfied = true;
    ca.extra_clause_field = false;

    // After an interrupt the run is about to end: the work below would only delay it.  Nothing
    // reads the occurrence data once simplification is off, and the decision heaps skip
    // eliminated variables when they pop them; the memory goes with the object.
    if (asynch_interrupt) return;

    touched.clear(true);
    occurs.clear(true);
    n_occ.clear(true);
    merge_mark.clear(true);
    gate_mark.clear(true);
    elim_pos.clear(true);
    elim_neg.clear(true);
    elim_heap.clear(true);
    elim_heap.indices.clear(true);  // an elimination round during the search regrows it
    subsumption_queue.clear(true);
    // The occurrence lists were small blocks all over the heap: their pages go back to the
    // system before the compaction below allocates a second arena.
    returnFreeMemory();

    // With the extra field off, this compaction strips the abstraction word from every problem
    // clause (learnt clauses keep their trailing words).  It holds the old and the new arena at
    // once, the peak of preprocessing: the decision heaps' arrays (36 bytes a variable) are
    // given back meanwhile, as the rebuild below replaces their contents anyway.
    order_heap_CHB.clear(true);
    order_heap_VSIDS.clear(true);
    order_heap_distance.clear(true);
    garbageCollect();

    // Eliminated variables are no longer decision variables; the decision heaps must forget them.
    rebuildOrderHeap();
}

//=================================================================================================
// Compaction.

void SimpSolver::garbageCollect() {
    // Unlike the engine's version, the target arena inherits the current extra-field setting, so
    // that compacting during preprocessing keeps the abstraction words.
    ClauseAllocator to(ca.size() > ca.wasted() ? ca.size() - ca.wasted() : 0);
    to.extra_clause_field = ca.extra_clause_field;

    relocAll(to);
    Solver::relocAll(to);

    if (verbosity >= 2)
        printf("c |  Garbage collection:   %12d bytes => %12d bytes             |\n",
               (int)(ca.size() * ClauseAllocator::Unit_Size),
               (int)(to.size() * ClauseAllocator::Unit_Size));
    to.moveTo(ca);
    // Elimination frees and regrows occurrence lists all the time; the allocator keeps the freed
    // blocks resident unless asked.  (The search's compactions free one large block, which goes
    // back by itself.)
    if (use_simplification) returnFreeMemory();
}

void SimpSolver::relocAll(ClauseAllocator& to) {
    if (!use_simplification) return;

    // Relocating the occurrence lists first lays problem clauses out by variable.  The live
    // clauses all fit in the new arena as it starts, so their references do too; the entries
    // get the width of that arena and signatures of the clauses as they are now.
    occurs.cleanAll();
    const uint32_t old_mask = occ_ref_mask;
    const int bits = refBitsFor(to.capacity());
    // At the same width each entry keeps its signature, which still covers its clause.
    const bool keep = bits == occ_ref_bits;
    if (!keep) setOccRefBits(bits);
    for (int v = 0; v < nVars(); v++) {
        vec<Occ>& cs = occurs[v];
        for (int j = 0; j < cs.size(); j++) {
            CRef cr = cs[j] & old_mask;
            ca.reloc(cr, to);
            assert(cr <= occ_ref_mask);
            cs[j] = cr | (keep ? cs[j] & ~old_mask : occKey(to[cr], v));
        }
    }

    // Queued clauses may already be removed; they are copied anyway so that no entry is left
    // pointing into the old arena, and the queue passes over them by their mark.
    for (int i = 0; i < subsumption_queue.size(); i++) ca.reloc(subsumption_queue[i], to);

    ca.reloc(bwdsub_tmpunit, to);
}
