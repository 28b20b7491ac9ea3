/*
 * orvale.h -- Orvale's extensions of the incremental interface (include/ipasir.h).
 *
 * All functions take a solver made by ipasir_init().  Functions returning int return 0 on
 * success and a non-zero value on error, with orvale_last_error() naming the problem.
 */
#ifndef ORVALE_H
#define ORVALE_H

#include "ipasir.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest variable index a literal may name. */
#define ORVALE_MAX_VAR ((1 << 29) - 1)

/* Sets an option by its command-line name (without the dash), e.g. ("elim", "0"),
   ("chrono", "-1"), ("rnd-seed", "42").  The options are those of the program's option table
   (`orvale --help`) that a solver object reads, with the same defaults, ranges and messages:
   the engine's (CORE), the duplicate table's (DUP-LEARNTS) and preprocessing's (SIMP), and
   "pre" (1 by default: preprocessing at the first solve).  The options that set up the
   program's run (limits, files, output) are refused.  Values are written as on the command
   line: whole decimal numbers, decimal numbers, and for booleans 1/0, true/false, yes/no,
   on/off; nothing else, not even blanks around them.  "pre" and the SIMP options must be set
   before the first clause or assumption; the others may be changed between solves, and take
   effect from the next one.  Among them: "ls-mems" (work budget of a local search run,
   50000000), "ls-first-scale" (the budget of the whole-formula local search that starts the
   first solve, per literal of the formula, at most "ls-mems"; 10000 as in the program, 0
   gives it "ls-mems"), "classic" (the original search, every technique beside it off).  The
   library's own option: "ls-each-solve" (1: the whole-formula local search starts every solve,
   not only the first; 0 by default).  Unknown names and bad values are errors. */
int orvale_set_option(void* solver, const char* name, const char* value);

/* Writes a binary DRUP proof to path (the format of the program's -drup-file) over all later
   solves: every learnt clause is derivable from the clauses added so far, and the empty clause
   is written when a solve finds the formula itself unsatisfiable.  The file is flushed after
   every solve and closed by ipasir_release.  Must be called before the first clause. */
int orvale_trace_proof(void* solver, const char* path);

/* A budget of conflicts for each later solve (returning 0 when it runs out); negative: none. */
int orvale_set_conflict_limit(void* solver, long long conflicts);

/* Budgets of decisions and of propagations (assigned literals) for each later solve, as
   orvale_set_conflict_limit; negative: none.  A reached budget ends the solve with 0. */
int orvale_set_decision_limit(void* solver, long long decisions);
int orvale_set_propagation_limit(void* solver, long long propagations);

/* Unit propagation of the assumptions given since the last solve (ipasir_assume), without a
   search: each is decided in turn on a level of its own, as a solve would, up to the first
   conflict.  Returns 10 when no conflict arose, 20 when one did (or the formula is refuted by
   unit propagation alone), 0 on error (as ipasir_solve).  The literals assigned on the way (the
   assumptions and what they imply, in order, not those fixed without assumptions) are kept
   for orvale_propagated.  Nothing is learnt; the saved phases are updated as phase_saving
   says (0 not at all, 1 limited, 2 full, as the option "phase-saving").  The assumptions are
   dropped afterwards, as by a solve. */
int orvale_propagate(void* solver, int phase_saving);

/* Copies up to size literals of the last orvale_propagate into lits; returns how many it
   assigned (call with size 0 to learn the count). */
long orvale_propagated(void* solver, int* lits, long size);

/* Sets the saved phase of lit's variable to lit: the value the search tries first, and that
   the first local search starts from (every variable given a phase keeps it unless a clause
   needs otherwise; such a variable is kept out of preprocessing).  The search moves phases on
   as it goes.  0 on success. */
int orvale_set_phase(void* solver, int lit);

/* Whether the formula itself is known to be unsatisfiable: 1 once a clause added made it so by
   unit propagation of the clauses without assumptions (as the clause was added), or a solve or
   a propagation refuted it without assumptions; 0 otherwise, also while its unsatisfiability is
   only still to be found.  Once 1, it stays 1. */
int orvale_refuted(void* solver);

/* After a solve that returned 10: copies the values of variables 1..size (at most the largest
   variable, orvale_nof_vars) into lits, as ipasir_val gives them (v or -v; v for a variable the
   model leaves open); returns the number of variables (call with size 0 to learn it).  In any
   other state nothing is copied and 0 is returned. */
long orvale_model(void* solver, int* lits, long size);

/* Makes the running (or the next) solve return 0 as soon as possible; may be called from any
   thread.  It lasts until orvale_clear_interrupt. */
void orvale_interrupt(void* solver);
void orvale_clear_interrupt(void* solver);

/* Largest variable used so far (in clauses or assumptions), and the number of clauses added. */
int orvale_nof_vars(void* solver);
long long orvale_nof_clauses(void* solver);

/* A counter by name: "conflicts", "decisions", "propagations", "restarts", "learnts",
   "eliminated" (variables eliminated or substituted now), "restored" (variables brought back so
   far), "internal_errors" (solves that ended by an internal fault, see ipasir.h: 0 unless the
   solver has a bug), "inprocess_rounds", "substituted" (variables substituted by an equivalent
   literal so far), "failed_literals" (units found by probing); -1 for an unknown name. */
long long orvale_statistic(void* solver, const char* name);

/* The last error of this solver, or NULL; valid until the next call on it.  A call that
   succeeds (a clause literal or an assumption taken, an option set, a solve with an answer)
   clears it. */
const char* orvale_last_error(void* solver);

#ifdef __cplusplus
}
#endif

#endif
