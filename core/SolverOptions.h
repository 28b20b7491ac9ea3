/*
 * SolverOptions.h -- every setting of Orvale in one value type.
 *
 * A SolverOptions holds the value of every command-line option.  Its default constructor gives
 * each field the default of its row in the option table (core/SolverOptions.cc), the only place
 * where an option is declared; the command line is parsed into one with parseOptions() and the
 * same table.  The engine and the simplifier are constructed from one (Solver(const
 * SolverOptions&), SimpSolver(const SolverOptions&)), so any number of solver objects with
 * default or chosen settings can live in one process.
 *
 * Field names are those of the engine fields they initialise, where there is one.
 */
#ifndef Kelmora_SolverOptions_h
#define Kelmora_SolverOptions_h

#include <cstdint>

#include "utils/Options.h"

namespace Kelmora {

struct SolverOptions {
    // ---- Read by the engine's constructor (core/Solver.cc) ----
    // Branching scores and restarts.
    double step_size;        // CHB learning rate at the start
    double step_size_dec;    // its decrement per conflict
    double min_step_size;    // its floor
    double var_decay;        // VSIDS decay factor
    double clause_decay;     // clause activity decay factor
    double random_var_freq;  // stored only: decisions are never random
    double random_seed;      // seed of the random initial activities
    bool rnd_init_act;       // small random initial VSIDS activities
    int32_t ccmin_mode;      // learnt minimisation: 0 none, 1 basic, 2 deep
    int32_t phase_saving;    // 0 none, 1 limited, 2 full
    int32_t restart_first;   // Luby restart unit
    double restart_inc;      // Luby base
    double garbage_frac;     // wasted arena fraction that triggers compaction
    int32_t chrono;          // level distance that triggers chronological backtracking
    int32_t confl_to_chrono; // conflicts before chronological backtracking may be used
    // Techniques beside the original search, on together by default (see the README's options).
    int32_t ls_first_scale;  // first local search budget per literal (ls_budget.cc; 0: fixed)
    int32_t ls_first_stall;  // first local search stagnation cutoff per variable (ls_budget.cc)
    bool reason_bump;        // VSIDS mode: also bump the reasons' variables (reason_bump.cc)
    bool target_phase;       // VSIDS mode: decide by the target phases (target_phase.cc)
    int32_t vivify_effort;   // learnt vivification's share of the search propagations, per mille
                             // (vivify.cc; 0: no bound)
    // Inprocessing: simplification rounds between episodes (simp/inprocess.cc), each technique
    // on its own option.
    int32_t inprocess_interval;  // search propagations before the first round
    bool substitute;             // equivalent literal substitution (simp/substitute.cc)
    bool probe;                  // failed literal probing (simp/probe.cc)
    int32_t probe_effort;        // its share of the search's propagations, per mille
    bool vivify_irred;           // vivification of the problem clauses (simp/vivify_irredundant.cc)
    int32_t vivify_irred_effort; // its share of the search's propagations, per mille
    bool elim_rounds;            // subsumption and elimination rounds (simp/elim_round.cc)
    int32_t elim_effort;         // their steps per thousand search propagations
    bool transred;               // transitive reduction of binary clauses (simp/transred.cc)
    int32_t transred_effort;     // its edges visited per thousand search propagations
    int32_t mode_switch_effort;  // propagations of each mode's first phase (mode_switch.cc; 0:
                                 // the modes switch by episodes)
    bool eager_subsume;          // new learnt clauses delete the recent ones they subsume
                                 // (eager_subsume.cc)
    bool classic;            // the original search: all of the above off (switchOffTechniques)
    // Duplicate learnts.
    int32_t max_lbd_dup;                  // largest LBD looked up in the duplicate table
    int32_t min_number_of_learnts_copies; // duplicate promotion threshold
    int32_t dupl_db_init_size;            // first cleaning limit of the duplicate table
    // Local search and rephasing.
    int32_t ls_best;             // rephasing weight (per mille) of the best local search phase
    int32_t ls_med;              // ... of the mediation phase
    int32_t top_trl;             // ... of the top-trail local search
    int32_t diverse_reverse;     // chance (per mille) of inverting all phases
    double conflict_ratio;       // trail fraction of the variables allowing a local search call
    double percent_ratio;        // trail fraction of the longest trail allowing such a call
    int32_t state_change_time;   // episodes before rephasing begins
    int32_t restarts_gap;        // episodes between two in-search local search calls
    int32_t switch_heristic_mod; // episodes between branching mode switches
    int32_t info_ratio;          // chance (per mille) of the information-based rephase
    int32_t confl_trans;         // scale of the conflict counts handed back
    int32_t ls_mems;             // work budget of a local search run

    // ---- Read by the simplifier's constructor (simp/SimpSolver.cc) ----
    bool use_asymm;           // shrink clauses by asymmetric branching
    bool use_rcheck;          // do not add a clause that propagation already implies
    bool use_elim;            // perform variable elimination
    bool elim_gates;          // elimination with gate definitions (simp/gates.cc)
    bool bva;                 // bounded variable addition before elimination (simp/bva.cc)
    int32_t bva_effort;       // its budget: literals read per literal of the formula
    int32_t grow;             // clauses one elimination may add beyond those it removes
    int32_t clause_lim;       // longest resolvent an elimination may produce; -1 no limit
    int32_t subsumption_lim;  // longest subsumption candidate; -1 no limit
    double simp_garbage_frac; // compaction threshold during simplification

    // ---- Read by the program (simp/Main.cc), not by the solver objects ----
    int32_t verbosity;          // copied into Solver::verbosity by the program
    bool pre;                   // preprocessing on or off
    const char* dimacs;         // stop after preprocessing, write the formula here
    int32_t cpu_lim;            // seconds of CPU time (INT32_MAX: none)
    int32_t mem_lim;            // megabytes of address space (INT32_MAX: none)
    int32_t wall_lim;           // seconds of wall-clock time (INT32_MAX: none)
    int32_t conf_lim;           // conflicts (INT32_MAX: none)
    int32_t dec_lim;            // decisions (INT32_MAX: none)
    bool drup;                  // write a proof (to standard output unless drup_file_name)
    const char* drup_file_name; // the proof file ("": none)
    bool quiet;                 // only the verdict and the model on standard output
    bool print_model;           // print the v lines of a model
    const char* json;           // the JSON summary file (null: none)
    const char* cube;           // cube mode: write the cubes here instead of solving (simp/cube.cc)
    int cube_depth;             // cube mode: most literals in a cube
    int cube_free;              // cube mode: a cube ends once at most this many variables are free

    // Every field at its default.
    SolverOptions();

    // Sets every technique beside the original search to its off value.
    void switchOffTechniques();
    // These options as the engine uses them: under classic, with every such technique off.
    SolverOptions forSearch() const;
};

// The option table: every option of the program, from which the defaults above, the parser and
// the help are made.
extern const OptionTable<SolverOptions> solver_option_table;

} // namespace Kelmora

#endif
