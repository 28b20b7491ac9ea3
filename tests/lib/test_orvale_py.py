"""Tests of the Python package python/orvale/ (unittest; the library from $ORVALE_LIBRARY)."""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
import orvale  # noqa: E402
from orvale import Solver, OrvaleError  # noqa: E402


def pigeonhole(n):
    p = lambda i, j: i * (n - 1) + j + 1  # noqa: E731
    cls = [[p(i, j) for j in range(n - 1)] for i in range(n)]
    for j in range(n - 1):
        for a in range(n):
            for b in range(a + 1, n):
                cls.append([-p(a, j), -p(b, j)])
    return cls


def satisfies(model, clauses):
    val = set(model)
    return all(any(l in val for l in c) for c in clauses)


class PySATStyleUse(unittest.TestCase):
    def test_solve_model_core_incremental(self):
        cls = [[1, 2], [-1, 2], [-2, 3]]
        with Solver(bootstrap_with=cls) as s:
            self.assertIs(s.solve(), True)
            m = s.get_model()
            self.assertEqual([abs(x) for x in m], [1, 2, 3])
            self.assertTrue(satisfies(m, cls))
            self.assertIsNone(s.get_core())
            self.assertIs(s.solve(assumptions=[-3, 1]), False)
            self.assertEqual(s.get_core(), [-3])
            self.assertIsNone(s.get_model())
            s.add_clause([-3, -1])
            s.append_formula([[4, 1]])
            self.assertIs(s.solve([]), True)
            self.assertTrue(satisfies(s.get_model(), cls + [[-3, -1], [4, 1]]))
            self.assertEqual((s.nof_vars(), s.nof_clauses()), (4, 5))

    def test_core_is_subset_and_unsat(self):
        # x1..x5 pairwise exclusive: two positive assumptions fail, the others do not.
        cls = [[-a, -b] for a in range(1, 6) for b in range(a + 1, 6)]
        with Solver(bootstrap_with=cls) as s:
            self.assertIs(s.solve(assumptions=[-6, 2, -1, 4]), False)
            self.assertEqual(sorted(s.get_core()), [2, 4])

    def test_options_and_errors(self):
        with Solver(elim=False, chrono=-1, restarts_gap=50, pre=1) as s:
            s.add_clause([1])
            self.assertTrue(s.solve())
            with self.assertRaises(OrvaleError):
                s.set_option("pre", 0)  # too late
        for bad in ({"no_such": 1}, {"ccmin_mode": 7}, {"elim": "perhaps"}):
            with self.assertRaises(OrvaleError, msg=repr(bad)):
                Solver(**bad)
        with Solver() as s:
            for lit in (0, orvale.MAX_VAR + 1):
                with self.assertRaises(ValueError):
                    s.add_clause([1, lit])
                with self.assertRaises(ValueError):
                    s.solve(assumptions=[lit])
            with self.assertRaises(TypeError):
                s.add_clause([1.5])
            # Nothing of the refused clauses went in.
            self.assertEqual(s.nof_clauses(), 0)
            self.assertTrue(s.solve(assumptions=[-1]))
        s.delete()
        with self.assertRaises(OrvaleError):
            s.solve()

    def test_interrupt_from_another_thread(self):
        s = Solver(bootstrap_with=pigeonhole(12))
        timer = threading.Timer(0.2, s.interrupt)
        timer.start()
        # Refuting the pigeonhole formula of 12 takes far longer than the test's time limit:
        # an answer at all (None) shows that the interrupt ended the search.
        self.assertIsNone(s.solve_limited(expect_interrupt=True))
        timer.join()
        self.assertIsNone(s.solve_limited())  # the interrupt lasts until cleared
        s.clear_interrupt()
        s.conf_budget(100)
        before = s.accum_stats()["conflicts"]
        self.assertIsNone(s.solve_limited())
        self.assertLessEqual(s.accum_stats()["conflicts"] - before, 102)
        s.delete()

    def test_proof_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.drup")
            with Solver(bootstrap_with=pigeonhole(5), proof=path) as s:
                self.assertIs(s.solve(), False)
            with open(path, "rb") as f:
                data = f.read()
            # Binary DRUP: records start with 'a' or 'd' and end with the empty clause.
            self.assertIn(data[:1], (b"a", b"d"))
            self.assertTrue(data.endswith(b"a\x00"))
            with self.assertRaises(OrvaleError):
                Solver(proof=os.path.join(d, "missing", "p.drup"))

    def test_prints_nothing(self):
        # A guest in its caller's process: nothing of the engine reaches standard output, even
        # with every chatty part in play (preprocessing, local search runs, branching switches
        # after every restart, duplicate table cleaning: the command-line program prints lines
        # of each kind for this formula and these options).  Run in a child so that file
        # descriptor 1 itself is checked, not just Python's sys.stdout.
        code = (
            "import sys; sys.path.insert(0, %r)\n"
            "from orvale import Solver\n"
            "from test_orvale_py import pigeonhole\n"
            "s = Solver(bootstrap_with=pigeonhole(11), branching_change=0, dupdb_init=1,"
            " state_change=0, restarts_gap=0, rfirst=5)\n"
            "s.conf_budget(13000); r = s.solve_limited(); s.conf_budget(-1)\n"
            "print('answer', r, s.solve([1, -1]), s.accum_stats()['restarts'] > 10)\n"
        ) % os.path.join(HERE, "..", "..", "python")
        out = subprocess.run([sys.executable, "-c", code], cwd=HERE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=os.environ)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        self.assertEqual(out.stdout.decode(), "answer None False True\n")

    def test_objects_side_by_side(self):
        a, b = Solver(bootstrap_with=[[1]]), Solver(bootstrap_with=[[-1]])
        self.assertTrue(a.solve() and b.solve())
        self.assertEqual((a.get_model(), b.get_model()), ([1], [-1]))
        a.delete()
        b.delete()

    def test_library_path_env(self):
        old = os.environ.get("ORVALE_LIBRARY")
        os.environ["ORVALE_LIBRARY"] = "/nonexistent/liborvale.so"
        try:
            with self.assertRaises(OrvaleError):
                orvale.library_path()
        finally:
            if old is None:
                del os.environ["ORVALE_LIBRARY"]
            else:
                os.environ["ORVALE_LIBRARY"] = old
        self.assertTrue(Solver.signature().startswith("orvale"))


class InterruptsAndThreads(unittest.TestCase):
    def test_ctrl_c_reaches_the_caller_during_a_solve(self):
        # Refuting the pigeonhole formula of 11 takes minutes; SIGINT half a second in must end
        # the solve with KeyboardInterrupt within seconds, and the object must stay usable (the
        # interrupt is not left behind: a budgeted solve runs its conflicts).
        code = (
            "import os, signal, sys, threading, time\n"
            "sys.path.insert(0, %r)\n"
            "from orvale import Solver\n"
            "from test_orvale_py import pigeonhole\n"
            "s = Solver(bootstrap_with=pigeonhole(11))\n"
            "threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
            "try:\n"
            "    s.solve()\n"
            "    print('answered')\n"
            "except KeyboardInterrupt:\n"
            "    print('interrupted')\n"
            "s.conf_budget(50)\n"
            "print(s.solve_limited(), s.accum_stats()['conflicts'] >= 50, s.solve([1, -1]))\n"
        ) % os.path.join(HERE, "..", "..", "python")
        out = subprocess.run([sys.executable, "-c", code], cwd=HERE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=os.environ, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        self.assertEqual(out.stdout.decode(), "interrupted\nNone True False\n")

    def test_delete_from_another_thread_during_a_solve(self):
        s = Solver(bootstrap_with=pigeonhole(11))
        result = []
        worker = threading.Thread(target=lambda: result.append(s.solve_limited()))
        worker.start()
        time.sleep(0.3)
        s.delete()  # waits for the solve, which it interrupts
        worker.join(timeout=60)
        self.assertFalse(worker.is_alive())
        self.assertEqual(result, [None])
        with self.assertRaises(OrvaleError):
            s.solve()
        s.delete()  # a second delete is harmless

    def test_budget_values_out_of_range(self):
        with Solver(bootstrap_with=pigeonhole(8)) as s:
            for bad in (1 << 64, 1 << 63):
                with self.assertRaises(ValueError):
                    s.conf_budget(bad)
            with self.assertRaises(TypeError):
                s.conf_budget(1.5)
            s.conf_budget((1 << 63) - 1)  # the largest budget: none in effect
            s.conf_budget(10)
            self.assertIsNone(s.solve_limited())
            s.conf_budget(None)
            self.assertIs(s.solve_limited(), False)


if __name__ == "__main__":
    unittest.main()
