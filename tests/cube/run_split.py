#!/usr/bin/env python3
"""The cube mode of the solver (-cube=FILE), on small generated formulas.

For every formula of the table and every setting of the split:
  - exit 10: the model satisfies the input (modelcheck) and cadical agrees; no cube file;
  - exit 20: cadical agrees, and the proof (preprocessing, failed literals, refuted cubes) is
    accepted by drupcheck; no cube file;
  - exit 0: "s UNKNOWN" and an iCNF file whose cubes
      * are at most -cube-depth long, over variables of the input, each variable once;
      * are not refuted by unit propagation on the written clauses F';
      * together with the refuted ones cover F': F' and the negation of every cube is
        unsatisfiable (cadical);
      * cover the input's models too: a model of the input (cadical) satisfies F' and some
        cube; an unsatisfiable input has an unsatisfiable F';
    and the proof so far (preprocessing, failed literals, refuted cubes) holds only lemmas
    that drupcheck accepts.
Then the errors of the mode: each a message and exit 1, no cube file.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


def read_cnf(path):
    clauses, cur = [], []
    with open(path) as f:
        for line in f:
            if line.startswith(("c", "p")):
                continue
            for t in line.split():
                v = int(t)
                if v == 0:
                    clauses.append(cur)
                    cur = []
                else:
                    cur.append(v)
    return clauses


def read_icnf(path):
    clauses, cubes = [], []
    with open(path) as f:
        header = f.readline()
        assert header.strip() == "p inccnf", "bad header %r" % header
        for line in f:
            nums = [int(t) for t in line.split()[1 if line.startswith("a ") else 0:]]
            assert nums and nums[-1] == 0, "line without its 0: %r" % line
            (cubes if line.startswith("a ") else clauses).append(nums[:-1])
    return clauses, cubes


class Propagator:
    """Unit propagation over fixed clauses, with occurrence lists: one check per cube."""

    def __init__(self, clauses):
        self.clauses = clauses
        self.occ = {}
        for i, c in enumerate(clauses):
            for l in c:
                self.occ.setdefault(-l, []).append(i)  # clauses that l's negation shortens
        self.units = [c[0] for c in clauses if len(c) == 1]
        self.empty = any(not c for c in clauses)

    def conflicts(self, assumed):
        """True when the clauses and the assumed literals propagate to a conflict."""
        if self.empty:
            return True
        val = set()
        queue = []
        for l in list(assumed) + self.units:
            if -l in val:
                return True
            if l not in val:
                val.add(l)
                queue.append(l)
        while queue:
            l = queue.pop()
            for i in self.occ.get(l, ()):
                c = self.clauses[i]
                if any(x in val for x in c):
                    continue
                free = [x for x in c if -x not in val]
                if not free:
                    return True
                if len(free) == 1:
                    val.add(free[0])
                    queue.append(free[0])
        return False


def write_cnf(path, clauses):
    nvars = max([abs(l) for c in clauses for l in c] + [1])
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (nvars, len(clauses)))
        for c in clauses:
            f.write(" ".join(map(str, c)) + " 0\n")


def cadical(path):
    """(verdict True/False, model literals)."""
    r = run(["cadical", "-q", path])
    assert r.returncode in (10, 20), "cadical failed on %s: %s" % (path, r.stderr)
    model = []
    for line in r.stdout.splitlines():
        if line.startswith("v "):
            model += [int(t) for t in line.split()[1:]]
    return r.returncode == 10, model


# name -> cnfgen arguments.  Sizes are picked so that the split has work at every depth: some
# formulas are refuted by the look-ahead alone, some give a model, most give cubes.
FORMULAS = [
    ("rand3-sat", ["rand3", "11", "150", "3.9"]),
    ("rand3-unsat", ["rand3", "5", "90", "5.0"]),
    ("rand3-edge", ["rand3", "21", "120", "4.26"]),
    ("randk", ["randk", "7", "120"]),
    ("php7", ["php", "2", "7"]),
    ("php3", ["php", "4", "3"]),
    ("parity-unsat", ["parity", "3", "30", "unsat"]),
    ("parity-sat", ["parity", "4", "30", "sat"]),
    ("xor", ["parity", "6", "60", "xor"]),
    ("odd", ["odd", "9"]),
]

SETTINGS = [
    ("default", []),
    ("no-pre", ["-no-pre"]),
    ("depth3", ["-cube-depth=3"]),
    ("free", ["-cube-free=30", "-cube-depth=20"]),
    ("deep", ["-cube-depth=30"]),
]


def check_split(tools, orvale, work, name, cnf, setting, args, failures, seen):
    tag = "%s/%s" % (name, setting)
    icnf = os.path.join(work, "%s-%s.icnf" % (name, setting))
    proof = os.path.join(work, "%s-%s.drup" % (name, setting))
    r = run([orvale, "-cube=" + icnf, "-drup-file=" + proof] + args + [cnf])
    expected_sat, model_of_input = cadical(cnf)
    seen.add(r.returncode)
    if os.environ.get("CUBE_TEST_VERBOSE"): print(tag, r.returncode)

    def fail(msg):
        failures.append("%s: %s" % (tag, msg))

    if r.returncode in (10, 20) and os.path.exists(icnf):
        fail("a cube file beside a verdict")
    if r.returncode == 10:
        if not expected_sat:
            return fail("SATISFIABLE, cadical says UNSAT")
        out = os.path.join(work, "out.txt")
        with open(out, "w") as f:
            f.write(r.stdout)
        m = run([os.path.join(tools, "modelcheck"), cnf, out])
        if m.returncode != 0:
            fail("model rejected: %s" % (m.stdout + m.stderr).strip()[-300:])
        return
    if r.returncode == 20:
        if expected_sat:
            return fail("UNSATISFIABLE, cadical says SAT")
        d = run([os.path.join(tools, "drupcheck"), cnf, proof])
        if d.returncode != 0:
            fail("proof rejected: %s" % d.stderr.strip()[-300:])
        return
    if r.returncode != 0:
        return fail("exit %d: %s" % (r.returncode, r.stderr.strip()))
    if "s UNKNOWN" not in r.stdout.splitlines():
        fail("no s UNKNOWN line")
    clauses, cubes = read_icnf(icnf)
    written = [l for l in r.stdout.splitlines() if l.startswith("c cubes written")]
    if not written or int(written[0].split(":")[1]) != len(cubes):
        fail("the count %s does not match the %d cubes in the file" % (written, len(cubes)))
    if not cubes:
        fail("split without cubes")
    depth = 10
    for a in args:
        if a.startswith("-cube-depth="):
            depth = int(a.split("=")[1])
    nvars = max(abs(l) for c in read_cnf(cnf) for l in c)
    prop = Propagator(clauses)
    for cube in cubes:
        # The root itself is the only cube when it already has few enough free variables.
        if (not cube and len(cubes) > 1) or len(cube) > depth:
            fail("cube of length %d (depth %d)" % (len(cube), depth))
        if len(set(abs(l) for l in cube)) != len(cube) or max([0] + [abs(l) for l in cube]) > nvars:
            fail("malformed cube %s" % cube)
        if prop.conflicts(cube):
            fail("cube %s is refuted by propagation, yet written" % cube)
    cover = os.path.join(work, "cover.cnf")
    write_cnf(cover, clauses + [[-l for l in cube] for cube in cubes])
    if cadical(cover)[0]:
        fail("the cubes do not cover F': F' and no cube is satisfiable")
    if expected_sat:
        true = set(model_of_input)
        if not all(any(l in true for l in c) for c in clauses):
            fail("a model of the input falsifies F'")
        elif not any(all(l in true for l in cube) for cube in cubes):
            fail("a model of the input is in no cube")
    else:
        fprime = os.path.join(work, "fprime.cnf")
        write_cnf(fprime, clauses)
        if cadical(fprime)[0]:
            fail("unsatisfiable input, satisfiable F'")
    # The proof so far has no refutation, but each of its lemmas must be accepted.
    d = run([os.path.join(tools, "drupcheck"), cnf, proof])
    if "not RUP" in d.stderr or "without a refutation" not in d.stderr:
        fail("proof of the split: %s" % d.stderr.strip()[-300:])


def check_errors(orvale, work, cnf, failures):
    icnf = os.path.join(work, "err.icnf")
    cases = [
        ("with -dimacs", ["-cube=" + icnf, "-dimacs=" + os.path.join(work, "d.cnf"), cnf],
         "cannot be combined"),
        ("unwritable file", ["-cube=" + os.path.join(work, "missing", "x.icnf"), cnf],
         "Could not write the cubes"),
        ("onto the input", ["-cube=" + cnf, cnf], "cnf"),
        ("depth 0", ["-cube=" + icnf, "-cube-depth=0", cnf], "cube-depth"),
        ("negative free", ["-cube=" + icnf, "-cube-free=-1", cnf], "cube-free"),
    ]
    for name, args, needle in cases:
        with open(cnf) as f:
            before = f.read()
        r = run([orvale] + args)
        if r.returncode != 1:
            failures.append("error %s: exit %d, expected 1" % (name, r.returncode))
        if needle not in r.stderr:
            failures.append("error %s: no message about %r: %s" % (name, needle, r.stderr))
        if os.path.exists(icnf) or os.path.exists(os.path.join(work, "d.cnf")):
            failures.append("error %s: an output file was written" % name)
        with open(cnf) as f:
            if f.read() != before:
                failures.append("error %s: the input was changed" % name)
        if any(l.startswith("s ") for l in r.stdout.splitlines()):
            failures.append("error %s: a verdict line" % name)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--orvale", required=True)
    p.add_argument("--tools", required=True)
    args = p.parse_args()
    if shutil.which("cadical") is None:
        print("cube split: SKIPPED: cadical not found in PATH (scripts/test installs it)")
        return SKIP
    work = tempfile.mkdtemp(prefix="orvale-cube-split-")
    failures = []
    seen = set()
    try:
        for name, gen in FORMULAS:
            cnf = os.path.join(work, name + ".cnf")
            with open(cnf, "w") as f:
                subprocess.run([os.path.join(args.tools, "cnfgen")] + gen, stdout=f, check=True)
            for setting, extra in SETTINGS:
                check_split(args.tools, args.orvale, work, name, cnf, setting, extra, failures,
                            seen)
        check_errors(args.orvale, work, os.path.join(work, "php7.cnf"), failures)
        # The table is only a test of all three outcomes when it meets all three.
        if seen != {0, 10, 20}:
            failures.append("the table met the exit codes %s, not 0, 10 and 20" % sorted(seen))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("cube split: %d runs, %d failures" % (len(FORMULAS) * len(SETTINGS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
