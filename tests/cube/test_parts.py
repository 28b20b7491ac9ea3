#!/usr/bin/env python3
"""The parts of cube-and-conquer (python/orvale/cube/), each on its own, without a cluster:

  formula  the binary's reading of a file (plain, compressed, units applied), iCNF errors,
           the "v" lines;
  split    the depth by workers;
  tasks    a cube's solve by the library and by the binary, outside a worker;
  proof    a refutation assembled from a real split and the cubes' proofs (library parts,
           binary parts widened to the formula, in any order) accepted by drupcheck, and
           rejected with a cube's part missing; lost chain parts;
  check    a model that falsifies a clause is refused;
  cli      arguments and files refused before any work, outputs and exit codes of an answer;
           a signal held back while a process starts;
  run      a stopped run leaves no process and no file.

usage: test_parts.py --orvale BINARY --tools DIR     (DIR: cnfgen, drupcheck)
The library from $ORVALE_LIBRARY or the source tree's build.
"""

import gzip
import io
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from contextlib import redirect_stderr, redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from orvale.cube import check, cli, formula, proof, run, split, tasks  # noqa: E402
from orvale.errors import CubeError  # noqa: E402

sys.path.insert(0, HERE)
from run_conquer import plain_clauses  # noqa: E402

ORVALE = TOOLS = None


def cnfgen(path, *args):
    with open(path, "w") as f:
        subprocess.run([os.path.join(TOOLS, "cnfgen")] + list(args), stdout=f, check=True)
    return path


def drupcheck(cnf, proof_path):
    r = subprocess.run([os.path.join(TOOLS, "drupcheck"), cnf, proof_path, "--quiet"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    return "s VERIFIED" in r.stdout.splitlines()


class Work(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orvale-cube-parts-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class Formula(Work):
    def test_the_binary_s_reading(self):
        # x1 is a unit: the clause it satisfies goes, the literal it falsifies is dropped;
        # the header declares 5 variables, the model line gives them all.
        text = "p cnf 5 4\n1 0\n1 2 0\n-1 3 4 0\n-3 -4 0\n"
        with open(self.path("f.cnf"), "w") as f:
            f.write(text)
        with gzip.open(self.path("f.cnf.gz"), "wt") as f:
            f.write(text)
        for name in ("f.cnf", "f.cnf.gz"):
            nvars, clauses = formula.read_formula(ORVALE, self.path(name), self.dir)
            self.assertEqual(nvars, 5, name)
            self.assertEqual(sorted(map(sorted, clauses)), [[-4, -3], [1], [3, 4]], name)

    def test_reading_errors(self):
        with open(self.path("bad.cnf"), "w") as f:
            f.write("p cnf 2 1\n1 x 0\n")
        with self.assertRaises(CubeError) as e:  # the binary's own error: its exit code
            formula.read_formula(ORVALE, self.path("bad.cnf"), self.dir)
        self.assertEqual(e.exception.code, 3)
        with open(self.path("units.cnf"), "w") as f:
            f.write("p cnf 1 1\n1 0\n")
        with self.assertRaisesRegex(CubeError, "units alone"):
            formula.read_formula(ORVALE, self.path("units.cnf"), self.dir)
        with open(self.path("cut.icnf"), "w") as f:
            f.write("p inccnf\n1 2 0\na 1 2\n")
        with self.assertRaisesRegex(CubeError, "without its 0"):
            formula.read_icnf(self.path("cut.icnf"))

    def test_model_text(self):
        self.assertEqual(formula.model_of("c x\nv 1 -2\nv 3 0\ns SATISFIABLE\n"), [1, -2, 3, 0])
        lines = formula.model_lines(40, [1, -2, 40])
        self.assertTrue(all(len(l) <= 78 and l.startswith("v ") for l in lines))
        lits = [int(t) for l in lines for t in l.split()[1:]]
        self.assertEqual(lits[-1], 0)
        self.assertEqual(lits[:-1], [1, -2] + [-v for v in range(3, 40)] + [40])
        # A full last line: the 0 goes on a line of its own.
        for n in range(1, 60):
            lines = formula.model_lines(n, list(range(1, n + 1)))
            self.assertTrue(all(len(l) <= 78 for l in lines), n)
            self.assertEqual([int(t) for l in lines for t in l.split()[1:]],
                             list(range(1, n + 1)) + [0])


class SplitAndCheck(unittest.TestCase):
    def test_default_depth(self):
        for workers, depth in ((1, 2), (2, 3), (3, 4), (4, 4), (5, 5), (8, 5), (9, 6), (64, 8)):
            self.assertEqual(split.default_depth(workers), depth, workers)

    def test_models_are_checked(self):
        clauses = [[1, 2], [-1, 3]]
        self.assertEqual(check.checked(clauses, [1, -2, 3], "m"), [1, -2, 3])
        self.assertIsNone(check.falsified_clause(clauses, [-1, 2]))
        self.assertEqual(check.falsified_clause(clauses, [1, 2, -3]), [-1, 3])
        with self.assertRaisesRegex(CubeError, r"the probe's model falsifies the clause \[-1, 3\]"):
            check.checked(clauses, [1, -3], "the probe's model")


class TasksAndProofs(Work):
    """A real split of a pigeonhole formula, its cubes solved by the tasks, the proof put
    together: drupcheck must accept it, and refuse it with one cube's part left out."""

    def split(self, cnf, depth):
        icnf, split_proof = self.path("cubes.icnf"), self.path("split.drup")
        r = subprocess.run(split.split_command(ORVALE, cnf, icnf, depth, 0, split_proof),
                           stdout=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(r.returncode, 0, r.stdout[-300:])
        self.assertIn("c cubes written", r.stdout)
        nvars, clauses = formula.read_formula(ORVALE, cnf, self.dir)
        return split_proof, formula.read_cubes(icnf), nvars, clauses

    def combined(self, cnf, clauses, split_proof, parts, cubes):
        out = self.path("all.drup")
        with open(out, "wb") as f:
            proof.write_combined_proof(f, clauses, split_proof, parts, cubes)
        return drupcheck(cnf, out)

    def test_library_and_binary_cubes(self):
        cnf = cnfgen(self.path("php.cnf"), "php", "3", "5")
        split_proof, cubes, nvars, clauses = self.split(cnf, 3)
        self.assertGreater(len(cubes), 2)
        by_library = [tasks.solve_cube(clauses, c, True, os.path.join(HERE, "..", "..", "python"),
                                       "no-run", self.dir) for c in cubes]
        by_binary = [tasks.solve_cube_binary((nvars, clauses), c, True, ORVALE, "no-run",
                                             self.dir) for c in cubes]
        for name, results in (("library", by_library), ("binary", by_binary)):
            self.assertEqual([r["verdict"] for r in results], [False] * len(cubes), name)
            parts = [r["proof"] for r in results]
            self.assertTrue(self.combined(cnf, clauses, split_proof, parts, cubes), name)
            order = list(reversed(range(len(cubes))))
            self.assertTrue(self.combined(cnf, clauses, split_proof, [parts[i] for i in order],
                                          [cubes[i] for i in order]), name + " reversed")
            # One cube's part missing (as if it had not been solved): no refutation.
            self.assertFalse(self.combined(cnf, clauses, split_proof, parts[1:], cubes[1:]), name)
        self.assertFalse([f for f in os.listdir(self.dir) if f.startswith("orvale-cube-")])

    def test_satisfiable_cube_and_whole_formula(self):
        cnf = cnfgen(self.path("sat.cnf"), "rand3", "7", "40", "3.5")
        nvars, clauses = formula.read_formula(ORVALE, cnf, self.dir)
        r = tasks.solve_whole((nvars, clauses), True, ORVALE, "no-run", self.dir)
        self.assertIs(r["verdict"], True)
        self.assertIsNone(check.falsified_clause(plain_clauses(cnf), r["model"]))
        cube = [l if l in r["model"] else -l for l in (1, 2)]
        for res in (tasks.solve_cube(clauses, cube, False, os.path.join(HERE, "..", "..", "python"),
                                     "no-run"),
                    tasks.solve_cube_binary((nvars, clauses), cube, False, ORVALE, "no-run")):
            self.assertIs(res["verdict"], True)
            self.assertIsNone(check.falsified_clause(clauses + [[l] for l in cube], res["model"]))

    def test_whole_formula_proof(self):
        cnf = cnfgen(self.path("php.cnf"), "php", "2", "5")
        nvars, clauses = formula.read_formula(ORVALE, cnf, self.dir)
        r = tasks.solve_whole((nvars, clauses), True, ORVALE, "no-run", self.dir)
        self.assertIs(r["verdict"], False)
        out = self.path("whole.drup")
        with open(out, "wb") as f:
            proof.write_whole_proof(f, clauses, r["proof"])
        self.assertTrue(drupcheck(cnf, out))

    def test_broken_chains(self):
        parts = [("a", 0, b""), ("b", 0, b""), ("a", 2, b""), ("a", 1, b""), ("b", 1, b"")]
        self.assertEqual(proof.broken_chains(parts), [])
        self.assertEqual(sorted(proof.broken_chains([parts[0], None, parts[2], None, parts[4]])),
                         [2, 4])
        self.assertEqual(sorted(proof.broken_chains([None, parts[1], parts[2], parts[3], None])),
                         [2, 3])


class CommandLine(Work):
    def args(self, *extra):
        return cli.parse_args(list(extra) + ["--orvale", ORVALE])

    def test_arguments_refused(self):
        os.mkdir(self.path("d"))
        for argv, needle in (([self.path("missing.cnf")], "cannot read"),
                             ([self.path("d")], "is a directory"),
                             (["/dev/null"], "not a regular file")):
            with self.assertRaisesRegex(CubeError, needle):
                self.args(*argv)
        cnf = cnfgen(self.path("php.cnf"), "php", "1", "4")
        with self.assertRaisesRegex(CubeError, "no solver binary"):
            cli.parse_args([cnf, "--orvale", self.path("none")])
        args = self.args(cnf)
        self.assertIsNone(args.build)  # a binary named: nothing to build
        self.assertEqual((args.depth, args.backend, args.free), (None, "binary", 0))

    def test_proof_file_refused_or_opened(self):
        cnf = cnfgen(self.path("php.cnf"), "php", "1", "4")
        os.link(cnf, self.path("hard.cnf"))
        os.symlink(cnf, self.path("soft.cnf"))
        for name in ("php.cnf", "hard.cnf", "soft.cnf"):
            with self.assertRaisesRegex(CubeError, "is the input file"):
                cli.open_proof(self.args(cnf, "--proof", self.path(name)))
        with self.assertRaisesRegex(CubeError, "could not open the proof file"):
            cli.open_proof(self.args(cnf, "--proof", self.path("no/such/dir.drup")))
        with open(self.path("old.drup"), "w") as f:
            f.write("old")
        f = cli.open_proof(self.args(cnf, "--proof", self.path("old.drup")))
        f.close()
        self.assertEqual(os.path.getsize(self.path("old.drup")), 0)  # emptied at the start
        self.assertIsNone(cli.open_proof(self.args(cnf)))

    def test_answers_and_exit_codes(self):
        cases = [
            (run.Answer(True, 3, [1, -3]), 10, "s SATISFIABLE\nv 1 -2 -3 0\n"),
            (run.Answer(None), 0, "s UNKNOWN\n"),
        ]
        for answer, code, text in cases:
            out = io.StringIO()
            with redirect_stdout(out):
                self.assertEqual(cli.give(answer, None, None), code)
            self.assertEqual(out.getvalue(), text)
        written = []
        with open(self.path("p.drup"), "wb") as f, redirect_stdout(io.StringIO()) as out:
            self.assertEqual(cli.give(run.Answer(False, proof=lambda g: written.append(g)), f,
                                      "p.drup"), 20)
        self.assertEqual((out.getvalue(), len(written)), ("s UNSATISFIABLE\n", 1))
        # A proof that cannot be written: the verdict, then exit code 1.
        with open("/dev/full", "wb") as f, redirect_stdout(io.StringIO()) as out, \
                redirect_stderr(io.StringIO()) as err:
            code = cli.give(run.Answer(False, proof=lambda g: g.write(b"a" * 100000)), f,
                            "/dev/full")
        self.assertEqual((code, out.getvalue()), (1, "s UNSATISFIABLE\n"))
        self.assertIn("the proof is incomplete", err.getvalue())

    def test_progress_lines(self):
        stream = io.StringIO()
        p = run.Progress(3, True, stream)
        p.show()
        p.update(True)   # within 5 s of the last line: none
        p.update(False)
        p.update(True)   # the last: always
        self.assertEqual(stream.getvalue().splitlines(),
                         ["c cubes: 0 done, 0 refuted, 3 left", "c cubes: 3 done, 2 refuted, 0 left"])
        quiet = io.StringIO()
        run.Progress(1, False, quiet).update(True)
        self.assertEqual(quiet.getvalue(), "")

    def test_signal_held_while_a_process_starts(self):
        signals = cli.Signals()
        old = {s: signal.getsignal(s) for s in cli.Signals.NAMES}
        try:
            signals.install()
            events = []
            with self.assertRaises(cli.Interrupted):
                with signals.held():
                    os.kill(os.getpid(), signal.SIGTERM)
                    time.sleep(0.05)
                    events.append("section ended")
            self.assertEqual((events, signals.name()), (["section ended"], "SIGTERM"))
            signals.stop()
            os.kill(os.getpid(), signal.SIGHUP)  # after stop(): only noted
            time.sleep(0.05)
        finally:
            for s, h in old.items():
                signal.signal(s, h)


class Stopping(Work):
    def test_stop_and_remove(self):
        cnf = cnfgen(self.path("php.cnf"), "php", "1", "4")
        r = run.Run(cli.parse_args([cnf, "--orvale", ORVALE]), cli.Signals())
        p = r.start(["sleep", "60"])
        g = r.start(["sh", "-c", "sleep 60 & wait"], start_new_session=True)
        with open(r.path("partial.drup"), "w") as f:
            f.write("x")
        t = time.time()
        r.stop()
        self.assertLess(time.time() - t, 30)
        self.assertIsNotNone(p.poll())
        self.assertIsNotNone(g.poll())
        r.remove()
        self.assertFalse(os.path.exists(r.tmpdir))


def main():
    global ORVALE, TOOLS
    argv = sys.argv[1:]
    for flag in ("--orvale", "--tools"):
        i = argv.index(flag)
        value = os.path.abspath(argv[i + 1])
        del argv[i:i + 2]
        if flag == "--orvale":
            ORVALE = value
        else:
            TOOLS = value
    unittest.main(argv=[sys.argv[0]] + argv)


if __name__ == "__main__":
    main()
