#!/usr/bin/env python3
"""The sequences of the library's call-sequence fuzzer (api_fuzz), replayed through the Python
package (orvale).

`api_fuzz --emit DIR --seeds FIRST:LAST` writes each sequence as text, one call a line; this
script replays them with orvale.Solver and checks every answer on its own, as api_fuzz does for
the C interface: a model must satisfy every clause added so far and the assumptions; a
refutation must agree with a fresh `cadical` solve of the clauses plus the assumptions as units,
and the core (get_core) must be a subset of the assumptions that is unsatisfiable with the
formula; None only where the sequence set a budget or an interrupt (a budget of 0 is none, as
in PySAT); propagation without a search (propagate) conflicts only where the assumptions refute
the formula, and assigns only implied literals.  The sequences'
terminate callbacks and learn callbacks have no Python counterpart: those steps are left out.

usage: replay_fuzz.py --api-fuzz PATH [--seeds FIRST:LAST] [--profile NAME]
Exit 0 when every answer checks, 1 on the first failure, 77 when cadical is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
import orvale  # noqa: E402

CADICAL = shutil.which("cadical")


class Failure(Exception):
    pass


class Oracle:
    """cadical on the clauses plus units; a refutation of a prefix of the clauses under some
    units answers every later query that includes both (the clauses only grow)."""

    def __init__(self, tmpdir):
        self.path = os.path.join(tmpdir, "q.cnf")
        self.refuted = []
        self.calls = 0

    def unsat(self, clauses, units):
        units = set(units)
        for count, us in self.refuted:
            if count <= len(clauses) and us <= units:
                return True
        self.calls += 1
        nvars = max([abs(l) for c in clauses for l in c] + [abs(u) for u in units] + [1])
        with open(self.path, "w") as f:
            f.write("p cnf %d %d\n" % (nvars, len(clauses) + len(units)))
            for c in clauses:
                f.write(" ".join(map(str, c)) + " 0\n")
            for u in units:
                f.write("%d 0\n" % u)
        r = subprocess.run([CADICAL, "-q", "-n", self.path], stdout=subprocess.DEVNULL)
        if r.returncode not in (10, 20):
            raise RuntimeError("cadical exit %d" % r.returncode)
        if r.returncode == 20:
            self.refuted.append((len(clauses), units))
        return r.returncode == 20


def replay(path, oracle, stats):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].split()
    proof = "proof=1" in header
    tmp = os.path.dirname(oracle.path)
    s = orvale.Solver(proof=os.path.join(tmp, "replay.drup") if proof else None)
    clauses = []
    limited = interrupted = False
    solves = 0
    formula_unsat = False
    try:
        for number, line in enumerate(lines[1:], 2):
            words = line.split()
            op, args = words[0], words[1:]
            where = "%s line %d (%s)" % (os.path.basename(path), number, line[:60])
            if op == "option":
                s.set_option(args[0], args[1])
            elif op == "add":
                c = [int(x) for x in args]
                s.add_clause(c)
                clauses.append(c)
            elif op in ("limit", "declimit", "proplimit"):
                n = int(args[0])
                {"limit": s.conf_budget, "declimit": s.dec_budget,
                 "proplimit": s.prop_budget}[op](n)
                limited = n >= 0
            elif op == "phase":
                s.set_phases([int(args[0])])
            elif op == "propagate":
                a = [int(x) for x in args]
                status, lits = s.propagate(assumptions=a, phase_saving=number % 3)
                if not status and not oracle.unsat(clauses, a):
                    raise Failure("%s: propagation conflicts, cadical says satisfiable" % where)
                if status and lits:
                    lit = lits[number % len(lits)]
                    if lit not in a and not oracle.unsat(clauses, a + [-lit]):
                        raise Failure("%s: propagated %d, not implied" % (where, lit))
            elif op == "interrupt":
                s.interrupt()
                interrupted = True
            elif op == "terminate":
                pass  # no terminate callback in the Python interface
            elif op == "solve":
                a = [int(x) for x in args]
                r = s.solve_limited(assumptions=a)
                solves += 1
                if s.statistic("internal_errors") != 0:
                    raise Failure("%s: internal error" % where)
                if r is True:
                    stats["sat"] += 1
                    if formula_unsat:
                        raise Failure("%s: SAT after the formula was refuted" % where)
                    model = set(s.get_model())
                    for c in clauses:
                        if not any(l in model for l in c):
                            raise Failure("%s: the model falsifies %r" % (where, c))
                    for x in a:
                        if x not in model:
                            raise Failure("%s: the model falsifies the assumption %d" % (where, x))
                elif r is False:
                    stats["unsat"] += 1
                    if not oracle.unsat(clauses, a):
                        raise Failure("%s: UNSAT, cadical says SAT" % where)
                    core = s.get_core()
                    if not set(core) <= set(a):
                        raise Failure("%s: core %r not within the assumptions" % (where, core))
                    if len(set(core)) < len(set(a)) and not oracle.unsat(clauses, core):
                        raise Failure("%s: the core %r is satisfiable" % (where, core))
                    formula_unsat = formula_unsat or not core
                else:
                    stats["unknown"] += 1
                    if not (limited or interrupted):
                        raise Failure("%s: None without a budget or an interrupt" % where)
                if interrupted:
                    s.clear_interrupt()
                    interrupted = False
            else:
                raise Failure("%s: unknown step" % where)
    finally:
        s.delete()
    stats["solves"] += solves


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--api-fuzz", required=True, help="the api_fuzz program (writes the sequences)")
    ap.add_argument("--seeds", default="0:29")
    ap.add_argument("--profile")
    args = ap.parse_args()
    if CADICAL is None:
        print("replay_fuzz: cadical not found: skipped")
        return 77
    stats = {"solves": 0, "sat": 0, "unsat": 0, "unknown": 0}
    with tempfile.TemporaryDirectory(prefix="replay_fuzz-") as tmp:
        cmd = [args.api_fuzz, "--emit", tmp, "--seeds", args.seeds]
        if args.profile:
            cmd += ["--profile", args.profile]
        subprocess.run(cmd, check=True)
        oracle = Oracle(tmp)
        traces = sorted((f for f in os.listdir(tmp) if f.startswith("seq")),
                        key=lambda f: int(f[3:-4]))
        for t in traces:
            oracle.refuted = []
            try:
                replay(os.path.join(tmp, t), oracle, stats)
            except Failure as e:
                print("FAIL", e)
                return 1
        print("replay_fuzz: %d sequences, %d solves (%d SAT, %d UNSAT, %d unknown), %d cadical "
              "solves, all agree" % (len(traces), stats["solves"], stats["sat"], stats["unsat"],
                                     stats["unknown"], oracle.calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
