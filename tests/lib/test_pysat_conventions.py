"""The Solver class against the conventions of PySAT's documented solver interface, one test class
for each (unittest; the library from $ORVALE_LIBRARY or the source tree's build).

Each test states the convention it holds the class to, from PySAT's documentation of
pysat.solvers.Solver, and checks results that a wrong implementation gets wrong: answers against
brute force over small formulas, proofs by an independent reverse-unit-propagation check, budgets
by the counters they bound.
"""

import itertools
import os
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from orvale import OrvaleError, Solver  # noqa: E402

sys.path.insert(0, HERE)
from test_orvale_py import pigeonhole, satisfies  # noqa: E402


def brute_models(nvars, clauses):
    """Every model of the clauses over variables 1..nvars, as sets of literals."""
    out = []
    for bits in itertools.product((False, True), repeat=nvars):
        m = {v if b else -v for v, b in zip(range(1, nvars + 1), bits)}
        if all(any(l in m for l in c) for c in clauses):
            out.append(m)
    return out


def rup_refutation(clauses, lines):
    """None when the text DRUP lines refute the clauses (every lemma follows by unit
    propagation from the clauses and lemmas before it, and the empty clause is among them),
    else the reason.  A plain, independent checker: a propagation to fixpoint for each lemma.
    Deletions are checked for their form and otherwise ignored, which is sound: every clause
    kept is implied by the formula (proofs delete the reasons of units, which checkers keep)."""
    db = [list(c) for c in clauses]

    def conflicts(assigned):
        val = set(assigned)
        changed = True
        while changed:
            changed = False
            for c in db:
                if any(l in val for l in c):
                    continue
                free = [l for l in c if -l not in val]
                if not free:
                    return True
                if len(free) == 1:
                    val.add(free[0])
                    changed = True
        return False

    empty = False
    for n, line in enumerate(lines):
        words = line.split()
        deletion = words[0] == "d"
        lits = [int(w) for w in words[1 if deletion else 0:]]
        if not lits or lits[-1] != 0 or 0 in lits[:-1]:
            return "line %d %r is not a DRUP line" % (n, line)
        lits = lits[:-1]
        if deletion:
            continue
        if not conflicts([-l for l in lits]):
            return "line %d %r does not follow by unit propagation" % (n, line)
        db.append(lits)
        empty = empty or not lits
    return None if empty else "no empty clause"


class ConstructorArguments(unittest.TestCase):
    """Solver(name='m22', bootstrap_with=None, use_timer=False, **kwargs): the name comes first,
    a string; bootstrap_with second; with_proof and the others by keyword."""

    def test_name_first_then_formula(self):
        for name in ("orvale", "any-name"):
            with Solver(name, [[1, 2], [-1]]) as s:
                self.assertIs(s.solve(), True)
                self.assertEqual(s.get_model(), [-1, 2])
        with Solver(name="orvale", bootstrap_with=[[1], [-1]], use_timer=True,
                    with_proof=True, incr=True) as s:
            self.assertIs(s.solve(), False)

    def test_a_formula_in_the_name_s_place_is_refused(self):
        with self.assertRaises(TypeError) as e:
            Solver([[1, 2]])
        self.assertIn("bootstrap_with", str(e.exception))

    def test_bootstrap_takes_any_iterable_of_clauses(self):
        clauses = [(1, 2), (-1, 3), (-3,)]
        with Solver(bootstrap_with=(c for c in clauses)) as s:
            self.assertIs(s.solve(), True)
            self.assertEqual(s.get_model(), [-1, 2, -3])

    def test_engine_options_and_proof_path_still_work(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.drup")
            with Solver(bootstrap_with=pigeonhole(4), proof=path, elim=False) as s:
                self.assertIs(s.solve(), False)
            with open(path, "rb") as f:
                self.assertTrue(f.read().endswith(b"a\x00"))


class Proofs(unittest.TestCase):
    """with_proof=True, get_proof(): the proof as a list of DRUP lines (text); None without."""

    def test_get_proof_is_a_checked_refutation(self):
        formula = pigeonhole(5)
        with Solver(bootstrap_with=formula, with_proof=True) as s:
            self.assertIs(s.solve(), False)
            proof = s.get_proof()
        self.assertTrue(proof and all(isinstance(l, str) for l in proof))
        self.assertEqual(proof[-1], "0")
        self.assertIsNone(rup_refutation(formula, proof))

    def test_proof_over_incremental_solves(self):
        # Half the formula, a satisfiable solve, the rest, a refutation under assumptions,
        # then of the formula: one proof over all of them; lines come in as they are written.
        formula = pigeonhole(5)
        half = len(formula) // 2
        with Solver(with_proof=True) as s:
            s.append_formula(formula[:half])
            self.assertIs(s.solve(), True)
            seen = len(s.get_proof())
            s.append_formula(formula[half:])
            self.assertIs(s.solve(assumptions=[1, 5]), False)
            self.assertIs(s.solve(), False)
            proof = s.get_proof()
            self.assertGreaterEqual(len(proof), seen)
            self.assertEqual(s.get_proof(), proof)  # read again: the same lines, not twice
        self.assertIsNone(rup_refutation(formula, proof))

    def test_no_proof_without_with_proof(self):
        with Solver(bootstrap_with=[[1], [-1]]) as s:
            self.assertIs(s.solve(), False)
            self.assertIsNone(s.get_proof())

    def test_checker_rejects_a_wrong_proof(self):
        # The check above can fail: a lemma that does not follow is caught.
        self.assertIsNotNone(rup_refutation([[1, 2], [-1, 2]], ["-2 0", "0"]))
        self.assertIsNone(rup_refutation([[1, 2], [-1, 2], [-2]], ["2 0", "0"]))


class Timers(unittest.TestCase):
    """use_timer=True: time() is the CPU time of the last SAT call, time_accum() of all."""

    def test_timers(self):
        with Solver(bootstrap_with=pigeonhole(8), use_timer=True) as s:
            self.assertEqual((s.time(), s.time_accum()), (0.0, 0.0))
            s.conf_budget(3000)
            s.solve_limited()
            first = s.time()
            self.assertGreater(first, 0.0)
            self.assertAlmostEqual(s.time_accum(), first)
            s.solve(assumptions=[1, -1])
            self.assertLess(s.time(), first)  # a contradictory solve: next to nothing
            self.assertAlmostEqual(s.time_accum(), first + s.time())
            before = s.time_accum()
            s.propagate(assumptions=[1])
            self.assertAlmostEqual(s.time_accum(), before + s.time())

    def test_no_timer_by_default(self):
        with Solver(bootstrap_with=pigeonhole(7)) as s:
            s.solve()
            self.assertEqual((s.time(), s.time_accum()), (0.0, 0.0))


class Budgets(unittest.TestCase):
    """conf_budget, dec_budget, prop_budget bound the next solve_limited() calls (0 or -1: no
    bound); solve() ignores them; expect_interrupt=True with interrupt() stops the call."""

    def test_each_budget_bounds_solve_limited_and_not_solve(self):
        for setter, counter, n in (("conf_budget", "conflicts", 200),
                                   ("dec_budget", "decisions", 300),
                                   ("prop_budget", "propagations", 20000)):
            with Solver(bootstrap_with=pigeonhole(8)) as s:
                getattr(s, setter)(n)
                before = s.accum_stats()[counter]
                self.assertIsNone(s.solve_limited(), setter)
                self.assertIsNone(s.get_status())
                used = s.accum_stats()[counter] - before
                self.assertGreaterEqual(used, n, setter)
                self.assertLessEqual(used, n + (n // 10) + 2, setter)
                self.assertIsNone(s.solve_limited(), setter)  # the budget holds for each call
                # pigeonhole(8) takes thousands of conflicts: solve() ran past every budget.
                self.assertIs(s.solve(), False, setter)
                self.assertGreater(s.accum_stats()["conflicts"], 1000)

    def test_zero_and_minus_one_switch_a_budget_off(self):
        for off in (0, -1, None):
            with Solver(bootstrap_with=pigeonhole(7)) as s:
                s.conf_budget(5)
                s.conf_budget(off)
                s.dec_budget(off)
                s.prop_budget(off)
                self.assertIs(s.solve_limited(), False, off)

    def test_expect_interrupt(self):
        s = Solver(bootstrap_with=pigeonhole(12))
        timer = threading.Timer(0.2, s.interrupt)
        timer.start()
        self.assertIsNone(s.solve_limited(expect_interrupt=True))
        timer.join()
        s.clear_interrupt()
        s.conf_budget(50)
        self.assertIsNone(s.solve_limited(assumptions=[1], expect_interrupt=False))
        s.delete()


class Cardinality(unittest.TestCase):
    """supports_atmost() is True, and add_atmost(lits, k, weights) adds sum(lits) <= k, as a
    solver with native cardinality constraints does: no variable of the encoding shows."""

    CASES = [  # literals, k, weights
        ([1, 2, 3, 4, 5], 2, []),
        ([1, -2, 3, -4], 1, []),
        ([1, 2, 3], 0, []),
        ([1, 2, 3], 3, []),
        ([1, 2, 3], -1, []),
        ([1, 2, 3, 4], 3, [2, 1, 1, 1]),
        ([1, 1, 2], 1, []),          # a literal twice counts twice
        ([1, -1, 2, 3], 2, []),      # x and -x: one of them is true
    ]

    def test_constraints_against_brute_force(self):
        for lits, k, weights in self.CASES:
            n = max(abs(l) for l in lits)
            ws = weights or [1] * len(lits)
            with Solver() as s:
                self.assertIs(s.supports_atmost(), True)
                s.add_atmost(lits, k, weights=weights)
                for bits in itertools.product((1, -1), repeat=n):
                    a = [b * v for v, b in zip(range(1, n + 1), bits)]
                    total = sum(w for l, w in zip(lits, ws) if l in a)
                    self.assertIs(s.solve(assumptions=a), total <= k, (lits, k, weights, a))
                # The solver's own variables stay hidden.
                self.assertEqual(s.nof_vars(), n)
                self.assertEqual(s.nof_clauses(), 0)
                if s.solve():
                    self.assertEqual([abs(l) for l in s.get_model()], list(range(1, n + 1)))

    def test_propagation_is_complete(self):
        # Once k literals are true, unit propagation makes every other one false.
        with Solver() as s:
            s.add_atmost([1, 2, 3, 4, 5, 6], 2)
            ok, lits = s.propagate(assumptions=[2, 5])
            self.assertTrue(ok)
            self.assertEqual(sorted(lits, key=abs), [-1, 2, -3, -4, 5, -6])
            self.assertEqual(s.propagate(assumptions=[2, 5, 6])[0], False)

    def test_later_variables_keep_their_meaning(self):
        # The caller numbers its next variables itself (7, 8, ...); they must not be the
        # encoding's.  x7 -> x8, and x8 forces two of 1..6 (at most one allowed): x7 false.
        with Solver() as s:
            s.add_atmost([1, 2, 3, 4, 5, 6], 1)
            s.add_clause([-7, 8])
            s.add_clause([-8, 1])
            s.add_clause([-8, 2])
            self.assertIs(s.solve(assumptions=[7]), False)
            self.assertEqual(s.get_core(), [7])
            self.assertIs(s.solve(assumptions=[-7, 3]), True)
            m = s.get_model()
            self.assertEqual(len(m), 8)
            self.assertTrue(satisfies(m, [[-7], [3], [-1], [-2], [-4], [-5], [-6]]))
            self.assertEqual(s.nof_vars(), 8)
            self.assertEqual(s.nof_clauses(), 3)
            s.add_atmost([7, 8, 9], 1)  # a second one, over the new variables
            self.assertEqual(len(list(s.enum_models(assumptions=[3]))), 2)  # -8 -9 and 9

    def test_atmosts_of_a_formula_object(self):
        class CNFPlus:  # PySAT's formula class with cardinality constraints, as far as used
            def __init__(self):
                self.clauses = [[1, 2, 3]]
                self.atmosts = [([1, 2, 3], 1)]

            def __iter__(self):
                return iter(self.clauses)

        with Solver(bootstrap_with=CNFPlus()) as s:
            self.assertEqual(len(list(s.enum_models())), 3)

    def test_not_with_a_proof(self):
        with Solver(with_proof=True) as s:
            with self.assertRaises(NotImplementedError):
                s.add_atmost([1, 2, 3], 1)


class PhasesModelsPropagation(unittest.TestCase):
    """set_phases, enum_models, propagate, new, get_status."""

    def test_set_phases(self):
        with Solver(bootstrap_with=[[1, 2, 3, 4, 5, 6]]) as s:
            s.set_phases([-1, -2, -3, -4, -5, 6])
            self.assertIs(s.solve(), True)
            self.assertEqual(s.get_model(), [-1, -2, -3, -4, -5, 6])
            s.set_phases([1, -6])
            self.assertIs(s.solve(), True)
            self.assertEqual(s.get_model()[0], 1)

    def test_model_of_a_formula_with_gaps(self):
        # Variables 2, 4 and 6..9 are in no clause: each still has a value, and it is true;
        # the others keep the meaning the clauses give them, with and without an encoding.
        for atmost in (False, True):
            with Solver(bootstrap_with=[[1, 3], [-3, 5], [-1], [10, -5]]) as s:
                if atmost:
                    s.add_atmost([10, 12, 13], 1)
                self.assertIs(s.solve(), True)
                model = s.get_model()
                top = 13 if atmost else 10
                self.assertEqual([abs(l) for l in model], list(range(1, top + 1)))
                self.assertEqual(model[:10], [-1, 2, 3, 4, 5, 6, 7, 8, 9, 10])

    def test_enum_models_gives_each_model_once(self):
        clauses = [[1, 2, 3], [-1, -2], [2, -4], [3, 4, -1]]
        expected = brute_models(4, clauses)
        with Solver(bootstrap_with=clauses) as s:
            models = list(s.enum_models())
            self.assertEqual(sorted(map(sorted, models)), sorted(map(sorted, expected)))
            # A blocking clause for each model is now part of the formula.
            self.assertEqual(s.nof_clauses(), len(clauses) + len(expected))
            self.assertIs(s.solve(), False)
        with Solver(bootstrap_with=clauses) as s:
            under = list(s.enum_models(assumptions=[-1]))
            self.assertEqual(sorted(map(sorted, under)),
                             sorted(sorted(m) for m in expected if -1 in m))

    def test_propagate_as_documented(self):
        # PySAT's example: at most one of 1..5 pairwise; propagating 1 makes 2..5 false, and
        # once 2 is a unit, 1 is false already: a conflict and no literal.
        amo = [[-a, -b] for a in range(1, 6) for b in range(a + 1, 6)]
        with Solver(bootstrap_with=amo) as s:
            ok, lits = s.propagate(assumptions=[1])
            self.assertIs(ok, True)
            self.assertEqual(lits[0], 1)
            self.assertEqual(sorted(lits), [-5, -4, -3, -2, 1])
            s.add_clause([2])
            self.assertEqual(s.propagate(assumptions=[1]), (False, []))

    def test_propagate_keeps_the_last_answer(self):
        # Without preprocessing, which could eliminate 3 (propagation sees the variables
        # that the solver keeps, and those named by the assumptions).
        with Solver(bootstrap_with=[[1, 2], [-1, 3]], pre=0) as s:
            self.assertIs(s.solve(assumptions=[-2]), True)
            model = s.get_model()
            self.assertEqual(s.propagate(assumptions=[1]), (True, [1, 3]))
            self.assertIs(s.get_status(), True)
            self.assertEqual(s.get_model(), model)
            self.assertIs(s.solve(assumptions=[-2, -3]), False)
            s.propagate(assumptions=[2])
            self.assertEqual(s.get_core(), [-2, -3])

    def test_new(self):
        s = Solver(bootstrap_with=[[1]])
        s.new(bootstrap_with=[[-1]])  # a live object: nothing happens
        self.assertIs(s.solve(), True)
        s.delete()
        with self.assertRaises(OrvaleError):
            s.solve()
        s.new(bootstrap_with=[[-1], [2]], use_timer=True)
        self.assertIs(s.get_status(), None)
        self.assertIs(s.solve(), True)
        self.assertEqual(s.get_model(), [-1, 2])
        s.delete()

    def test_get_status_is_the_last_call_s(self):
        with Solver(bootstrap_with=pigeonhole(8)) as s:
            self.assertIsNone(s.get_status())
            s.conf_budget(10)
            self.assertIsNone(s.solve_limited())
            self.assertIsNone(s.get_status())
            self.assertIs(s.solve(assumptions=[1, -1]), False)
            self.assertIs(s.get_status(), False)
        with Solver(bootstrap_with=[[1, 2]]) as s:
            self.assertIs(s.solve(), True)
            model = s.get_model()
            s.add_clause([3, 4])  # still satisfiable: the status and model of the last call
            self.assertIs(s.get_status(), True)
            self.assertEqual(s.get_model(), model)


class AddClauseResult(unittest.TestCase):
    """add_clause(clause, no_return=False) returns False once the formula is unsatisfiable (and
    the status becomes False); append_formula(no_return=False) likewise."""

    def test_add_clause_result(self):
        with Solver() as s:
            self.assertIsNone(s.add_clause([1, 2]))  # no_return=True: nothing
            self.assertIs(s.add_clause([-1], no_return=False), True)
            self.assertIs(s.add_clause([3, 4], no_return=False), True)
            self.assertIs(s.add_clause([-2, 5], no_return=False), True)
            self.assertIsNone(s.get_status())
            self.assertIs(s.add_clause([-5], no_return=False), False)  # 2 and -2
            self.assertIs(s.get_status(), False)
            self.assertEqual(s.get_core(), [])
            self.assertIs(s.add_clause([6, 7], no_return=False), False)  # stays False
            self.assertIs(s.solve(), False)

    def test_refutation_found_by_a_solve(self):
        with Solver(bootstrap_with=pigeonhole(5)) as s:
            self.assertIs(s.add_clause([1, 2], no_return=False), True)  # not by propagation
            self.assertIs(s.solve(), False)
            self.assertIs(s.add_clause([1, 2], no_return=False), False)

    def test_status_becomes_false_without_no_return(self):
        with Solver(bootstrap_with=[[1, 2]]) as s:
            self.assertIs(s.solve(), True)
            s.add_clause([-1])
            s.add_clause([-2])
            self.assertIs(s.get_status(), False)
            self.assertIsNone(s.get_model())

    def test_append_formula_result(self):
        with Solver() as s:
            self.assertIs(s.append_formula([[1, 2], [-1]], no_return=False), True)
            self.assertIs(s.append_formula([[-2], [3]], no_return=False), False)
            self.assertEqual(s.nof_clauses(), 3)  # it stops at the clause that refutes


class Cores(unittest.TestCase):
    """get_core() after False: the failed assumptions, each once."""

    def test_core_without_duplicates(self):
        cls = [[-a, -b] for a in range(1, 6) for b in range(a + 1, 6)]
        with Solver(bootstrap_with=cls) as s:
            self.assertIs(s.solve(assumptions=[2, 2, -6, 4, 2, 4]), False)
            self.assertEqual(s.get_core(), [2, 4])
            self.assertIs(s.solve(assumptions=[3, 3]), True)
            self.assertIsNone(s.get_core())


if __name__ == "__main__":
    unittest.main()
