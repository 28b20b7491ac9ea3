"""The solver class: PySAT's Solver interface over one object of the library.

A PySAT program switches with its import (`from orvale import Solver`); the methods keep
PySAT's names, arguments and results:

    Solver(name, bootstrap_with, use_timer, with_proof, **options), new(), delete(), a context
    manager; add_clause(clause, no_return), append_formula(formula, no_return),
    add_atmost(lits, k, weights, no_return), supports_atmost(); solve(assumptions),
    solve_limited(assumptions, expect_interrupt), conf_budget, dec_budget, prop_budget,
    interrupt(), clear_interrupt(), propagate(assumptions, phase_saving), set_phases(literals),
    enum_models(assumptions); get_status(), get_model(), get_core(), get_proof(), time(),
    time_accum(), nof_vars(), nof_clauses(), accum_stats().

Where the library offers more, the class has it too: engine options by their command-line
names, proof=PATH (the binary DRUP proof in a file), statistic(name), signature().
"""

import ctypes
import os
import signal
import tempfile
import threading
import time

from . import card
from .binding import check_lit, load, signature as library_signature
from .drup import TextReader
from .errors import OrvaleError
from .sigint import SignalWatch

# Engine options whose names contain '_' themselves.
_UNDERSCORED = {"ls_best", "ls_med", "top_trl", "diverse_reverse", "conflict_ratio",
                "percent_ratio", "state_change", "restarts_gap", "branching_change",
                "info_ratio", "confl_trans"}

# The library's message for a solve that ended without an answer because it was asked to.
_STOPPED = "interrupted or out of budget"


def _budget(budget):
    """A budget as the library takes it: -1 for none (None, 0 or negative, as in PySAT)."""
    if budget is None:
        return -1
    if isinstance(budget, bool) or not isinstance(budget, int):
        raise TypeError("the budget must be an int or None, not %r" % (budget,))
    if budget >= 1 << 63:
        raise ValueError("budget %d is out of range (at most 2**63 - 1)" % budget)
    return budget if budget > 0 else -1


class Solver:
    """An incremental SAT solver object with PySAT's interface.

    Solver(name="orvale", bootstrap_with=None, use_timer=False, with_proof=False, proof=None,
    incr=False, **options):
      name           PySAT's solver name, first as there.  Accepted and ignored: every name
                     gives this solver.  It must be a string (a formula in its place is a
                     TypeError: it goes in bootstrap_with).
      bootstrap_with an iterable of clauses (lists of non-zero ints) added at once; a formula
                     object with `atmosts` (PySAT's CNFPlus) has those added by add_atmost.
      use_timer      time() and time_accum() measure the SAT calls (CPU seconds of the process,
                     as PySAT measures them).
      with_proof     get_proof() returns the DRUP proof over all solves as text lines.
      proof          a path where the library writes the binary DRUP proof over all solves.
      incr           PySAT's incremental mode: accepted and ignored (this solver always is).
      options        engine options by their command-line names, '_' also accepted for '-'
                     (elim=False, chrono=-1, pre=0, ...).
    """

    def __init__(self, name="orvale", bootstrap_with=None, use_timer=False, with_proof=False,
                 proof=None, incr=False, **options):
        self._s = None
        self._busy = threading.Lock()  # held while a solve or a propagation runs
        self.new(name, bootstrap_with, use_timer, with_proof, proof, incr, **options)

    # -- lifetime
    def new(self, name="orvale", bootstrap_with=None, use_timer=False, with_proof=False,
            proof=None, incr=False, **options):
        """Makes the solver object, with the arguments of the constructor, when there is none
        (after delete()); on a live object it does nothing, as in PySAT."""
        if self._s:
            return
        if not isinstance(name, str):
            raise TypeError("the first argument is the solver's name (a string, which orvale "
                            "ignores), not %r; a formula goes in bootstrap_with=" % (name,))
        self._lib = load()
        h = self._lib.ipasir_init()
        if not h:
            raise MemoryError("ipasir_init failed")
        self._s = h
        self.use_timer = bool(use_timer)
        self._call_time = 0.0
        self._accu_time = 0.0
        self._status = None          # the answer of the last SAT call
        self._assumptions = []       # its assumptions
        self._live = False           # the library still holds its model or core
        self._model = None           # kept from the library before it changes
        self._core = None
        self._added = False          # clauses added since the last answer
        self._interrupted = False    # interrupt() called and not yet cleared
        self._budgets = [-1, -1, -1]  # conflicts, decisions, propagations
        self._proof = False          # a proof is written
        self._proof_text = None      # its reader for get_proof()
        # Variables of the cardinality encodings are the solver's own: the caller's variables
        # keep their numbers up to _fixed (the variables in use when the first encoding came),
        # later ones are mapped to the solver's numbers after the encodings'.
        self._fixed = None           # None: no encoding yet, every number is the caller's
        self._fwd = {}               # caller's variable -> solver's, beyond _fixed
        self._back = {}              # solver's variable -> caller's, beyond _fixed
        self._top = 0                # largest variable of the solver, with _fixed
        self._user_top = 0           # largest variable of the caller, with _fixed
        self._encoding_clauses = 0
        try:
            for key, value in options.items():
                self.set_option(key, value)
            if with_proof or proof is not None:
                self._trace(proof, bool(with_proof))
            if bootstrap_with is not None:
                self.append_formula(bootstrap_with)
        except BaseException:
            self.delete()
            raise

    def delete(self):
        """Releases the solver (closing the proof); later calls raise OrvaleError until new().
        Called while another thread's solve runs, it interrupts that solve and waits for it."""
        if not getattr(self, "_s", None):
            return
        busy = self._busy
        if not busy.acquire(blocking=False):
            self._lib.orvale_interrupt(self._s)
            busy.acquire()
        try:
            if self._s:
                self._lib.ipasir_release(self._s)
                self._s = None
                if self._proof_text is not None:
                    self._proof_text.f.close()
        finally:
            busy.release()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.delete()
        return False

    def __del__(self):
        try:
            self.delete()
        except Exception:
            pass

    def _h(self):
        if not self._s:
            raise OrvaleError("the solver has been deleted")
        return self._s

    def _error(self):
        e = self._lib.orvale_last_error(self._s)
        return e.decode() if e else "unknown error"

    def _raise_error(self):
        err = self._error()
        if err.startswith("out of memory"):
            raise MemoryError(err)
        raise OrvaleError(err)

    # -- options and proofs
    def set_option(self, name, value):
        """Sets an engine option by its command-line name ('_' also accepted for '-')."""
        if isinstance(value, bool):
            value = "1" if value else "0"
        names = [name] if "_" not in name or name in _UNDERSCORED else [name.replace("_", "-"), name]
        for n in names:
            if self._lib.orvale_set_option(self._h(), n.encode(), str(value).encode()) == 0:
                return
            if not self._error().startswith("unknown option"):
                break
        raise OrvaleError(self._error())

    def _trace(self, path, readable):
        # The library writes binary DRUP to a file; for get_proof() alone the file is a
        # temporary one, removed at once (the library and the reader keep it open).
        temp = None
        if path is None:
            fd, temp = tempfile.mkstemp(prefix="orvale-proof-", suffix=".drup")
            os.close(fd)
            path = temp
        try:
            if self._lib.orvale_trace_proof(self._s, os.fsencode(path)) != 0:
                raise OrvaleError(self._error())
            self._proof = True
            if readable:
                self._proof_text = TextReader(open(path, "rb"))
        finally:
            if temp is not None:
                os.unlink(temp)

    def get_proof(self):
        """With with_proof=True: the DRUP proof over all solves so far as PySAT gives it, a
        list of text lines ("1 -2 0" a lemma, "d 1 -2 0" a deletion; "0", the empty clause,
        once the formula itself is refuted).  None otherwise."""
        self._h()
        if self._proof_text is None:
            return None
        return list(self._proof_text.read())

    # -- budgets, phases, interrupts
    def conf_budget(self, budget=-1):
        """A budget of conflicts for each later solve_limited() (None, 0 or negative: none),
        as in PySAT; solve() ignores it."""
        self._h()
        self._budgets[0] = _budget(budget)

    def dec_budget(self, budget=-1):
        """A budget of decisions for each later solve_limited(), as conf_budget()."""
        self._h()
        self._budgets[1] = _budget(budget)

    def prop_budget(self, budget=-1):
        """A budget of propagations (assigned literals) for each later solve_limited(), as
        conf_budget()."""
        self._h()
        self._budgets[2] = _budget(budget)

    def set_phases(self, literals=[]):
        """The value the search tries first for each literal's variable: the literal's sign (the
        saved phase, which the search moves on as it goes; the first local search starts from
        it too)."""
        lits = list(literals)
        for lit in lits:
            check_lit(lit, "phase")
        h = self._h()
        for lit in self._map(lits):
            if self._lib.orvale_set_phase(h, lit) != 0:
                raise OrvaleError(self._error())

    def interrupt(self):
        """Ends the running solve (solve_limited(), or solve()) with None; callable from another
        thread.  As in PySAT it stays in force until clear_interrupt()."""
        self._interrupted = True
        self._lib.orvale_interrupt(self._h())

    def clear_interrupt(self):
        self._interrupted = False
        self._lib.orvale_clear_interrupt(self._h())

    # -- the caller's variables and the solver's
    def _map(self, lits):
        """The caller's literals in the solver's numbers."""
        if self._fixed is None:
            return lits
        return [self._inner(l) for l in lits]

    def _inner(self, lit):
        v = lit if lit > 0 else -lit
        if v <= self._fixed:
            return lit
        i = self._fwd.get(v)
        if i is None:
            self._top += 1
            i = self._fwd[v] = self._top
            self._back[i] = v
            if v > self._user_top:
                self._user_top = v
        return i if lit > 0 else -i

    def _outer(self, lit):
        """A solver's literal in the caller's numbers; None for a variable of an encoding."""
        v = lit if lit > 0 else -lit
        if self._fixed is None or v <= self._fixed:
            return lit
        u = self._back.get(v)
        if u is None:
            return None
        return u if lit > 0 else -u

    def _new_variable(self):
        self._top += 1
        return self._top

    # -- formula
    def add_clause(self, clause, no_return=True):
        """Adds a clause.  With no_return=False returns False once the formula is
        unsatisfiable (the clause, or an earlier one, refuted it by unit propagation, or a
        solve refuted it), True otherwise, as in PySAT."""
        h = self._h()
        lits = list(clause)
        for lit in lits:
            check_lit(lit, "literal")
        if self._live:
            self._keep_answer()
        if self._fixed is not None:
            lits = [self._inner(l) for l in lits]
        add = self._lib.ipasir_add
        for lit in lits:
            add(h, lit)
        add(h, 0)
        self._added = True
        if not no_return:
            return self._satisfiable_so_far()

    def append_formula(self, formula, no_return=True):
        """Adds every clause of formula (an iterable of clauses; a formula object with atmosts,
        such as PySAT's CNFPlus, has those added by add_atmost).  With no_return=False it stops
        at the first clause that makes the formula unsatisfiable and returns False, else True,
        as in PySAT."""
        for clause in formula:
            if self.add_clause(clause, no_return) is False:
                return False
        for atmost in getattr(formula, "atmosts", None) or []:
            if self.add_atmost(*atmost, no_return=no_return) is False:
                return False
        if not no_return:
            return self._satisfiable_so_far()

    def supports_atmost(self):
        """True: add_atmost() adds cardinality constraints (encoded into clauses)."""
        return True

    def add_atmost(self, lits, k, weights=[], no_return=True):
        """Adds the constraint that at most k of the literals are true (weights: a positive int
        for each literal, counted that many times).  It is encoded by the sequential counter of
        Sinz (CP 2005) over variables of the solver's own, which no other call shows: models,
        cores and propagate() give the caller's variables only, and the caller's later
        variables keep their numbers whatever they are.  NotImplementedError with a proof (its
        checker would need the encoding).  no_return as for add_clause()."""
        if self._proof:
            raise NotImplementedError("cardinality constraints are not offered with a proof: "
                                      "its checker would need the encoding's clauses")
        h = self._h()
        lits = list(lits)
        for lit in lits:
            check_lit(lit, "literal")
        if isinstance(k, bool) or not isinstance(k, int):
            raise TypeError("the bound must be an int, not %r" % (k,))
        xs = card.expand_weights(lits, list(weights))
        if self._live:
            self._keep_answer()
        if 0 < k < len(xs) and self._fixed is None:
            # The first encoding with variables of its own: from here on the caller's later
            # variables get the solver's numbers after them.
            self._fixed = self._top = self._user_top = self._lib.orvale_nof_vars(h)
        clauses = card.atmost(self._map(xs), k, self._new_variable)
        add = self._lib.ipasir_add
        for c in clauses:
            for lit in c:
                add(h, lit)
            add(h, 0)
        self._encoding_clauses += len(clauses)
        self._added = True
        if not no_return:
            return self._satisfiable_so_far()

    def _satisfiable_so_far(self):
        if self._lib.orvale_refuted(self._s):
            self._refuted()
            return False
        return True

    def _refuted(self):
        # The formula itself is unsatisfiable: as in PySAT the status becomes False.
        if self._status is not False:
            self._status = False
            self._model = None
            self._core = []
            self._live = False

    def _check_refuted(self):
        if self._added and self._s:
            self._added = False
            if self._lib.orvale_refuted(self._s):
                self._refuted()

    # -- solving
    def solve(self, assumptions=[]):
        """True (satisfiable) or False (unsatisfiable under the assumptions); the budgets do
        not apply, as in PySAT.  None only when interrupt() (or delete() from another thread)
        stopped it; Ctrl-C in the main thread raises KeyboardInterrupt."""
        return self._solve(assumptions, False)

    def solve_limited(self, assumptions=[], expect_interrupt=False):
        """As solve(), within the budgets: None when one runs out or interrupt() stops it.
        expect_interrupt is accepted for PySAT's sake; interrupt() works either way."""
        return self._solve(assumptions, True)

    def _solve(self, assumptions, limited):
        lits = list(assumptions)
        for lit in lits:
            check_lit(lit, "assumption")
        # The object is held from the first assumption to the last read of the result: a
        # delete() from another thread waits for all of it.
        with self._busy:
            h = self._h()
            lib = self._lib
            b = self._budgets if limited else (-1, -1, -1)
            lib.orvale_set_conflict_limit(h, b[0])
            lib.orvale_set_decision_limit(h, b[1])
            lib.orvale_set_propagation_limit(h, b[2])
            for lit in self._map(lits):
                lib.ipasir_assume(h, lit)
            self._assumptions = lits
            self._status = self._model = self._core = None
            self._live = self._added = False
            start = time.process_time() if self.use_timer else None
            try:
                r = self._run_solve(h)
            finally:
                if start is not None:
                    self._call_time = time.process_time() - start
                    self._accu_time += self._call_time
            if r == 0:
                if self._error() != _STOPPED:
                    self._raise_error()
                return None
            self._status = r == 10
            self._live = True
            return self._status

    def _run_solve(self, h):
        # Ctrl-C during a solve: in the main thread, with Python's own handler in place, the
        # solve is watched (see SignalWatch): a SIGINT interrupts it at once, the object stays
        # usable, and the exception reaches the caller when the call returns.
        if (threading.current_thread() is not threading.main_thread()
                or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
            return self._lib.ipasir_solve(h)
        watch = SignalWatch.get()
        old = watch.enter(h)
        try:
            return self._lib.ipasir_solve(h)
        finally:
            watch.leave(h, old, self._interrupted)

    def propagate(self, assumptions=[], phase_saving=0):
        """Unit propagation of the assumptions, in order, each on a level of its own, without a
        search: (status, literals), status False when a conflict arose (or an assumption is
        false already), literals those assigned on the way up to the conflict (the assumptions
        and what they imply, not what holds without them), as in PySAT.  phase_saving: 0 keeps
        the saved phases, 1 and 2 save them as the search's limited and full phase saving do.
        The answer of the last solve stays (get_status, get_model, get_core)."""
        lits = list(assumptions)
        for lit in lits:
            check_lit(lit, "assumption")
        if phase_saving not in (0, 1, 2):
            raise ValueError("phase_saving must be 0, 1 or 2, not %r" % (phase_saving,))
        with self._busy:
            h = self._h()
            lib = self._lib
            if self._live:
                self._keep_answer()
            for lit in self._map(lits):
                lib.ipasir_assume(h, lit)
            start = time.process_time() if self.use_timer else None
            r = lib.orvale_propagate(h, phase_saving)
            if start is not None:
                self._call_time = time.process_time() - start
                self._accu_time += self._call_time
            if r == 0:
                self._raise_error()
            n = lib.orvale_propagated(h, None, 0)
            buf = (ctypes.c_int * max(1, n))()
            lib.orvale_propagated(h, buf, n)
            out = buf[:n]
            if self._fixed is not None:
                out = [u for u in map(self._outer, out) if u is not None]
            if r == 20:
                self._added = True  # a conflict without assumptions refutes the formula
            return r == 10, out

    def enum_models(self, assumptions=[]):
        """The models of the formula under the assumptions, one after another (a generator):
        after each, a clause that excludes it (its negation over all variables) is added to the
        formula, as in PySAT, so the formula is changed for good."""
        while self.solve(assumptions=assumptions) is True:
            model = self.get_model()
            self.add_clause([-l for l in model])
            yield model

    # -- answers
    def _keep_answer(self):
        # The library answers for its last call only: its model or core is read out before a
        # call changes it.
        self._live = False
        if self._status is True and self._model is None:
            self._model = self._read_model()
        elif self._status is False and self._core is None:
            self._core = self._read_core()

    def _read_model(self):
        h = self._s
        lib = self._lib
        n = lib.orvale_nof_vars(h)
        buf = (ctypes.c_int * max(1, n))()
        lib.orvale_model(h, buf, n)
        return buf[:n]  # in the solver's numbers; get_model() maps them

    def _read_core(self):
        h, failed = self._s, self._lib.ipasir_failed
        seen = set()
        core = []
        for a in self._assumptions:
            if a not in seen:
                seen.add(a)
                if failed(h, self._inner(a) if self._fixed is not None else a):
                    core.append(a)
        return core

    def get_status(self):
        """The answer of the last SAT call (True, False, None), as in PySAT: False also once an
        added clause made the formula unsatisfiable."""
        self._check_refuted()
        return self._status

    def get_model(self):
        """After a satisfiable answer: the model as signed ints, one for each variable
        1..nof_vars() (a variable no clause constrains is given as true); else None."""
        self._h()
        self._check_refuted()
        if self._status is not True:
            return None
        if self._model is None:
            self._model = self._read_model()
        values = self._model
        if self._fixed is None:
            return list(values)
        model = values[:self._fixed]
        for u in range(self._fixed + 1, self._user_top + 1):
            i = self._fwd.get(u)
            model.append(u if i is None or i > len(values) or values[i - 1] > 0 else -u)
        return model

    def get_core(self):
        """After an unsatisfiable answer: the failed assumptions, each once, in the order of
        the assumptions (a subset of them that is unsatisfiable with the formula; [] when the
        formula itself is); else None."""
        self._h()
        self._check_refuted()
        if self._status is not False:
            return None
        if self._core is None:
            self._core = self._read_core()
        return list(self._core)

    def time(self):
        """CPU seconds of the last SAT call (solve, solve_limited, propagate) with
        use_timer=True; 0.0 without."""
        return self._call_time

    def time_accum(self):
        """CPU seconds of all SAT calls so far with use_timer=True; 0.0 without."""
        return self._accu_time

    # -- counts
    def nof_vars(self):
        """The largest variable used so far (in clauses, constraints, assumptions, phases)."""
        h = self._h()
        if self._fixed is None:
            return self._lib.orvale_nof_vars(h)
        return self._user_top

    def nof_clauses(self):
        """The number of clauses added (by add_clause, append_formula and enum_models; not the
        clauses of the cardinality encodings)."""
        return self._lib.orvale_nof_clauses(self._h()) - self._encoding_clauses

    def accum_stats(self):
        """Counters over all solves: conflicts, decisions, propagations, restarts."""
        h = self._h()
        return {k: self._lib.orvale_statistic(h, k.encode())
                for k in ("conflicts", "decisions", "propagations", "restarts")}

    def statistic(self, name):
        """A counter of the library by name (orvale_statistic)."""
        v = self._lib.orvale_statistic(self._h(), name.encode())
        if v < 0:
            raise OrvaleError("unknown statistic %s" % name)
        return v

    @staticmethod
    def signature():
        return library_signature()
