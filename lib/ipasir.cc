/*
 * ipasir.cc -- the library interface: IPASIR (include/ipasir.h) and Orvale's extensions
 * (include/orvale.h) over one preprocessing engine object (simp/SimpSolver.h).
 *
 * A library is a guest in its caller's process.  The engine object is made quiet (it prints
 * nothing), no signal handler and no clock are installed, every exception stops at this
 * interface, and no call ends the process.  Objects share no state, so any number can be used
 * side by side (each from one thread at a time; only orvale_interrupt may come from another).
 *
 * Variables are the caller's numbers; the engine makes one of its own when the caller first
 * uses a number (engineVar), so a large index costs only its map entry, and the values, failed
 * assumptions, learnt clauses and proof records handed back are translated to the caller's.
 *
 * Incremental use:
 *   - Clauses are premises whenever they come: they are added at level 0 between solves.
 *   - Assumptions are handed to the engine, which decides them first (core/search.cc); the
 *     negated failed assumptions come back in the engine's `conflict`.
 *   - Preprocessing runs once, at the first solve, with that solve's assumption variables
 *     frozen; it then switches off for good.  A variable eliminated then and mentioned again by
 *     a later clause or assumption is brought back with the clauses it was eliminated with
 *     (simp/restore.cc).
 *   - A proof (orvale_trace_proof) spans all solves: clauses added are premises and get no
 *     record, learnt clauses are recorded as they come, and the empty clause once the formula
 *     itself is unsatisfiable.  The file is flushed after every solve.
 *   - The whole-formula local search that starts a solve runs before the first solve only
 *     (option "ls-each-solve" brings it back for every solve).
 *   - Out of memory inside a call leaves the object dead: it answers 0 to every solve until
 *     it is released.
 *   - Options are set through the program's option table (core/SolverOptions.cc), restricted
 *     to the rows a solver object reads, with its parser and messages; a change reaches the
 *     live object through SimpSolver::applyOptions, which takes only the settings that changed.
 *   - Every model was checked by the engine before it is an answer (simp/check_model.cc); a
 *     solve whose model failed the check returns 0 with an internal error, never 10.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "include/orvale.h"
#include "mtl/XAlloc.h"
#include "simp/SimpSolver.h"
#include "utils/Options.h"
#include "utils/System.h"

#define ORVALE_API extern "C" __attribute__((visibility("default")))

using namespace Kelmora;

namespace {

enum class State { Input, Sat, Unsat };

// The library's own settings, set like the engine's (orvale_set_option) from a table of the
// same kind as the program's.
struct LibraryOptions {
    bool ls_each_solve;  // the whole-formula local search starts every solve, not only the first
};

constexpr OptionRow<LibraryOptions> library_rows[] = {
    OptionRow<LibraryOptions>::Bool("LIBRARY", "ls-each-solve", &LibraryOptions::ls_each_solve,
                                    false, "The whole-formula local search starts every solve."),
};
const OptionTable<LibraryOptions> library_option_table = {
    library_rows, (int)(sizeof(library_rows) / sizeof(library_rows[0]))};

struct Handle {
    SolverOptions opts;          // the engine's options as set so far (defaults of the table)
    LibraryOptions lib_opts;
    SimpSolver s{opts};
    State state = State::Input;
    bool dead = false;           // ran out of memory: only release is meaningful
    std::string dead_reason;     // the call that ran out of memory, for every later solve
    bool started = false;        // a clause or assumption was given: preprocessing settings fixed
    bool solved_once = false;    // the first solve (with preprocessing) is done
    bool empty_clause_written = false;
    std::string error;           // the last error, "" when none
    std::string pending_error;   // refused input: makes the next solve return 0
    vec<Lit> clause;             // the clause being added
    bool clause_refused = false; // it had a literal out of range: dropped at its 0
    vec<Lit> assumps;            // assumptions for the next solve
    std::vector<char> failed;    // per literal (toInt), after UNSAT: a failed assumption
    int max_var = 0;             // largest variable used
    // The caller's variables and the engine's (see engineVar): per caller's variable (0-based)
    // the engine's, -1 while unused; per engine's variable the caller's.
    std::vector<Var> engine_of;
    std::vector<Var> caller_of;
    long long n_clauses = 0;     // clauses completed by ipasir_add(0)
    long long conflict_budget = -1;     // per solve; negative: none
    long long decision_budget = -1;
    long long propagation_budget = -1;
    vec<Lit> propagated;         // the literals the last orvale_propagate assigned
    long long internal_errors = 0;  // solves ended by an internal fault (a model that failed its check)
    std::atomic<bool> user_interrupt{false};
    FILE* proof = nullptr;
    std::string proof_path;
    std::string proof_error;     // the first failed write or flush of the proof, "" when none

    Handle() {
        library_option_table.applyDefaults(lib_opts);
        s.quiet = true;
        s.verbosity = 0;
        s.restorable = true;
        s.parsing = true;  // clauses from the caller are premises
        s.external_names = &caller_of;  // proof records and learnt clauses in the caller's names
    }
    ~Handle() {
        if (proof) {
            s.binDRUP_flush(proof);
            fclose(proof);
        }
    }
};

Handle* H(void* p) { return static_cast<Handle*>(p); }

// Fixes the preprocessing settings: without preprocessing the simplification mode ends at
// once, while the formula is empty, as in the command-line program.
void start(Handle& h) {
    if (h.started) return;
    h.started = true;
    if (!h.opts.pre) h.s.eliminate(true);
}

// The engine's variable for the caller's variable x (0-based), made when x is first used.  The
// engine numbers its variables in the order the caller first uses them, so a variable the
// caller never mentions costs nothing but its entry here (4 bytes), however large the indices
// it uses: a caller whose first clause names variable 20,000,000 gets one engine variable, not
// twenty million.  A caller that introduces its variables in increasing order without gaps
// (1, 2, 3, ...) gets the engine's own numbering, and the search it had before.
Var engineVar(Handle& h, Var x) {
    if (x + 1 > h.max_var) h.max_var = x + 1;
    if ((size_t)x >= h.engine_of.size()) {
        // Room to grow by half at least: callers mostly introduce variables one by one.
        size_t want = std::max((size_t)x + 1, h.engine_of.size() + h.engine_of.size() / 2);
        want = std::min(want, (size_t)ORVALE_MAX_VAR);
        h.engine_of.reserve(want);
        h.engine_of.resize((size_t)x + 1, -1);
    }
    Var& v = h.engine_of[(size_t)x];
    if (v < 0) {
        h.caller_of.push_back(x);
        v = h.s.newVar();
    }
    return v;
}

// The engine's variable for x, or Var_Undef when the caller never used x.
Var knownVar(const Handle& h, Var x) {
    return (size_t)x < h.engine_of.size() && h.engine_of[(size_t)x] >= 0 ? h.engine_of[(size_t)x]
                                                                        : Var_Undef;
}

bool validLit(int lit) { return lit != 0 && lit != INT_MIN && std::abs(lit) <= ORVALE_MAX_VAR; }

// The engine's literal for the caller's lit (a valid one), its variable made when new.
Lit engineLit(Handle& h, int lit) { return mkLit(engineVar(h, std::abs(lit) - 1), lit < 0); }

// Runs f, the work of the call named `call`, turning out-of-memory into a dead object.
template <class F>
bool guarded(Handle& h, const char* call, F f) {
    try {
        f();
        return true;
    } catch (OutOfMemoryException&) {
    } catch (std::bad_alloc&) {
    }
    h.dead = true;
    h.dead_reason = std::string("out of memory in ") + call +
                    ": the solver object is dead and must be released";
    h.error = h.dead_reason;
    return false;
}

// Whether the object can grow to hold the variable of `lit`: a new index costs an entry of
// engine_of for every index up to it (see engineVar) and one engine variable, and an index the
// process cannot hold is refused before anything is allocated (the next solve returns 0 naming
// the call), instead of growing until the allocation fails, or the machine does.
bool affordable(Handle& h, int lit, const char* call) {
    const size_t x = (size_t)std::abs(lit) - 1;
    if (x < h.engine_of.size() && h.engine_of[x] >= 0) return true;
    const size_t per_index = sizeof(Var);
    const size_t new_entries = x < h.engine_of.size() ? 0 : x + 1 - h.engine_of.size();
    // The map may hold half as much again as its entries.
    const double need =
        (1.5 * (double)new_entries * (double)per_index + (double)SimpSolver::bytesPerVariable()) /
        (1024 * 1024);
    if (need < 64) return true;
    const double have = memAvailable();
    if (need <= have) return true;
    char msg[256];
    snprintf(msg, sizeof(msg),
             "%s(%d): variable %d would need about %.0f MB (%zu bytes for each index up to it), "
             "more than the %.0f MB this process can still allocate",
             call, lit, std::abs(lit), need, per_index, have);
    h.pending_error = msg;
    return false;
}

// Flushes the proof stream; the first failure is kept and fails every later solve, whose
// refutations the proof could no longer justify.
void flushProof(Handle& h) {
    h.s.binDRUP_flush(h.proof);
    if ((fflush(h.proof) != 0 || ferror(h.proof) || h.s.drup_write_failed) && h.proof_error.empty()) {
        const int e = errno;
        h.s.drup_write_failed = true;
        h.proof_error = "writing the proof to " + h.proof_path + " failed" +
                        (e != 0 ? std::string(": ") + strerror(e) : std::string());
    }
}

// Drops the assumptions when it goes out of scope: they hold for one solve (or propagation).
struct DropAssumptions {
    Handle& h;
    ~DropAssumptions() {
        h.assumps.clear();
        h.s.assumptions.clear();
    }
};

// After a solve or a propagation: the empty clause once the formula itself is refuted, then
// the proof flushed.  False (with the error set) when that failed.
bool closeSolveProof(Handle& h, const char* call) {
    if (h.proof == nullptr) return true;
    guarded(h, call, [&] {
        if (!h.s.okay() && !h.empty_clause_written) {
            vec<Lit> empty;
            h.s.binDRUP('a', empty, h.proof);
            h.empty_clause_written = true;
        }
        flushProof(h);
    });
    if (h.dead) return false;
    if (!h.proof_error.empty()) {
        h.error = h.proof_error;
        return false;
    }
    return true;
}

// The checks every call that uses the assumptions makes first: false (with the error set)
// when it cannot go ahead.
bool readyToUseAssumptions(Handle& h) {
    if (h.dead) {
        h.error = h.dead_reason;
        return false;
    }
    if (!h.pending_error.empty()) {
        h.error = h.pending_error;
        h.pending_error.clear();
        return false;
    }
    if (h.clause.size() != 0 || h.clause_refused) {
        h.error = "a clause is still open (ipasir_add(0) missing)";
        return false;
    }
    if (!h.proof_error.empty()) {
        h.error = h.proof_error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- options

// The rows of the program's option table that a solver object reads: the engine's, the
// duplicate table's and the simplifier's, and "pre".  The others set up the program's run
// (limits, files, output).
bool libraryTakes(const OptionInfo& o) {
    return strcmp(o.category, "MAIN") != 0 || strcmp(o.name, "pre") == 0;
}

// Preprocessing settings: fixed once the first clause or assumption is given.
bool beforeStart(const OptionInfo& o) {
    return strcmp(o.category, "SIMP") == 0 || strcmp(o.name, "pre") == 0;
}

int fail(Handle& h, std::string msg) {
    h.error = std::move(msg);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- IPASIR

ORVALE_API const char* ipasir_signature(void) { return "orvale-" ORVALE_VERSION; }

ORVALE_API void* ipasir_init(void) {
    try {
        return new Handle();
    } catch (...) {
        return nullptr;
    }
}

ORVALE_API void ipasir_release(void* solver) { delete H(solver); }

ORVALE_API void ipasir_add(void* solver, int lit) {
    Handle& h = *H(solver);
    h.state = State::Input;
    if (h.dead) return;
    if (lit != 0 && !validLit(lit)) {
        h.pending_error = "literal " + std::to_string(lit) + " out of range in a clause";
        h.clause_refused = true;
        return;
    }
    if (lit != 0 && !affordable(h, lit, "ipasir_add")) {
        h.clause_refused = true;
        return;
    }
    if (lit == 0 && h.clause_refused) {
        h.clause_refused = false;
        h.clause.clear();
        return;
    }
    h.error.clear();
    guarded(h, "ipasir_add", [&] {
        start(h);
        if (lit != 0) {
            h.clause.push(engineLit(h, lit));
            return;
        }
        h.n_clauses++;
        if (h.solved_once && !h.s.restoreEliminated(h.clause)) {
            h.clause.clear();
            return;
        }
        h.s.addClause_(h.clause);  // false when the formula became unsatisfiable: kept in ok
        h.clause.clear();
    });
}

ORVALE_API void ipasir_assume(void* solver, int lit) {
    Handle& h = *H(solver);
    h.state = State::Input;
    if (h.dead) return;
    if (!validLit(lit)) {
        h.pending_error = "assumption " + std::to_string(lit) + " is 0 or out of range";
        return;
    }
    if (!affordable(h, lit, "ipasir_assume")) return;
    h.error.clear();
    guarded(h, "ipasir_assume", [&] {
        start(h);
        h.assumps.push(engineLit(h, lit));
    });
}

ORVALE_API int ipasir_solve(void* solver) {
    Handle& h = *H(solver);
    h.state = State::Input;
    h.error.clear();
    DropAssumptions drop{h};  // they hold for this solve only, whatever it returns
    if (!readyToUseAssumptions(h)) return 0;

    SimpSolver& s = h.s;
    lbool result = lbool_Undef;
    bool ok = guarded(h, "ipasir_solve", [&] {
        start(h);
        // An eliminated variable that the assumptions name comes back first.  A restored
        // clause may refute the formula: the solve then answers so, as every solve of an
        // unsatisfiable formula does, with no failed assumption.
        if (h.solved_once) s.restoreEliminated(h.assumps);
        s.asynch_interrupt = h.user_interrupt.load();
        s.limit_reached = Solver::NoLimit;
        s.conflict_limit = h.conflict_budget < 0 ? UINT64_MAX : s.conflicts + (uint64_t)h.conflict_budget;
        s.decision_limit = h.decision_budget < 0 ? UINT64_MAX : s.decisions + (uint64_t)h.decision_budget;
        s.propagation_limit =
            h.propagation_budget < 0 ? UINT64_MAX : s.propagations + (uint64_t)h.propagation_budget;
        // The first solve preprocesses (freezing its assumption variables) and switches the
        // simplification mode off; later solves only search.
        const bool first = !h.solved_once;
        h.solved_once = true;
        s.parsing = false;  // resolvents of preprocessing are proof records
        result = s.solveLimited(h.assumps, first, first);
        s.parsing = true;
        // Later solves start from the state this one left; a whole-formula local search
        // before each of them would mostly repeat work (and spend its full budget whenever
        // the assumptions are contradictory).
        s.initial_ls = h.lib_opts.ls_each_solve;
    });
    s.parsing = true;
    // A reached limit raises the engine's interrupt flag; only the caller's own stays raised.
    s.asynch_interrupt = h.user_interrupt.load();
    if (!ok) return 0;

    if (!closeSolveProof(h, "ipasir_solve")) return 0;

    if (result == lbool_Undef && !s.internal_error.empty()) {
        h.internal_errors++;
        h.error = "internal error: " + s.internal_error;
        return 0;
    }
    if (result == lbool_True) {
        h.state = State::Sat;
        return 10;
    }
    if (result == lbool_False) {
        h.state = State::Unsat;
        h.failed.assign(2 * (size_t)s.nVars(), 0);
        for (int i = 0; i < s.conflict.size(); i++) h.failed[toInt(~s.conflict[i])] = 1;
        return 20;
    }
    if (h.error.empty()) h.error = "interrupted or out of budget";
    return 0;
}

ORVALE_API int ipasir_val(void* solver, int lit) {
    Handle& h = *H(solver);
    if (h.state != State::Sat || !validLit(lit)) return 0;
    const Var x = knownVar(h, std::abs(lit) - 1);
    if (x == Var_Undef || x >= h.s.model.size()) return 0;  // never used: it does not matter
    const Lit p = mkLit(x, lit < 0);
    const lbool v = h.s.model[var(p)] ^ sign(p);
    // A variable left unassigned does not matter: report it true.
    return v == lbool_False ? -lit : lit;
}

ORVALE_API int ipasir_failed(void* solver, int lit) {
    Handle& h = *H(solver);
    if (h.state != State::Unsat || !validLit(lit)) return 0;
    const Var x = knownVar(h, std::abs(lit) - 1);
    if (x == Var_Undef) return 0;
    const size_t i = (size_t)toInt(mkLit(x, lit < 0));
    return i < h.failed.size() && h.failed[i] ? 1 : 0;
}

ORVALE_API void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void*)) {
    Handle& h = *H(solver);
    h.s.terminate_fn = terminate;
    h.s.terminate_data = data;
}

ORVALE_API void ipasir_set_learn(void* solver, void* data, int max_length,
                                 void (*learn)(void*, int*)) {
    Handle& h = *H(solver);
    h.s.learn_fn = learn;
    h.s.learn_data = data;
    h.s.learn_max = max_length;
}

// ---------------------------------------------------------------- extensions

ORVALE_API int orvale_set_option(void* solver, const char* name, const char* value) {
    Handle& h = *H(solver);
    if (name == nullptr || value == nullptr) return fail(h, "option name or value missing");
    std::string error;
    if (const OptionRow<LibraryOptions>* row = library_option_table.find(name)) {
        if (!setOptionValue(OptionBinding{&row->info, row->field(h.lib_opts)}, value, error))
            return fail(h, error);
        h.error.clear();
        return 0;
    }
    const OptionRow<SolverOptions>* row = solver_option_table.find(name);
    if (row == nullptr) return fail(h, std::string("unknown option ") + name);
    if (!libraryTakes(row->info))
        return fail(h, std::string("option ") + name + " belongs to the program, not to a solver object");
    if (beforeStart(row->info) && h.started)
        return fail(h, std::string("option ") + name +
                           " must be set before the first clause or assumption");
    SolverOptions next = h.opts;
    if (!setOptionValue(OptionBinding{&row->info, row->field(next)}, value, error))
        return fail(h, error);
    h.s.applyOptions(next, &h.opts);
    h.opts = next;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_trace_proof(void* solver, const char* path) {
    Handle& h = *H(solver);
    if (h.proof) return fail(h, "a proof is already being written");
    if (h.started) return fail(h, "the proof must be set up before the first clause");
    if (path == nullptr) return fail(h, "no proof path");
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return fail(h, std::string("cannot open proof file ") + path + ": " + strerror(errno));
    h.proof = f;
    h.proof_path = path;
    h.s.drup_file = f;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_set_conflict_limit(void* solver, long long conflicts) {
    Handle& h = *H(solver);
    h.conflict_budget = conflicts < 0 ? -1 : conflicts;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_set_decision_limit(void* solver, long long decisions) {
    Handle& h = *H(solver);
    h.decision_budget = decisions < 0 ? -1 : decisions;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_set_propagation_limit(void* solver, long long propagations) {
    Handle& h = *H(solver);
    h.propagation_budget = propagations < 0 ? -1 : propagations;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_propagate(void* solver, int phase_saving) {
    Handle& h = *H(solver);
    h.state = State::Input;
    h.error.clear();
    h.propagated.clear();
    DropAssumptions drop{h};
    if (phase_saving < 0 || phase_saving > 2) {
        h.error = "phase saving must be 0, 1 or 2";
        return 0;
    }
    if (!readyToUseAssumptions(h)) return 0;
    SimpSolver& s = h.s;
    lbool result = lbool_Undef;
    const bool ok = guarded(h, "orvale_propagate", [&] {
        start(h);
        if (h.solved_once) s.restoreEliminated(h.assumps);
        result = s.propagateAssumptions(h.assumps, h.propagated, phase_saving);
    });
    if (!ok || !closeSolveProof(h, "orvale_propagate")) return 0;
    return result == lbool_True ? 10 : 20;
}

ORVALE_API long orvale_propagated(void* solver, int* lits, long size) {
    const Handle& h = *H(solver);
    const int n = h.propagated.size();
    for (int i = 0; i < n && i < size; i++) lits[i] = h.s.externalLit(h.propagated[i]);
    return n;
}

ORVALE_API int orvale_set_phase(void* solver, int lit) {
    Handle& h = *H(solver);
    if (!validLit(lit)) return fail(h, "phase " + std::to_string(lit) + ": 0 or out of range");
    if (!affordable(h, lit, "orvale_set_phase")) {
        h.error = h.pending_error;
        h.pending_error.clear();
        return 1;
    }
    const bool ok = guarded(h, "orvale_set_phase", [&] {
        start(h);
        const Var v = engineVar(h, std::abs(lit) - 1);
        h.s.polarity[v] = lit < 0;  // the saved phase: 1 decides false
        h.s.phases_given = true;
        // Preprocessing would give an eliminated variable the value its clauses want, not
        // the chosen one.
        if (h.s.use_simplification) h.s.setFrozen(v, true);
    });
    if (!ok) return 1;
    h.error.clear();
    return 0;
}

ORVALE_API int orvale_refuted(void* solver) { return H(solver)->s.okay() ? 0 : 1; }

ORVALE_API long orvale_model(void* solver, int* lits, long size) {
    Handle& h = *H(solver);
    if (h.state != State::Sat) return 0;
    // A variable the caller never used has no engine variable (ipasir_val gives 0): the model
    // leaves it open, so it is reported true.
    for (long v = 1; v <= h.max_var && v <= size; v++) {
        const int value = ipasir_val(solver, (int)v);
        lits[v - 1] = value != 0 ? value : (int)v;
    }
    return h.max_var;
}

ORVALE_API void orvale_interrupt(void* solver) {
    Handle& h = *H(solver);
    h.user_interrupt.store(true);
    h.s.interrupt();
}

ORVALE_API void orvale_clear_interrupt(void* solver) {
    Handle& h = *H(solver);
    h.user_interrupt.store(false);
    h.s.clearInterrupt();
}

ORVALE_API int orvale_nof_vars(void* solver) { return H(solver)->max_var; }

ORVALE_API long long orvale_nof_clauses(void* solver) { return H(solver)->n_clauses; }

ORVALE_API long long orvale_statistic(void* solver, const char* name) {
    const SimpSolver& s = H(solver)->s;
    if (name == nullptr) return -1;
    struct {
        const char* name;
        long long value;
    } const table[] = {
        {"conflicts", (long long)s.conflicts},   {"decisions", (long long)s.decisions},
        {"propagations", (long long)s.propagations}, {"restarts", (long long)s.starts},
        {"learnts", (long long)s.nLearnts()},   {"eliminated", (long long)s.eliminated_vars},
        {"restored", (long long)s.restored_vars},
        {"internal_errors", H(solver)->internal_errors},
        {"inprocess_rounds", (long long)s.inprocess_rounds},
        {"substituted", (long long)s.substituted_vars},
        {"failed_literals", (long long)s.probe_failed},
    };
    for (const auto& e : table)
        if (strcmp(e.name, name) == 0) return e.value;
    return -1;
}

ORVALE_API const char* orvale_last_error(void* solver) {
    const Handle& h = *H(solver);
    return h.error.empty() ? nullptr : h.error.c_str();
}
