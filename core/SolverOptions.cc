/*
 * SolverOptions.cc -- the option table.
 *
 * Every option of the program is one row below: its type, help category, name, the field of
 * SolverOptions it sets, its default, its range (numbers) and its help text.  The defaults of
 * SolverOptions, the command-line parser with its range checks, and the --help and --help-verb
 * listings all come from these rows; nothing else declares an option.
 *
 * Adding an option:
 *   1. add its field to SolverOptions (core/SolverOptions.h), next to the fields of the same
 *      reader, with a comment saying what it sets;
 *   2. add one row here, at the end of the rows of its category and type, e.g.
 *          Row::Int(CORE, "my-limit", &O::my_limit, 100, IntRange(0, imax), "What it limits."),
 *      (Row::Bool and Row::String take no range; a new help category is a new string);
 *   3. read the field where it is used: the engine or simplifier constructor copies it into
 *      the object (Solver::Solver, SimpSolver::SimpSolver), the program reads it in main();
 *   4. an option the solver objects read gets a case in the unit test that checks every such
 *      option reaches its field (tests/unit/test_options.cc), and the e2e help goldens
 *      (tests/e2e/inputs/help*.txt, the option count in tests/e2e/cases.py) get its line.
 * Parsing, range checks and both help listings follow from the row.
 *
 * A technique beside the original search (off by default until measured) also gets a line in
 * SolverOptions::switchOffTechniques() below, and the engine reads its field through
 * forSearch(), so that -classic switches it off whatever its default.
 *
 * The rows are in the order the help lists them: by category, then by type (bool, double,
 * int32, string), then in table order (see utils/Options.h).  Within a group the order is the
 * historical one, which existing help lines depend on; a new row goes at the end of its group,
 * so that every line before it stays where it is.
 */
#include "core/SolverOptions.h"

#include <cstdint>

namespace Kelmora {

namespace {

using O = SolverOptions;
using Row = OptionRow<SolverOptions>;

constexpr const char* CORE = "CORE";
constexpr const char* DUP = "DUP-LEARNTS";
constexpr const char* MAIN = "MAIN";
constexpr const char* SIMP = "SIMP";

constexpr int32_t imax = INT32_MAX;
constexpr double inf = kInfinity;

constexpr Row rows[] = {
    // ---- CORE ----
    Row::Bool(CORE, "rnd-init", &O::rnd_init_act, false, "Randomize the initial activity"),
    Row::Bool(CORE, "reason-bump", &O::reason_bump, true,
              "In VSIDS mode also bump the variables of the reasons of the learnt clause."),
    Row::Bool(CORE, "target-phase", &O::target_phase, true,
              "In VSIDS mode decide by the values of the largest conflict-free trail."),
    Row::Bool(CORE, "classic", &O::classic, false,
              "The original search: every technique beside it is off, whatever else is given."),
    Row::Bool(CORE, "substitute", &O::substitute, false,
              "Inprocessing: substitute equivalent literals found in the binary clauses."),
    Row::Bool(CORE, "probe", &O::probe, false,
              "Inprocessing: failed literal probing on the roots of the binary implication "
              "graph, with hyper-binary resolution."),
    Row::Bool(CORE, "vivify-irred", &O::vivify_irred, false,
              "Inprocessing: vivification of the problem clauses."),
    Row::Bool(CORE, "elim-rounds", &O::elim_rounds, false,
              "Inprocessing: rounds of subsumption and bounded variable elimination."),
    Row::Bool(CORE, "transred", &O::transred, false,
              "Inprocessing: transitive reduction of the binary clauses."),
    Row::Bool(CORE, "eager-subsume", &O::eager_subsume, false,
              "A new learnt clause deletes the learnt clauses among the last 20 that it subsumes."),

    Row::Double(CORE, "rinc", &O::restart_inc, 2, DoubleRange(1, false, inf, false),
                "Restart interval increase factor"),
    Row::Double(CORE, "gc-frac", &O::garbage_frac, 0.20, DoubleRange(0, false, inf, false),
                "The fraction of wasted memory allowed before a garbage collection is triggered"),
    Row::Double(CORE, "rnd-seed", &O::random_seed, 91648253, DoubleRange(0, false, inf, false),
                "Used by the random variable selection"),
    Row::Double(CORE, "rnd-freq", &O::random_var_freq, 0, DoubleRange(0, true, 1, true),
                "The frequency with which the decision heuristic tries to choose a random "
                "variable"),
    Row::Double(CORE, "cla-decay", &O::clause_decay, 0.999, DoubleRange(0, false, 1, false),
                "The clause activity decay factor"),
    Row::Double(CORE, "var-decay", &O::var_decay, 0.80, DoubleRange(0, false, 1, false),
                "The variable activity decay factor"),
    Row::Double(CORE, "min-step-size", &O::min_step_size, 0.06, DoubleRange(0, false, 1, false),
                "Minimal step size"),
    Row::Double(CORE, "step-size-dec", &O::step_size_dec, 0.000001, DoubleRange(0, false, 1, false),
                "Step size decrement"),
    Row::Double(CORE, "step-size", &O::step_size, 0.40, DoubleRange(0, false, 1, false),
                "Initial step size"),
    Row::Double(CORE, "conflict_ratio", &O::conflict_ratio, 0.4, DoubleRange(0, false, inf, false),
                ""),
    Row::Double(CORE, "percent_ratio", &O::percent_ratio, 0.9, DoubleRange(0, false, inf, false),
                ""),

    Row::Int(CORE, "state_change", &O::state_change_time, 2000, IntRange(0, imax), ""),
    Row::Int(CORE, "restarts_gap", &O::restarts_gap, 400, IntRange(0, imax), ""),
    Row::Int(CORE, "diverse_reverse", &O::diverse_reverse, 150, IntRange(0, imax), ""),
    Row::Int(CORE, "top_trl", &O::top_trl, 400, IntRange(0, imax), ""),
    Row::Int(CORE, "branching_change", &O::switch_heristic_mod, 500, IntRange(0, imax), ""),
    Row::Int(CORE, "ls_med", &O::ls_med, 300, IntRange(0, imax), ""),
    Row::Int(CORE, "info_ratio", &O::info_ratio, 500, IntRange(0, imax), ""),
    Row::Int(CORE, "confl_trans", &O::confl_trans, 100, IntRange(0, imax), ""),
    Row::Int(CORE, "ls_best", &O::ls_best, 100, IntRange(0, imax), ""),
    Row::Int(CORE, "confl-to-chrono", &O::confl_to_chrono, 4000, IntRange(-1, imax),
             "Controls number of conflicts to perform chrono backtrack"),
    Row::Int(CORE, "chrono", &O::chrono, 100, IntRange(-1, imax),
             "Controls if to perform chrono backtrack"),
    Row::Int(CORE, "rfirst", &O::restart_first, 100, IntRange(1, imax),
             "The base restart interval"),
    Row::Int(CORE, "phase-saving", &O::phase_saving, 2, IntRange(0, 2),
             "Controls the level of phase saving (0=none, 1=limited, 2=full)"),
    Row::Int(CORE, "ccmin-mode", &O::ccmin_mode, 2, IntRange(0, 2),
             "Controls conflict clause minimization (0=none, 1=basic, 2=deep)"),
    Row::Int(CORE, "ls-first-scale", &O::ls_first_scale, 10000, IntRange(0, imax),
             "Work budget of the first local search per literal of the formula, capped by the "
             "fixed budget (0 = always the fixed budget)."),
    Row::Int(CORE, "ls-first-stall", &O::ls_first_stall, 0, IntRange(0, imax),
             "The first local search stops once it has gone this many steps per variable, and "
             "at least four times as many steps as it took to reach its best, without improving "
             "its best (0 = no cutoff)."),
    Row::Int(CORE, "ls-mems", &O::ls_mems, 50000000, IntRange(0, imax),
             "Work budget of a local search run, the fixed budget."),
    Row::Int(CORE, "vivify-effort", &O::vivify_effort, 0, IntRange(0, imax),
             "Learnt clause vivification propagates at most this many literals per thousand "
             "literals the search has propagated (0 = no bound)."),
    Row::Int(CORE, "inprocess-interval", &O::inprocess_interval, 2000000, IntRange(1, imax),
             "Literals the search propagates before the first inprocessing round; the k-th round "
             "waits k times as long after the one before."),
    Row::Int(CORE, "probe-effort", &O::probe_effort, 50, IntRange(1, imax),
             "Failed literal probing propagates at most this many literals per thousand the "
             "search has propagated since the last inprocessing round."),
    Row::Int(CORE, "vivify-irred-effort", &O::vivify_irred_effort, 100, IntRange(1, imax),
             "Vivification of the problem clauses propagates at most this many literals per "
             "thousand the search has propagated since the last inprocessing round."),
    Row::Int(CORE, "transred-effort", &O::transred_effort, 20, IntRange(1, imax),
             "Transitive reduction visits at most this many binary implications per thousand "
             "literals the search has propagated since the last inprocessing round."),
    Row::Int(CORE, "elim-effort", &O::elim_effort, 100, IntRange(1, imax),
             "Subsumption and elimination rounds read at most this many occurrences and literals "
             "per thousand literals the search has propagated since the last inprocessing round."),
    Row::Int(CORE, "mode-switch-effort", &O::mode_switch_effort, 0, IntRange(0, imax),
             "The branching modes switch once the current one has propagated this many literals "
             "times the number of the pair of phases (0 = after branching_change episodes)."),

    // ---- DUP-LEARNTS ----
    Row::Int(DUP, "min-dup-app", &O::min_number_of_learnts_copies, 2, IntRange(2, imax),
             "specifies the minimum number of learnts to be included into db."),
    Row::Int(DUP, "dupdb-init", &O::dupl_db_init_size, 1000000, IntRange(1, imax),
             "specifies the initial maximal duplicates DB size."),
    Row::Int(DUP, "lbd-limit", &O::max_lbd_dup, 14, IntRange(0, imax),
             "specifies the maximum lbd of learnts to be screened for duplicates."),

    // ---- MAIN ----
    Row::Bool(MAIN, "drup", &O::drup, false, "Generate DRUP UNSAT proof."),
    Row::Bool(MAIN, "pre", &O::pre, true, "Completely turn on/off any preprocessing."),
    Row::Bool(MAIN, "quiet", &O::quiet, false,
              "Print only the verdict and the model on standard output."),
    Row::Bool(MAIN, "model", &O::print_model, true,
              "Print the model (v lines) of a satisfiable formula."),

    Row::Int(MAIN, "cpu-lim", &O::cpu_lim, imax, IntRange(0, imax),
             "Limit on CPU time allowed in seconds.\n"),
    Row::Int(MAIN, "mem-lim", &O::mem_lim, imax, IntRange(0, imax),
             "Limit on memory usage in megabytes.\n"),
    Row::Int(MAIN, "verb", &O::verbosity, 1, IntRange(0, 2),
             "Verbosity level (0=silent, 1=some, 2=more)."),
    Row::Int(MAIN, "wall-lim", &O::wall_lim, imax, IntRange(0, imax),
             "Limit on wall-clock time allowed in seconds.\n"),
    Row::Int(MAIN, "conf-lim", &O::conf_lim, imax, IntRange(0, imax),
             "Limit on the number of conflicts.\n"),
    Row::Int(MAIN, "dec-lim", &O::dec_lim, imax, IntRange(0, imax),
             "Limit on the number of decisions.\n"),
    Row::Int(MAIN, "cube-depth", &O::cube_depth, 10, IntRange(1, 64),
             "Most literals in a cube of -cube."),
    Row::Int(MAIN, "cube-free", &O::cube_free, 0, IntRange(0, imax),
             "A cube of -cube ends once at most this many variables are free."),

    Row::String(MAIN, "dimacs", &O::dimacs, nullptr,
                "If given, stop after preprocessing and write the result to this file."),
    Row::String(MAIN, "drup-file", &O::drup_file_name, "", "DRUP UNSAT proof ouput file."),
    Row::String(MAIN, "json", &O::json, nullptr, "Write a JSON summary of the run to this file."),
    Row::String(MAIN, "cube", &O::cube, nullptr,
                "Split the preprocessed formula into cubes by look-ahead and write it with them to "
                "this file (iCNF) instead of solving."),

    // ---- SIMP ----
    Row::Bool(SIMP, "rcheck", &O::use_rcheck, false,
              "Check if a clause is already implied. (costly)"),
    Row::Bool(SIMP, "elim", &O::use_elim, true, "Perform variable elimination."),
    Row::Bool(SIMP, "asymm", &O::use_asymm, false, "Shrink clauses by asymmetric branching."),
    Row::Bool(SIMP, "elim-gates", &O::elim_gates, false,
              "Variable elimination makes only the resolvents a gate definition of the variable "
              "needs (AND, equivalence, if-then-else, XOR)."),
    Row::Bool(SIMP, "bva", &O::bva, false,
              "Bounded variable addition before elimination: clauses that share all but one "
              "literal are reencoded through a new variable (not in library use)."),

    Row::Double(SIMP, "simp-gc-frac", &O::simp_garbage_frac, 0.5, DoubleRange(0, false, inf, false),
                "The fraction of wasted memory allowed before a garbage collection is triggered "
                "during simplification."),

    Row::Int(SIMP, "grow", &O::grow, 0, IntRange(INT32_MIN, imax),
             "Allow a variable elimination step to grow by a number of clauses."),
    Row::Int(SIMP, "cl-lim", &O::clause_lim, 20, IntRange(-1, imax),
             "Variables are not eliminated if it produces a resolvent with a length above this "
             "limit. -1 means no limit"),
    Row::Int(SIMP, "sub-lim", &O::subsumption_lim, 1000, IntRange(-1, imax),
             "Do not check if subsumption against a clause larger than this. -1 means no limit."),
    Row::Int(SIMP, "bva-effort", &O::bva_effort, 100, IntRange(1, imax),
             "Bounded variable addition reads at most this many literals per literal of the "
             "formula."),
};

} // namespace

const OptionTable<SolverOptions> solver_option_table = {rows,
                                                        (int)(sizeof(rows) / sizeof(rows[0]))};

SolverOptions::SolverOptions() { solver_option_table.applyDefaults(*this); }

// The techniques beside the original search, each set to the value that switches it off: the
// one list -classic goes by.
void SolverOptions::switchOffTechniques() {
    ls_first_scale = 0;
    ls_first_stall = 0;
    reason_bump = false;
    target_phase = false;
    vivify_effort = 0;
    substitute = false;
    probe = false;
    vivify_irred = false;
    elim_rounds = false;
    elim_gates = false;
    mode_switch_effort = 0;
    eager_subsume = false;
    transred = false;
    bva = false;
}

SolverOptions SolverOptions::forSearch() const {
    SolverOptions o = *this;
    if (o.classic) o.switchOffTechniques();
    return o;
}

} // namespace Kelmora
