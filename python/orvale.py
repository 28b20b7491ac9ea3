"""Orvale SAT solver for Python: ctypes over the shared library liborvale (standard library only).

The Solver class has the method names of PySAT's solver classes, so a PySAT user can switch
with a one-line change::

    from orvale import Solver
    with Solver(bootstrap_with=[[1, 2], [-1, 2]]) as s:
        print(s.solve(assumptions=[-2]), s.get_core())   # False [-2]

The library is looked for, in order: $ORVALE_LIBRARY (a file), next to this module (where
`cmake --install` links it), and in the source tree's build/release directory.
"""

import ctypes
import os
import signal
import threading

__all__ = ["Solver", "OrvaleError", "library_path"]


class OrvaleError(RuntimeError):
    """An error reported by the library (bad option, bad literal, dead object, ...)."""


def _candidates():
    env = os.environ.get("ORVALE_LIBRARY")
    if env:
        yield env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    for d in (here, os.path.join(here, "..", "build", "release")):
        yield os.path.normpath(os.path.join(d, "liborvale.so"))


def library_path():
    """The path of the shared library this module loads (OrvaleError if none is found)."""
    tried = []
    for p in _candidates():
        tried.append(p)
        if os.path.isfile(p):
            return p
    raise OrvaleError("liborvale.so not found (tried: %s); set ORVALE_LIBRARY" % ", ".join(tried))


_lib = None


def _load():
    global _lib
    if _lib is not None:
        return _lib
    lib = ctypes.CDLL(library_path())
    vp, i, ll, cp = ctypes.c_void_p, ctypes.c_int, ctypes.c_longlong, ctypes.c_char_p
    sigs = {
        "ipasir_signature": (cp, []),
        "ipasir_init": (vp, []),
        "ipasir_release": (None, [vp]),
        "ipasir_add": (None, [vp, i]),
        "ipasir_assume": (None, [vp, i]),
        "ipasir_solve": (i, [vp]),
        "ipasir_val": (i, [vp, i]),
        "ipasir_failed": (i, [vp, i]),
        "orvale_set_option": (i, [vp, cp, cp]),
        "orvale_trace_proof": (i, [vp, cp]),
        "orvale_set_conflict_limit": (i, [vp, ll]),
        "orvale_set_decision_limit": (i, [vp, ll]),
        "orvale_set_propagation_limit": (i, [vp, ll]),
        "orvale_propagate": (i, [vp, i]),
        "orvale_propagated": (ctypes.c_long, [vp, ctypes.POINTER(i), ctypes.c_long]),
        "orvale_set_phase": (i, [vp, i]),
        "orvale_interrupt": (None, [vp]),
        "orvale_clear_interrupt": (None, [vp]),
        "orvale_nof_vars": (i, [vp]),
        "orvale_nof_clauses": (ll, [vp]),
        "orvale_statistic": (ll, [vp, cp]),
        "orvale_last_error": (cp, [vp]),
    }
    for name, (res, args) in sigs.items():
        f = getattr(lib, name)
        f.restype = res
        f.argtypes = args
    _lib = lib
    return lib


MAX_VAR = (1 << 29) - 1


def _check_lit(lit, what):
    if isinstance(lit, bool) or not isinstance(lit, int):
        raise TypeError("%s must be an int, not %r" % (what, lit))
    if lit == 0 or abs(lit) > MAX_VAR:
        raise ValueError("%s %d is 0 or out of range (|lit| <= %d)" % (what, lit, MAX_VAR))


class _SignalWatch:
    """Interrupts the solves that run in the main thread when SIGINT arrives.

    During such a solve the signal module's wakeup file descriptor is a pipe of this object
    (the previous one is put back afterwards, and gets every byte forwarded): Python's C-level
    handler writes the signal's number there at once, a thread of this object reads it and
    interrupts the solve.  The interrupt is withdrawn when the solve returns, unless the caller
    had asked for one with interrupt() too.  One watch per process, made at first need.
    """

    _instance = None

    @classmethod
    def get(cls):
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def __init__(self):
        self._r, self._w = os.pipe()
        os.set_blocking(self._w, False)
        self._lock = threading.Lock()
        self._active = {}  # handle -> [interrupted by the watch]
        self._forward = -1
        threading.Thread(target=self._loop, name="orvale-sigint", daemon=True).start()

    def _loop(self):
        while True:
            data = os.read(self._r, 64)
            with self._lock:
                if signal.SIGINT in data:
                    for h, fired in self._active.items():
                        fired[0] = True
                        _load().orvale_interrupt(h)
                forward = self._forward
            if forward >= 0:
                try:
                    os.write(forward, data)
                except OSError:
                    pass

    def enter(self, h):
        with self._lock:
            self._active[h] = [False]
        old = signal.set_wakeup_fd(self._w, warn_on_full_buffer=False)
        self._forward = old
        return old

    def leave(self, h, old, keep_interrupt):
        signal.set_wakeup_fd(old)
        with self._lock:
            self._forward = -1
            fired = self._active.pop(h)[0]
        if fired and not keep_interrupt:
            _load().orvale_clear_interrupt(h)


class Solver:
    """An incremental SAT solver object.

    Solver(bootstrap_with=None, proof=None, **options): bootstrap_with is an iterable of
    clauses added at once; proof a path where a binary DRUP proof of all solves is written;
    options are engine options by their command-line names, with '_' also accepted for '-'
    (e.g. elim=False, chrono=-1, pre=0).
    """

    def __init__(self, bootstrap_with=None, proof=None, **options):
        self._lib = _load()
        self._s = self._lib.ipasir_init()
        if not self._s:
            raise MemoryError("ipasir_init failed")
        self._status = None
        self._busy = threading.Lock()  # held while a solve runs
        self._interrupted = False      # interrupt() called and not yet cleared
        try:
            for name, value in options.items():
                self.set_option(name, value)
            if proof is not None:
                if self._lib.orvale_trace_proof(self._s, os.fsencode(proof)) != 0:
                    raise OrvaleError(self._error())
            if bootstrap_with is not None:
                self.append_formula(bootstrap_with)
        except BaseException:
            self.delete()
            raise

    # -- lifetime
    def delete(self):
        """Releases the solver (closing the proof file); later calls raise OrvaleError.  Called
        while another thread's solve runs, it interrupts that solve and waits for it to end."""
        if not getattr(self, "_s", None):
            return
        busy = getattr(self, "_busy", None)
        if busy is not None and not busy.acquire(blocking=False):
            self._lib.orvale_interrupt(self._s)
            busy.acquire()
        try:
            if self._s:
                self._lib.ipasir_release(self._s)
                self._s = None
        finally:
            if busy is not None:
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

    # -- options
    def set_option(self, name, value):
        if isinstance(value, bool):
            value = "1" if value else "0"
        names = [name] if "_" not in name or name in _UNDERSCORED else [name.replace("_", "-"), name]
        for n in names:
            if self._lib.orvale_set_option(self._h(), n.encode(), str(value).encode()) == 0:
                return
            if not self._error().startswith("unknown option"):
                break
        raise OrvaleError(self._error())

    @staticmethod
    def _budget(budget):
        if budget is None:
            return -1
        if isinstance(budget, bool) or not isinstance(budget, int):
            raise TypeError("the budget must be an int or None, not %r" % (budget,))
        if budget >= 1 << 63:
            raise ValueError("budget %d is out of range (at most 2**63 - 1)" % budget)
        return budget

    def conf_budget(self, budget=-1):
        """A conflict budget for each later solve (None or negative: none), as in PySAT."""
        self._lib.orvale_set_conflict_limit(self._h(), self._budget(budget))

    def dec_budget(self, budget=-1):
        """A budget of decisions for each later solve (None or negative: none)."""
        self._lib.orvale_set_decision_limit(self._h(), self._budget(budget))

    def prop_budget(self, budget=-1):
        """A budget of propagations for each later solve (None or negative: none)."""
        self._lib.orvale_set_propagation_limit(self._h(), self._budget(budget))

    def set_phases(self, literals=[]):
        """The value the search tries first for each literal's variable (and the one the first
        local search starts from): the literal's sign."""
        h = self._h()
        for lit in literals:
            _check_lit(lit, "phase")
            if self._lib.orvale_set_phase(h, lit) != 0:
                raise OrvaleError(self._error())

    def propagate(self, assumptions=[], phase_saving=0):
        """Unit propagation of the assumptions, in order, without a search: (status, literals),
        status False when a conflict arose, literals those assigned on the way (the
        assumptions and what they imply), as in PySAT."""
        lits = list(assumptions)
        for lit in lits:
            _check_lit(lit, "assumption")
        with self._busy:
            h = self._h()
            for lit in lits:
                self._lib.ipasir_assume(h, lit)
            r = self._lib.orvale_propagate(h, phase_saving)
            self._status = None
            if r == 0:
                raise OrvaleError(self._error())
            n = self._lib.orvale_propagated(h, None, 0)
            buf = (ctypes.c_int * max(1, n))()
            self._lib.orvale_propagated(h, buf, n)
            return r == 10, list(buf[:n])

    # -- formula
    def add_clause(self, clause, no_return=True):
        h = self._h()
        lits = list(clause)
        for lit in lits:
            _check_lit(lit, "literal")
        add = self._lib.ipasir_add
        for lit in lits:
            add(h, lit)
        add(h, 0)
        self._status = None
        if not no_return:
            return True

    def append_formula(self, formula, no_return=True):
        for clause in formula:
            self.add_clause(clause)
        if not no_return:
            return True

    # -- solving
    def _solve(self, assumptions):
        lits = list(assumptions)
        for lit in lits:
            _check_lit(lit, "assumption")
        # The object is held from the first assumption to the last read of the result: a
        # delete() from another thread waits for all of it.
        with self._busy:
            h = self._h()
            for lit in lits:
                self._lib.ipasir_assume(h, lit)
            self._assumptions = lits
            r = self._run_solve(h)
            if r == 0:
                err = self._lib.orvale_last_error(h)
                err = err.decode() if err else ""
                self._status = None
                if err.startswith("out of memory"):
                    raise MemoryError(err)
                if err.startswith("internal error"):
                    raise OrvaleError(err)
            else:
                self._status = (r == 10)
            return self._status

    def _run_solve(self, h):
        # Ctrl-C during a solve: Python runs its handler only between bytecodes, so the
        # KeyboardInterrupt would wait for the whole search.  In the main thread, with Python's
        # own handler in place, the solve is watched (see _SignalWatch): a SIGINT interrupts
        # it at once, the object stays usable, and the exception reaches the caller when the
        # call returns.
        if (threading.current_thread() is not threading.main_thread()
                or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
            return self._lib.ipasir_solve(h)
        watch = _SignalWatch.get()
        old = watch.enter(h)
        try:
            return self._lib.ipasir_solve(h)
        finally:
            watch.leave(h, old, self._interrupted)

    def solve(self, assumptions=[]):
        """True (satisfiable), False (unsatisfiable under the assumptions), None (interrupted)."""
        return self._solve(assumptions)

    def solve_limited(self, assumptions=[], expect_interrupt=False):
        """As solve(); the conflict budget and interrupt() end it with None.  As in PySAT, an
        interrupt() stays in force until clear_interrupt()."""
        return self._solve(assumptions)

    def interrupt(self):
        """Ends the running solve_limited() with None; callable from another thread."""
        self._interrupted = True
        self._lib.orvale_interrupt(self._h())

    def clear_interrupt(self):
        self._interrupted = False
        self._lib.orvale_clear_interrupt(self._h())

    def get_status(self):
        return self._status

    def get_model(self):
        """After a satisfiable answer: the model as signed ints 1..nof_vars(); else None."""
        if self._status is not True:
            return None
        h, val = self._h(), self._lib.ipasir_val
        model = []
        for v in range(1, self._lib.orvale_nof_vars(h) + 1):
            x = val(h, v)
            model.append(x if x != 0 else v)
        return model

    def get_core(self):
        """After an unsatisfiable answer: the failed assumptions (a subset of the assumptions,
        unsatisfiable with the formula); else None."""
        if self._status is not False:
            return None
        h, failed = self._h(), self._lib.ipasir_failed
        return [a for a in self._assumptions if failed(h, a)]

    # -- counts
    def nof_vars(self):
        return self._lib.orvale_nof_vars(self._h())

    def nof_clauses(self):
        return self._lib.orvale_nof_clauses(self._h())

    def accum_stats(self):
        h = self._h()
        return {k: self._lib.orvale_statistic(h, k.encode())
                for k in ("conflicts", "decisions", "propagations", "restarts")}

    def statistic(self, name):
        v = self._lib.orvale_statistic(self._h(), name.encode())
        if v < 0:
            raise OrvaleError("unknown statistic %s" % name)
        return v

    @staticmethod
    def signature():
        return _load().ipasir_signature().decode()


# Engine options whose names contain '_' themselves.
_UNDERSCORED = {"ls_best", "ls_med", "top_trl", "diverse_reverse", "conflict_ratio",
                "percent_ratio", "state_change", "restarts_gap", "branching_change",
                "info_ratio", "confl_trans"}
