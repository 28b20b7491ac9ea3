/*
 * Solver.cc -- engine state: construction, variables and problem clauses.
 *
 * This file holds the constructor, which copies the engine's settings from a
 * SolverOptions (core/SolverOptions.h) into its fields, variable creation, and
 * the operations that put problem clauses into the engine and take them out
 * again.
 *
 * Clauses are normalised on entry: literals are sorted so that duplicates and
 * complementary pairs become neighbours, literals false at level 0 are dropped,
 * and a clause that is satisfied or tautological is not stored at all.  A unit
 * is asserted and propagated at once.  Every stored clause is attached to the
 * watch-list family of its size: binary clauses live in `watches_bin`, whose
 * blocker is the other literal, so that propagating them never touches clause
 * memory; longer clauses in `watches` (two watched literals, Moskewicz et al.
 * DAC'01, with blocking literals, Chu, Harwood & Stuckey JSAT'09).
 *
 * Removal is lazy: a removed clause gets the mark REMOVED, its watch lists are flagged
 * dirty and lose the stale watchers on their next cleaning, and its words stay
 * in the arena until the next compaction.
 */
#include "core/Solver.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "mtl/Sort.h"

using namespace Kelmora;

//=================================================================================================
// Construction

Solver::Solver(const SolverOptions& opts)
    : buf_len(0),
      drup_buf(nullptr),
      buf_ptr(nullptr),
      drup_write_failed(false),
      drup_bytes(0),
      drup_file(nullptr),
      verbosity(0),
      quiet(false),
      timer(5000),
      VSIDS(false),
      duptime(0),
      starts(0),
      decisions(0),
      rnd_decisions(0),
      propagations(0),
      conflicts(0),
      conflicts_VSIDS(0),
      dec_vars(0),
      clauses_literals(0),
      learnts_literals(0),
      max_literals(0),
      tot_literals(0),
      chrono_backtrack(0),
      non_chrono_backtrack(0),
      duplicates_added_conflicts(0),
      duplicates_added_tier2(0),
      duplicates_added_minimization(0),
      dupl_db_size(0),
      vivified_literals(0),
      ok(true),
      cla_inc(1),
      var_inc(1),
      watches_bin(WatcherDeleted(ca)),
      watches(WatcherDeleted(ca)),
      qhead(0),
      simpDB_assigns(-1),
      simpDB_props(0),
      order_heap_CHB(activity_CHB),
      order_heap_VSIDS(activity_VSIDS),
      order_heap_distance(activity_distance),
      remove_satisfied(true),
      core_lbd_cut(2),
      global_lbd_sum(0),
      lbd_queue(50),
      analyze_toclear_size(0),
      loading(false),
      load_attached(0),
      counter(0),
      asynch_interrupt(false),
      terminate_fn(nullptr),
      terminate_data(nullptr),
      learn_fn(nullptr),
      learn_data(nullptr),
      learn_max(0),
      conflict_limit(UINT64_MAX),
      decision_limit(UINT64_MAX),
      limit_reached(NoLimit),
      next_conflict_event(UINT64_MAX),
      progress_pulse(false),
      next_row_conflicts(UINT64_MAX),
      trailRecord(0),
      vivify_length_after(0),
      vivify_length_before(0),
      s_propagations(0),
      var_iLevel_inc(1),
      my_var_decay(0.6),
      DISTANCE(true),
      ls_mems_num_top(10000000),
      top_trail_improved(false),
      last_switch_starts(0),
      ls_used_time(0),
      ls_call_num(0),
      ls_best_unsat_num(INT32_MAX),
      solved_by_ls(false),
      max_trail(0),
      initial_ls(true),
      target_size(0),
      inprocessing(false),
      inprocess_interval(0),
      inprocess_next(0) {
    applyOptions(opts);
}

// Every setting the engine takes from its options, in one list: the constructor takes them
// all; a change of options on a live object (the library's orvale_set_option) passes the
// options before the change, and only the settings whose option changed are taken, so that
// the values the search has moved on from (var_decay, step_size) stay where it left them.
// The techniques beside the original search are read through forSearch(): under classic they
// are off, whatever their own options say.
void Solver::applyOptions(const SolverOptions& now, const SolverOptions* before) {
    const SolverOptions o = now.forSearch();
    const SolverOptions b = before != nullptr ? before->forSearch() : o;
#define TAKE(field, option) \
    if (before == nullptr || !(b.option == o.option)) field = (decltype(field))o.option
    TAKE(step_size, step_size);
    TAKE(step_size_dec, step_size_dec);
    TAKE(min_step_size, min_step_size);
    TAKE(var_decay, var_decay);
    TAKE(clause_decay, clause_decay);
    TAKE(random_var_freq, random_var_freq);
    TAKE(random_seed, random_seed);
    TAKE(ccmin_mode, ccmin_mode);
    TAKE(phase_saving, phase_saving);
    TAKE(rnd_init_act, rnd_init_act);
    TAKE(garbage_frac, garbage_frac);
    TAKE(restart_first, restart_first);
    TAKE(restart_inc, restart_inc);
    TAKE(min_number_of_learnts_copies, min_number_of_learnts_copies);
    TAKE(dupl_db_init_size, dupl_db_init_size);
    TAKE(max_lbd_dup, max_lbd_dup);
    TAKE(confl_to_chrono, confl_to_chrono);
    TAKE(chrono, chrono);
    TAKE(restarts_gap, restarts_gap);
    TAKE(conflict_ratio, conflict_ratio);
    TAKE(percent_ratio, percent_ratio);
    TAKE(ls_mems_num, ls_mems);
    TAKE(state_change_time, state_change_time);
    TAKE(switch_heristic_mod, switch_heristic_mod);
    TAKE(_opt_info_ratio, info_ratio);
    TAKE(_opt_confl_trans, confl_trans);
    TAKE(_opt_ls_best, ls_best);
    TAKE(_opt_ls_med, ls_med);
    TAKE(_opt_top_trl, top_trl);
    TAKE(_opt_diverse_reverse, diverse_reverse);
    TAKE(ls_first_scale, ls_first_scale);
    TAKE(ls_first_stall, ls_first_stall);
    TAKE(reason_bump, reason_bump);
    TAKE(target_phases, target_phase);
    TAKE(vivify_effort, vivify_effort);
    TAKE(mode_switch_effort, mode_switch_effort);
    TAKE(eager_subsume, eager_subsume);
    if (before == nullptr || b.inprocess_interval != o.inprocess_interval) {
        // The next round is due one interval from now.
        inprocess_interval = (uint64_t)o.inprocess_interval;
        inprocess_next = propagations + inprocess_interval;
    }
#undef TAKE
}

Solver::~Solver() { free(drup_buf); }

//=================================================================================================
// Variables

// The classic Park-Miller style generator on a double seed.
double Solver::drand(double& seed) {
    seed *= 1389796;
    int q = (int)(seed / 2147483647);
    seed -= (double)q * 2147483647;
    return seed / 2147483647;
}

Var Solver::newVar(bool sign, bool dvar) {
    Var v = nVars();
    watches_bin.init(mkLit(v, false));
    watches_bin.init(mkLit(v, true));
    watches.init(mkLit(v, false));
    watches.init(mkLit(v, true));
    vals.push(lbool_Undef);
    vals.push(lbool_Undef);
    vardata.push(mkVarData(CRef_Undef, 0));
    activity_CHB.push(0);
    activity_VSIDS.push(rnd_init_act ? drand(random_seed) * 0.00001 : 0);
    chb.push(ChbData{0, 0, 0, 0});
    seen.push(0);
    polarity.push(sign);
    target_phase.push(0);
    decision.push(0);
    trail.capacity(v + 1);
    // The distance score must exist before the variable enters the heaps.
    activity_distance.push(0);
    var_iLevel_tmp.push(0);
    setDecisionVar(v, dvar);
    seen2.growTo(v + 2, 0);
    pathCs.growTo(v + 2, 0);
    return v;
}

size_t Solver::bytesPerVariable() {
    // What newVar() and a solve add for one variable: the watch lists of its two literals (an
    // empty list and its dirty flag), the values of both, the reason and level, the three
    // scores with their heap entries (position, element, key), the CHB record, the marks,
    // phases and flags, the trail slot, the distance and analysis scratch arrays, and the four
    // local search assignments of a solve.
    const size_t lists = 4 * (sizeof(vec<Watcher>) + 1);
    const size_t values = 2 * sizeof(lbool) + sizeof(VarData);
    const size_t scores = 3 * sizeof(double) + 3 * (2 * sizeof(int) + sizeof(double));
    const size_t records = sizeof(ChbData) + 4 * sizeof(char) + sizeof(Lit);
    const size_t scratch = sizeof(int) + sizeof(uint64_t) + sizeof(int) + 2 * sizeof(Lit);
    const size_t local_search = 4 * sizeof(char);
    return lists + values + scores + records + scratch + local_search;
}

void Solver::setDecisionVar(Var v, bool b) {
    if (b && !decision[v]) dec_vars++;
    else if (!b && decision[v]) dec_vars--;
    decision[v] = b;
    if (b && !order_heap_CHB.inHeap(v)) {
        order_heap_CHB.insert(v);
        order_heap_VSIDS.insert(v);
        order_heap_distance.insert(v);
    }
}

//=================================================================================================
// Problem clauses

bool Solver::addClause_(vec<Lit>& ps) {
    assert(decisionLevel() == 0);
    if (!ok) return false;

    sort(ps);
    if (drup_file) ps.copyTo(add_oc);

    Lit p;
    int i, j;
    if (trail.size() == 0) {
        // Nothing is assigned yet (the usual case while the input is read): no value to look up.
        for (i = j = 0, p = lit_Undef; i < ps.size(); i++) {
            if (ps[i] == ~p) return true;
            if (ps[i] != p) ps[j++] = p = ps[i];
        }
    } else
        for (i = j = 0, p = lit_Undef; i < ps.size(); i++) {
            if (value(ps[i]) == lbool_True || ps[i] == ~p) return true;
            if (value(ps[i]) != lbool_False && ps[i] != p) ps[j++] = p = ps[i];
        }
    ps.shrink(i - j);

    if (drup_file && i != j) {
        binDRUP('a', ps, drup_file);
        binDRUP('d', add_oc, drup_file);
    }

    if (ps.size() == 0) return ok = false;
    if (ps.size() == 1) {
        if (loading) attachPending();
        uncheckedEnqueue(ps[0]);
        return ok = (propagate() == CRef_Undef);
    }
    CRef cr = ca.alloc(ps, false);
    clauses.push(cr);
    if (loading) return true;
    attachClause(cr);
    return true;
}

void Solver::endLoad() {
    attachPending();
    loading = false;
    load_count.clear(true);
}

void Solver::attachPending() {
    const int from = load_attached;
    const int to = clauses.size();
    load_attached = to;
    if (from == to) return;

    // Counts per watched literal: binary clauses in the upper half, so that one array serves
    // both families.
    const int nl = 2 * nVars();
    load_count.growTo(2 * nl, 0);
    int* cnt = load_count;
    for (int i = from; i < to; i++) {
        const Clause& c = ca[clauses[i]];
        const int off = c.size() == 2 ? nl : 0;
        cnt[off + toInt(~c[0])]++;
        cnt[off + toInt(~c[1])]++;
    }

    // Each list grows once to its final size; the counts go back to zero on the way.
    for (int i = from; i < to; i++) {
        const Clause& c = ca[clauses[i]];
        const bool bin = c.size() == 2;
        OccLists<Lit, vec<Watcher>, WatcherDeleted>& ws = bin ? watches_bin : watches;
        for (int k = 0; k < 2; k++) {
            const Lit w = ~c[k];
            int& n = cnt[(bin ? nl : 0) + toInt(w)];
            if (n != 0) {
                ws[w].capacity(ws[w].size() + n);
                n = 0;
            }
        }
    }

    for (int i = from; i < to; i++) {
        const CRef cr = clauses[i];
        const Clause& c = ca[cr];
        OccLists<Lit, vec<Watcher>, WatcherDeleted>& ws = c.size() == 2 ? watches_bin : watches;
        ws[~c[0]].push_(Watcher(cr, c[1]));
        ws[~c[1]].push_(Watcher(cr, c[0]));
        clauses_literals += c.size();
    }
}

void Solver::attachClause(CRef cr) {
    const Clause& c = ca[cr];
    assert(c.size() > 1);
    OccLists<Lit, vec<Watcher>, WatcherDeleted>& ws = c.size() == 2 ? watches_bin : watches;
    ws[~c[0]].push(Watcher(cr, c[1]));
    ws[~c[1]].push(Watcher(cr, c[0]));
    if (c.learnt()) learnts_literals += c.size();
    else clauses_literals += c.size();
}

void Solver::detachClause(CRef cr, bool strict) {
    const Clause& c = ca[cr];
    assert(c.size() > 1);
    OccLists<Lit, vec<Watcher>, WatcherDeleted>& ws = c.size() == 2 ? watches_bin : watches;
    if (strict) {
        remove(ws[~c[0]], Watcher(cr, c[1]));
        remove(ws[~c[1]], Watcher(cr, c[0]));
    } else {
        ws.smudge(~c[0]);
        ws.smudge(~c[1]);
    }
    if (c.learnt()) learnts_literals -= c.size();
    else clauses_literals -= c.size();
}

void Solver::removeClause(CRef cr) {
    Clause& c = ca[cr];
    if (drup_file) {
        if (c.mark() != REMOVED) binDRUP('d', c, drup_file);
        else if (!quiet) printf("c Bug. I don't expect this to happen.\n");
    }
    detachClause(cr);
    // A removed reason leaves its literal assigned, with no reason.
    if (locked(c)) {
        Lit implied = c.size() != 2 ? c[0] : (value(c[0]) == lbool_True ? c[0] : c[1]);
        vardata[var(implied)].reason = CRef_Undef;
    }
    c.mark(REMOVED);
    ca.free(cr);
}

bool Solver::locked(const Clause& c) const {
    int i = c.size() != 2 ? 0 : (value(c[0]) == lbool_True ? 0 : 1);
    return value(c[i]) == lbool_True && reason(var(c[i])) != CRef_Undef &&
           ca.lea(reason(var(c[i]))) == &c;
}

bool Solver::satisfied(const Clause& c) const {
    for (int i = 0; i < c.size(); i++)
        if (value(c[i]) == lbool_True) return true;
    return false;
}
