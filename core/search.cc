/*
 * search.cc -- one restart episode of the CDCL loop.
 *
 * The loop propagates; on a conflict it locates the conflict level, learns a
 * first-UIP clause, backtracks (chronologically when the jump would be long,
 * Nadel & Ryvchin SAT'18), files the clause into a tier by its LBD and by how
 * often the same clause was learnt before, and asserts it.  Without a
 * conflict it tests the restart rule, runs the scheduled database reductions
 * and takes a decision.
 *
 * Two restart policies, one per branching mode: in CHB mode a conflict
 * budget (the top-level solve computes it from the Luby sequence, Luby,
 * Sinclair & Zuckerman IPL'93); in VSIDS mode the moving-average LBD rule of
 * Audemard & Simon (CP'12): restart when the recent LBDs, averaged
 * over a window of 50 and scaled by 0.8, exceed the global average.
 *
 * Local search enters at two points: at the start of an episode, once enough
 * episodes have passed, the saved phases are reset from local search results
 * (rephasing); and after a conflict-free propagation with a long trail, the
 * local search may be started from the current assignment.  Either can find
 * a model, which then ends the episode.
 *
 * The loop also watches the interrupt flag (SIGINT, or SIGXCPU from the CPU
 * limit): it is checked once per conflict and at every restart, and an
 * interrupted episode returns unknown at decision level 0.  The conflict and
 * decision limits and the progress rows cost one compare per conflict and one
 * per decision (progress.cc); a reached limit raises the same flag.
 */
#include <cstdlib>

#include "core/Solver.h"

using namespace Kelmora;

lbool Solver::search(int& nof_conflicts) {
    assert(ok);
    int backtrack_level;
    int lbd;
    bool cached = false;
    starts++;
    freeze_ls_restart_num--;
    bool can_call_ls = true;

    // Rephasing from local search results.
    if (starts > (uint64_t)state_change_time) {
        if (rng.next() % 1000 < _opt_info_ratio) {
            info_based_rephase();
        } else if (rand_rephase_new()) {
            solved_by_ls = true;
            return lbool_True;
        }
    }

    // Learnt clause vivification on its growing conflict schedule.
    if (conflicts >= (uint64_t)(curSimplify * nbconfbeforesimplify)) {
        nbSimplifyAll++;
        if (!simplifyAll()) return lbool_False;
        curSimplify = (conflicts / nbconfbeforesimplify) + 1;
        nbconfbeforesimplify += incSimplify;
    }

    for (;;) {
        CRef confl = propagate();

        if (confl != CRef_Undef) {
            // ------------------------------------------------------ conflict
            if (VSIDS) {
                if (--timer == 0 && var_decay < 0.95) timer = 5000, var_decay += 0.01;
            } else if (step_size > min_step_size) {
                step_size -= step_size_dec;
            }

            conflicts++;
            nof_conflicts--;
            if (conflicts >= next_conflict_event.load(std::memory_order_relaxed)) conflictEvent();
            ConflictData data = FindConflictLevel(confl);
            if (data.nHighestLevel == 0) return lbool_False;
            if (data.bOnlyOneLitFromHighest) {
                cancelUntil(data.nHighestLevel - 1);
                if (asynch_interrupt) {
                    cancelUntil(0);
                    return lbool_Undef;
                }
                continue;
            }

            learnt_clause.clear();
            DISTANCE = conflicts <= 50000;
            if (VSIDS && DISTANCE) collectFirstUIP(confl);
            analyze(confl, learnt_clause, backtrack_level, lbd);

            if ((confl_to_chrono < 0 || (uint64_t)confl_to_chrono <= conflicts) && chrono > -1 &&
                (decisionLevel() - backtrack_level) >= chrono) {
                ++chrono_backtrack;
                cancelUntil(data.nHighestLevel - 1);
            } else {
                ++non_chrono_backtrack;
                cancelUntil(backtrack_level);
            }

            lbd--;
            if (VSIDS) {
                conflicts_VSIDS++;
                lbd_queue.push(lbd);
                global_lbd_sum += (lbd > 50 ? 50 : lbd);
                cached = false;
            }

            if (learnt_clause.size() == 1) {
                uncheckedEnqueue(learnt_clause[0]);
            } else {
                CRef cr = ca.alloc(learnt_clause, true);
                Clause& c = ca[cr];
                c.set_lbd(lbd);
                const uint32_t m = min_number_of_learnts_copies;
                uint32_t id = 0;
                if ((uint32_t)lbd <= max_lbd_dup) {
                    dup_codes.clear();
                    for (int i = 0; i < learnt_clause.size(); i++)
                        dup_codes.push_back((uint32_t)learnt_clause[i].x);
                    id = (uint32_t)is_duplicate(dup_codes);
                    if (id == m + 1) duplicates_added_conflicts++;
                    if (id == m) duplicates_added_tier2++;
                }
                if (lbd <= core_lbd_cut || id == m + 1) {
                    learnts_core.push(cr);
                    c.mark(CORE);
                } else if (lbd <= 6 || id == m) {
                    learnts_tier2.push(cr);
                    c.mark(TIER2);
                    c.touched() = (uint32_t)conflicts;
                } else {
                    learnts_local.push(cr);
                    claBumpActivity(c);
                }
                attachClause(cr);
                uncheckedEnqueue(learnt_clause[0], backtrack_level, cr);
            }
            if (drup_file) binDRUP('a', learnt_clause, drup_file);

            if (VSIDS) varDecayActivity();
            claDecayActivity();

            // Remember the assignment of the longest trail for rephasing.
            if (trail.size() > max_trail) {
                max_trail = trail.size();
                top_trail_improved = true;
                for (int v = 0; v < nVars(); v++) {
                    lbool val = value(v);
                    if (val == lbool_True) top_trail_soln[v] = 1;
                    else if (val == lbool_False) top_trail_soln[v] = 0;
                    else top_trail_soln[v] = polarity[v] == 0 ? 1 : 0;
                }
            }

            if (asynch_interrupt) {
                cancelUntil(0);
                return lbool_Undef;
            }
        } else {
            // --------------------------------------------------- no conflict
            if (starts > (uint64_t)state_change_time && can_call_ls) {
                if (freeze_ls_restart_num <= 0 && mediation_used &&
                    ((int)(nVars() * conflict_ratio) < trail.size() ||
                     (int)(max_trail * percent_ratio) < trail.size())) {
                    mediation_used = false;
                    freeze_ls_restart_num = restarts_gap;
                    if (call_ls(true)) {
                        solved_by_ls = true;
                        return lbool_True;
                    }
                    can_call_ls = false;
                }
            }

            bool restart = false;
            if (!VSIDS) {
                restart = nof_conflicts <= 0;
            } else if (!cached) {
                restart = lbd_queue.full() &&
                          (lbd_queue.avg() * 0.8 > global_lbd_sum / (float)conflicts_VSIDS);
                cached = true;
            }
            if (restart || asynch_interrupt) {
                lbd_queue.clear();
                cached = false;
                cancelUntil(0);
                return lbool_Undef;
            }

            if (decisionLevel() == 0 && !simplify()) return lbool_False;

            if (conflicts >= next_T2_reduce) {
                next_T2_reduce = conflicts + 10000;
                reduceDB_Tier2();
            }
            if (conflicts >= next_L_reduce) {
                next_L_reduce = conflicts + 15000;
                reduceDB();
            }

            if (decisions >= decision_limit) {
                decisionLimitReached();
                cancelUntil(0);
                return lbool_Undef;
            }
            decisions++;
            Lit next = pickBranchLit();
            if (next == lit_Undef) return lbool_True;
            newDecisionLevel();
            uncheckedEnqueue(next, decisionLevel());
        }
    }
}
