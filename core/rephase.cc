/*
 * rephase.cc -- local search calls and rephasing.
 *
 * The CDCL search and the local search engine (utils/zerva.h) cooperate in
 * the manner of Cai & Zhang SAT'21.  The local search is good at finding
 * assignments that falsify few clauses; the CDCL search is good at proving
 * and at pruning.  They meet in three places:
 *
 *   - As a model finder.  Every local search run is given all problem clauses
 *     and the level-0 units and assumptions (plus, for the ordinary call, the core and tier-2
 *     learnt clauses, which are implied and sharpen the landscape).  A run
 *     that satisfies all of them has found a model of the formula.
 *   - As a phase oracle.  Saved phases (Pipatsrisawat & Darwiche SAT'07)
 *     decide which value a decision tries first.  Rephasing periodically
 *     overwrites them with an assignment that is nearly a model: the best one
 *     of all runs, the one of the last run, or the best one of a run started
 *     from the assignment of the longest trail seen so far (an idea close to
 *     the target phases of Biere & Fleury POS'20).  Occasionally all phases
 *     are inverted for diversity.
 *   - As branching feedback.  The variables that sat most often in falsified
 *     clauses during the last run get a bump of VSIDS activity, or of the CHB
 *     participation counter, in proportion to that rate.
 *
 * The ordinary call can also start from the current partial assignment: the
 * assignment is completed by propagating over the solver's own watch lists in
 * a private view (unit propagation first, saved phases for the variables it
 * leaves open, in random order), which gives the local search a start that
 * agrees with everything the CDCL search has decided.  The propagation moves
 * watches and reorders clause literals just as ordinary propagation would;
 * since the view only extends the real assignment, a watch is only ever moved
 * to a literal that is not false in reality, and a reason clause, whose c[0]
 * is true, is never touched, so the engine's watch invariants keep holding.
 *
 * Cost: each call copies the chosen clauses into a new instance of the local
 * search (begin/add_clause/finish; it needs its own occurrence and neighbour
 * lists), which gives the instance back as soon as the run's results are taken (only the conflict
 * rates stay, for the next informed rephasing), and is bounded by a work
 * budget of the engine; the CPU time spent is accumulated in
 * `ls_used_time`.  Random choices here draw from the object's own generator
 * `rng` (utils/crand.h), seeded alike in every object, so runs are reproducible.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/Solver.h"
#include "utils/System.h"

using namespace Kelmora;

bool Solver::buildLocalSearchInstance(bool with_learnts, int64_t max_mems, int64_t stall) {
    // Level-0 units: the trail below the first decision, or all of it.
    const int units = decisionLevel() > 0 ? trail_lim[0] : trail.size();
    // Under assumptions (incremental use) each one is a unit clause too, so that a run that
    // satisfies every clause has found a model the caller can use.
    int64_t num_clauses = (int64_t)clauses.size() + units + assumptions.size();
    if (with_learnts) num_clauses += (int64_t)learnts_core.size() + learnts_tier2.size();
    // Nothing to search on (preprocessing may have removed every clause): no run, as after
    // any other failed build; the CDCL search completes the assignment.
    if (num_clauses == 0) return false;

    // The engine numbers variables from 1; toFormal gives exactly its signed
    // literal (variable v + 1, negative for a negative literal).  Nothing is
    // filtered, not even clauses satisfied at level 0.
    size_t literals = (size_t)units + (size_t)assumptions.size();
    // The clause lists are not in arena order after simplification: both passes
    // request the clauses a few places ahead.
    const int ahead = 16;
    auto count = [&](const vec<CRef>& cs) {
        for (int i = 0; i < cs.size(); i++) {
            if (i + ahead < cs.size()) __builtin_prefetch(&ca[cs[i + ahead]]);
            literals += (size_t)ca[cs[i]].size();
        }
    };
    count(clauses);
    if (with_learnts) {
        count(learnts_core);
        count(learnts_tier2);
    }
    ZERVA::ls_limits limits;
    limits.max_mems = max_mems;
    limits.stall_steps = stall;
    limits.conflict_scale = _opt_confl_trans;
    // Building the neighbourhoods of a large formula takes a while: it polls
    // the interrupt flag too, and an interrupted build is not run.
    limits.interrupt = &asynch_interrupt;
    if (terminate_fn != nullptr) {
        limits.poll = pollTerminate;
        limits.poll_data = this;
    }
    if (!zerva.begin(nVars(), (int)num_clauses, literals, limits)) {
        if (!quiet) printf("c ls solver make space error.\n");
        return false;
    }

    std::vector<int> lits;
    auto add = [&](const vec<CRef>& cs) {
        for (int i = 0; i < cs.size(); i++) {
            if (i + ahead < cs.size()) __builtin_prefetch(&ca[cs[i + ahead]]);
            const Clause& c = ca[cs[i]];
            lits.clear();
            for (int k = 0; k < c.size(); k++) lits.push_back(toFormal(c[k]));
            zerva.add_clause(lits.data(), (int)lits.size());
        }
    };
    add(clauses);
    if (with_learnts) {
        add(learnts_core);
        add(learnts_tier2);
    }
    for (int i = 0; i < units; i++) {
        const int unit = toFormal(trail[i]);
        zerva.add_clause(&unit, 1);
    }
    for (int i = 0; i < assumptions.size(); i++) {
        const int unit = toFormal(assumptions[i]);
        zerva.add_clause(&unit, 1);
    }
    // Occurrence and neighbour lists.
    return zerva.finish();
}

void Solver::buildPropagatedStart() {
    const int n = nVars();
    // As ordinary propagation does first: drop the watchers of removed clauses.
    watches.cleanAll();
    watches_bin.cleanAll();

    std::vector<lbool> view(n);
    std::vector<Var> undecided;  // swap-remove array with positions in `where`
    std::vector<int> where(n, -1);
    for (Var v = 0; v < n; v++) {
        view[v] = value(v);
        if (view[v] == lbool_Undef) {
            where[v] = (int)undecided.size();
            undecided.push_back(v);
        }
    }
    std::vector<Lit> list;  // the view's trail
    list.reserve(n);
    for (int i = 0; i < trail.size(); i++) list.push_back(trail[i]);

    auto val = [&](Lit p) { return view[var(p)] ^ sign(p); };
    auto decide = [&](Lit p) {
        const Var v = var(p);
        view[v] = lbool(!sign(p));
        list.push_back(p);
        const int at = where[v];
        const Var last = undecided.back();
        undecided[at] = last;
        where[last] = at;
        undecided.pop_back();
        where[v] = -1;
    };

    size_t scan = (size_t)qhead;  // the real trail's unpropagated part comes first
    while (!undecided.empty()) {
        while (scan < list.size() && !undecided.empty()) {
            const Lit p = list[scan++];

            vec<Watcher>& wb = watches_bin[p];
            for (int k = 0; k < wb.size(); k++) {
                const Lit other = wb[k].blocker;
                if (val(other) == lbool_Undef) decide(other);
            }

            // Long clauses, as in propagate() but on the view and without the
            // blocker shortcut.  A clause false in the view is left alone.
            vec<Watcher>& ws = watches[p];
            Watcher *i, *j, *end;
            for (i = j = (Watcher*)ws, end = i + ws.size(); i != end;) {
                const CRef cr = i->cref;
                Clause& c = ca[cr];
                const Lit false_lit = ~p;
                if (c[0] == false_lit) c[0] = c[1], c[1] = false_lit;
                assert(c[1] == false_lit);
                i++;

                const Lit first = c[0];
                const Watcher w(cr, first);
                if (val(first) == lbool_True) {
                    *j++ = w;
                    continue;
                }
                for (int k = 2; k < c.size(); k++) {
                    if (val(c[k]) != lbool_False) {
                        c[1] = c[k];
                        c[k] = false_lit;
                        watches[~c[1]].push(w);
                        goto NextClause;
                    }
                }
                *j++ = w;
                if (val(first) == lbool_Undef) decide(first);
            NextClause:;
            }
            ws.shrink_((int)(i - j));
        }
        if (undecided.empty()) break;

        // Propagation is exhausted: an undecided variable takes its saved phase.
        const Var v = undecided[rng.next() % (int)undecided.size()];
        decide(mkLit(v, polarity[v] != 0));
    }

    ls_mediation_soln.resize(n);
    for (Var v = 0; v < n; v++) ls_mediation_soln[v] = view[v] == lbool_True ? 1 : 0;
}

void Solver::printLocalSearchLine(const char* prefix, bool res, double seconds) const {
    if (quiet) return;
    printf("%s%dth) = %d ,unsat= %d -> %d ,when(%" PRIu64 "c,%" PRIu64 "r),steps= %lld,time= %fs\n",
           prefix, ls_call_num, res ? 1 : 0, zerva.initial_unsat(), zerva.best_unsat(), conflicts,
           starts, zerva.steps(), seconds);
}

// A run from a random start or from a kept assignment needs nothing of the engine once its
// instance is built: the watch lists wait packed meanwhile (watch_pack.cc), and whatever the
// run leaves free goes back to the system.  A run from the propagated trail walks them first.
// On an exception (out of memory) the instance goes first, so that the lists find room again.
template <class Run>
bool Solver::runLocalSearch(bool pack, Run run) {
    if (pack) packWatches();
    bool res;
    try {
        res = run();
    } catch (...) {
        zerva.release();
        if (pack) unpackWatches();
        throw;
    }
    zerva.release();
    if (pack) unpackWatches();
    returnFreeMemory();
    return res;
}

bool Solver::call_ls(bool use_up_build, int64_t budget, int64_t stall) {
    if (asynch_interrupt) return false;  // the run is winding down: no new local search
    const double start = cpuTime();
    bool built = false;
    const bool res = runLocalSearch(!use_up_build, [&] {
        if (!buildLocalSearchInstance(true, budget < 0 ? ls_mems_num : budget, stall))
            return false;
        built = true;
        bool found;
        if (use_up_build) {
            buildPropagatedStart();
            found = zerva.run(&ls_mediation_soln);
        } else if (phases_given) {
            // Phases the caller chose: the run starts from them, so that what no clause decides
            // keeps the caller's value.
            ls_mediation_soln.resize(nVars());
            for (Var v = 0; v < nVars(); v++) ls_mediation_soln[v] = polarity[v] ? 0 : 1;
            found = zerva.run(&ls_mediation_soln);
        } else {
            found = zerva.run(nullptr);
        }
        zerva.best_assignment(ls_mediation_soln);
        return found;
    });
    if (!built) return false;
    // Only the counts and the conflict rates are read later (they outlive the instance).
    // Ties go to the later run.
    if (zerva.best_unsat() <= ls_best_unsat_num) {
        ls_best_soln = ls_mediation_soln;
        ls_best_unsat_num = zerva.best_unsat();
    }

    const double elapsed = cpuTime() - start;
    ls_used_time += elapsed;
    ls_call_num++;
    printLocalSearchLine("c LS_normal res(", res, elapsed);
    if (res) solved_by_ls = true;
    return res;
}

bool Solver::call_top_trail_local_search() {
    if (asynch_interrupt) return false;
    const double start = cpuTime();
    bool built = false;
    const bool res = runLocalSearch(true, [&] {
        if (!buildLocalSearchInstance(false, ls_mems_num_top)) return false;
        built = true;
        const int n = nVars();
        top_trail_soln.resize(n, 0);  // sized by the top-level solve; keeps the run's contract
        const bool found = zerva.run(&top_trail_soln);
        zerva.best_assignment(top_trail_local_search_soln);
        return found;
    });
    if (!built) return false;

    const double elapsed = cpuTime() - start;
    ls_used_time += elapsed;
    ls_call_num++;
    printLocalSearchLine("c LS_top_trl res(", res, elapsed);
    if (res) solved_by_ls = true;
    return res;
}

void Solver::phasesFrom(const std::vector<char>& soln) {
    const int n = std::min(nVars(), (int)soln.size());
    for (int v = 0; v < n; v++) polarity[v] = (char)(1 - soln[v]);  // polarity 1 means false
}

bool Solver::rand_rephase_new() {
    const int64_t r = rng.next() % 1000;
    const int64_t b = _opt_ls_best, m = _opt_ls_med, t = _opt_top_trl;
    if (r < b) {
        phasesFrom(ls_best_soln);
    } else if (r < b + m) {
        phasesFrom(ls_mediation_soln);
        trail_search.mediation_used = true;
    } else if (r < b + m + t) {
        // A new top-trail run only when the longest trail has grown since the
        // last unsuccessful one; otherwise its old result is reused.
        if (top_trail_improved) {
            if (call_top_trail_local_search()) {
                ls_mediation_soln = top_trail_local_search_soln;
                return true;
            }
            top_trail_improved = false;
        }
        phasesFrom(top_trail_local_search_soln);
    }

    if (rng.next() % 1000 < _opt_diverse_reverse)
        for (int v = 0; v < nVars(); v++) polarity[v] = (char)!polarity[v];
    return false;
}

void Solver::info_based_rephase() {
    phasesFrom(ls_mediation_soln);
    if (DISTANCE) return;

    // The rates of the last run are at the 0-based indices of in_conflicts.
    const std::vector<int>& listed = zerva.conflict_vars();
    const std::vector<int>& rate = zerva.conflict_rates();
    if (VSIDS) {
        for (int v : listed) {
            activity_VSIDS[v] += rate[v] * var_inc;
            if (activity_VSIDS[v] > 1e100) {
                for (int x = 0; x < nVars(); x++) activity_VSIDS[x] *= 1e-100;
                var_inc *= 1e-100;
                order_heap_VSIDS.refreshKeys();
            }
            if (order_heap_VSIDS.inHeap(v)) order_heap_VSIDS.decrease(v);
        }
    } else {
        for (int v : listed) chb[v].conflicted += (uint32_t)std::max(1, rate[v]);
    }
}

// At the start of an episode: phases from the conflict rates of the last run,
// or from one of the kept assignments (which may run the top-trail search).
bool Solver::rephase() {
    if (rng.next() % 1000 < _opt_info_ratio) {
        info_based_rephase();
        return false;
    }
    if (!rand_rephase_new()) return false;
    solved_by_ls = true;
    return true;
}

// A conflict-free propagation with a long trail, once the phases of the last
// run have been used and the episodes of the freeze have passed.
bool Solver::timeToSearchFromTrail() const {
    return timeToRephase() && trail_search.freeze <= 0 && trail_search.mediation_used &&
           ((int)(nVars() * conflict_ratio) < trail.size() ||
            (int)(max_trail * percent_ratio) < trail.size());
}

bool Solver::searchFromTrail() {
    trail_search.mediation_used = false;
    trail_search.freeze = restarts_gap;
    if (!call_ls(true)) return false;
    solved_by_ls = true;
    return true;
}

// After each learnt clause: the assignment of the longest trail so far, with
// the saved phases for the unassigned variables.
void Solver::rememberLongestTrail() {
    if (trail.size() <= max_trail) return;
    max_trail = trail.size();
    top_trail_improved = true;
    for (int v = 0; v < nVars(); v++) {
        lbool val = value(v);
        if (val == lbool_True) top_trail_soln[v] = 1;
        else if (val == lbool_False) top_trail_soln[v] = 0;
        else top_trail_soln[v] = polarity[v] == 0 ? 1 : 0;
    }
}
