/*
 * ipasir.h -- the standard incremental interface of SAT solvers (IPASIR), as implemented by
 * Orvale's library (liborvale).  Written from the interface's public description.
 *
 * Literals are non-zero ints: variable v >= 1 is the literal v, its negation -v.  A solver is
 * an opaque pointer.  States: INPUT (after ipasir_init, ipasir_add, ipasir_assume, or a solve
 * that returned 0), SAT (after a solve that returned 10), UNSAT (after 20).  Any function but
 * ipasir_val and ipasir_failed may be called in every state and leads to INPUT (or, for solve,
 * to its result).
 *
 * Orvale's documented handling of misuse (nothing is undefined behaviour, nothing ends the
 * process):
 *   - ipasir_add / ipasir_assume with a literal whose variable is above ORVALE_MAX_VAR
 *     (include/orvale.h), or ipasir_assume(0): the literal is refused, and the next
 *     ipasir_solve returns 0 without searching; orvale_last_error() names the problem.
 *   - ipasir_val outside SAT, with 0, or with a variable never used: returns 0.
 *   - ipasir_failed outside UNSAT, or with 0: returns 0.
 *   - ipasir_solve with a clause still open (literals added but no 0 yet): returns 0.  Like
 *     every solve, whatever it returns, it drops the assumptions given before it.
 *   - ipasir_add / ipasir_assume with a variable the process cannot hold (a variable index
 *     costs 4 bytes for every index between it and the largest one used so far, and one
 *     engine variable; see the README):
 *     the literal is refused before anything is allocated, as one out of range, and the next
 *     solve returns 0 with orvale_last_error naming the call, e.g. "ipasir_assume(536870911):
 *     variable 536870911 would need about ... MB ...".  The object stays usable.
 *   - a proof (orvale_trace_proof) that cannot be written or flushed: the solve returns 0 with
 *     orvale_last_error naming the file and the error, and so does every later solve (the
 *     proof has a gap).
 *   - out of memory inside any call: ipasir_solve returns 0, the object is dead (every later
 *     solve returns 0, orvale_last_error says so) and must only be released.
 *   - every model is checked against the clauses the solver holds and the assumptions before
 *     ipasir_solve returns 10; a model that fails the check is an internal fault of the solver:
 *     the solve returns 0, orvale_last_error begins with "internal error", and the statistic
 *     "internal_errors" counts it.  It never happens unless the solver has a bug.
 */
#ifndef ORVALE_IPASIR_H
#define ORVALE_IPASIR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Name and version of the solver. */
const char* ipasir_signature(void);

/* A new solver in state INPUT; NULL when out of memory. */
void* ipasir_init(void);

/* Releases the solver and all its resources; the pointer is invalid afterwards. */
void ipasir_release(void* solver);

/* Adds a literal to the clause being built, or ends that clause with 0.  Clauses stay for
   every later solve. */
void ipasir_add(void* solver, int lit_or_zero);

/* Assumes a literal for the next solve only. */
void ipasir_assume(void* solver, int lit);

/* Solves the formula under the assumptions given since the last solve: 10 satisfiable,
   20 unsatisfiable, 0 interrupted (terminate callback, orvale_interrupt, a limit) or error.
   The assumptions are dropped afterwards. */
int ipasir_solve(void* solver);

/* State SAT: lit if lit is true in the model, -lit if false, 0 if its variable was never used
   (its value does not matter). */
int ipasir_val(void* solver, int lit);

/* State UNSAT: 1 if the assumption lit was used to prove unsatisfiability (the failed
   assumptions are together unsatisfiable with the formula), 0 otherwise. */
int ipasir_failed(void* solver, int lit);

/* Registers a callback polled during the solve: at every conflict of the search, and during
   preprocessing and the local search runs too (there at every 256th poll of their loops, a few
   times a millisecond); a non-zero return ends the solve with 0.  NULL removes it. */
void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void* data));

/* Registers a callback receiving each learnt clause of at most max_length literals, as a
   0-terminated array valid during the call only.  NULL removes it. */
void ipasir_set_learn(void* solver, void* data, int max_length, void (*learn)(void* data, int* clause));

#ifdef __cplusplus
}
#endif

#endif
