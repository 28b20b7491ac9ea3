/*
 * solve.cc -- the top-level solve.
 *
 * A solve first gives the local search one try on the whole formula (random
 * start): on many satisfiable instances it finds a model before any
 * conflict.  Then an initial phase of about 10,000 conflicts runs in VSIDS
 * mode with the distance heap, and the main loop alternates CHB mode (Luby
 * restart budgets) and VSIDS mode (LBD-average restarts) every
 * `switch_heristic_mod` + 1 episodes, a schedule in the spirit of the learning-rate
 * heuristics (Liang, Ganesh, Poupart & Czarnecki AAAI'16, SAT'16) combined with VSIDS as in
 * Luo, Li, Xiao, Manyà & Lü (IJCAI'17).  Between
 * episodes the duplicate learnt table is cleaned when it outgrows its limit.
 *
 * The loop has no budget of its own; it ends with a verdict, or with unknown
 * when the interrupt flag is raised (SIGINT, SIGXCPU from the CPU limit, the
 * wall-clock limit, or the conflict and decision limits of progress.cc).
 */
#include <cstdio>

#include "core/Solver.h"
#include "utils/Pulse.h"

using namespace Kelmora;

// The x-th element (from 0) of the Luby sequence with base y:
// 1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, ... for y = 2.
static double luby(double y, int x) {
    int size, seq;
    for (size = 1, seq = 0; size < x + 1; seq++, size = 2 * size + 1) {
    }
    while (size - 1 != x) {
        size = (size - 1) >> 1;
        seq--;
        x = x % size;
    }
    return pow(y, seq);
}

lbool Solver::solve_() {
    if (loading) endLoad();
    model.clear();
    conflict.clear();
    internal_error.clear();
    solved_by_ls = false;  // a model found by an earlier solve's local search is not this one's
    if (!ok) return lbool_False;
    if (solves++ > 0) beginLaterSolve();  // incremental.cc

    ls_mediation_soln.resize(nVars(), 0);
    ls_best_soln.resize(nVars(), 0);
    top_trail_soln.resize(nVars(), 0);
    top_trail_local_search_soln.resize(nVars(), 0);

    lbool status = lbool_Undef;

    if (verbosity >= 1) {
        printf("c ============================[ Search Statistics ]==============================\n");
        printf("c | Conflicts |          ORIGINAL         |          LEARNT          | Progress |\n");
        printf("c |           |    Vars  Clauses Literals |    Limit  Clauses Lit/Cl |          |\n");
        printf("c ===============================================================================\n");
        printf("c parameters for tramory: \n");
        printf("c conflict_ratio=%.2f, \tpercent_ratio=%.2f, \trestarts_gap=%d\n", conflict_ratio,
               percent_ratio, restarts_gap);
        printf("c parameters for rand rephase: \n");
        printf("c ls_best=%d, \tls_med=%d, \ttop_trl=%d,\tdiverse_reverse=%d\n", _opt_ls_best,
               _opt_ls_med, _opt_top_trl, _opt_diverse_reverse);
        printf("c parameters for LS information: \n");
        printf("c info_ratio=%d, \tconfl_trans=%d\n", _opt_info_ratio, _opt_confl_trans);
        printf("c parameters for switch branching strategy: \n");
        printf("c branching_change=%d\n", switch_heristic_mod);
        printf("c ===============================================================================\n");
    }
    add_tmp.clear();

    // Rows of the table above while the search runs (progress.cc); the pulse only raises a
    // flag, and is stopped when this function returns.
    Pulse pulse;
    next_row_conflicts = UINT64_MAX;
    next_conflict_event.store(terminate_fn != nullptr ? 0 : conflict_limit);
    if (verbosity >= 1)
        pulse.start(500, 60000, progressPulse, this);
    limitReachedBeforeSearch();

    // Initial phase: one local search on the whole formula, then VSIDS.
    bool fls_res = initial_ls && call_ls(false, firstLocalSearchBudget(), firstLocalSearchStall());
    for (size_t i = 0; i < ls_mediation_soln.size(); i++)
        top_trail_local_search_soln[i] = ls_mediation_soln[i];

    VSIDS = true;
    int init = 10000;
    if (fls_res) status = lbool_True;
    else
        while (status == lbool_Undef && init > 0 && !asynch_interrupt) status = search(init);

    // Main loop: CHB and VSIDS alternate.
    VSIDS = false;
    duplicates_added_conflicts = 0;
    duplicates_added_tier2 = 0;
    duplicates_added_minimization = 0;
    dupl_db_size = 0;
    int curr_restarts = 0;
    uint64_t dupl_db_size_limit = dupl_db_init_size;
    startModeSchedule();  // mode_switch.cc

    while (status == lbool_Undef && !asynch_interrupt) {
        if (dupl_db_size >= dupl_db_size_limit) cleanDuplicates(dupl_db_size_limit);

        int nof_conflicts;
        if (VSIDS) {
            nof_conflicts = INT32_MAX;
        } else {
            double rest_base = luby(restart_inc, curr_restarts);
            nof_conflicts = (int)(rest_base * restart_first);
            curr_restarts++;
        }
        status = search(nof_conflicts);

        if (timeToSwitchMode()) {
            VSIDS = !VSIDS;
            if (VSIDS && target_phases) resetTargetPhase();
            if (!quiet) {
                printf("c Swith %d\n", VSIDS ? 1 : 0);
                fflush(stdout);
            }
            modeSwitched();
        }
    }

    if (verbosity >= 1)
        printf("c ===============================================================================\n");

    if (drup_file && status == lbool_False) binDRUP_flush(drup_file);

    if (status == lbool_True) {
        model.growTo(nVars());
        if (solved_by_ls)
            for (int i = 0; i < nVars(); i++)
                model[i] = ls_mediation_soln[i] ? lbool_True : lbool_False;
        else
            for (int i = 0; i < nVars(); i++) model[i] = value(i);
    } else if (status == lbool_False && conflict.size() == 0) {
        ok = false;
    }

    cancelUntil(0);
    return status;
}
