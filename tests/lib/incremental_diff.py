#!/usr/bin/env python3
"""Differential test of incremental use of the library, through the Python module.

Each sequence builds one solver object and drives it with random steps: add a random clause
(often over variables that preprocessing eliminated at the first solve, so they must be brought
back), or solve under random assumptions.  Every answer is compared with a fresh `cadical`
solve of all clauses added so far plus the assumptions as unit clauses; every model must
satisfy all clauses added so far and the assumptions; every failed-assumption set must be a
subset of the assumptions and unsatisfiable with the formula (again checked by `cadical`).
Sequences vary the settings that interact with assumptions: preprocessing on or off,
chronological backtracking from the first conflict, early rephasing and in-search local
search.  Some sequences trace a proof; when their formula ends unsatisfiable the proof is
checked by tests/tools/drupcheck against all clauses added.

usage: incremental_diff.py [--sequences N] [--calls M] [--seed S] [--drupcheck PATH]
                           [--ls-mems N]
Exit 0 when every answer agrees, 1 on the first disagreement (printed with its sequence) or
when cadical is missing.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
import orvale  # noqa: E402

CADICAL = shutil.which("cadical")

SETTINGS = [
    {},
    {"pre": 0},
    {"confl-to-chrono": 0, "chrono": 1},
    {"pre": 0, "confl-to-chrono": 0, "chrono": 1},
    {"state_change": 1, "restarts_gap": 1, "rfirst": 5, "branching_change": 3},
    {"grow": 4, "confl-to-chrono": 0, "chrono": 2, "state_change": 1, "restarts_gap": 1},
]


def dimacs(nvars, clauses):
    out = ["p cnf %d %d" % (nvars, len(clauses))]
    out += [" ".join(map(str, c)) + " 0" for c in clauses]
    return "\n".join(out) + "\n"


def oracle(nvars, clauses):
    r = subprocess.run([CADICAL, "-q", "-n"], input=dimacs(nvars, clauses).encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode not in (10, 20):
        raise RuntimeError("cadical exit %d: %s" % (r.returncode, r.stderr.decode()[:200]))
    return r.returncode == 10


def satisfies(model, clauses):
    val = set(model)
    return all(any(l in val for l in c) for c in clauses)


class Failure(Exception):
    pass


def run_sequence(rng, index, calls, tmpdir, drupcheck, stats, ls_mems):
    nvars = rng.randint(8, 50)
    settings = dict(SETTINGS[index % len(SETTINGS)])
    proof_path = None
    if drupcheck and index % 4 == 3:
        proof_path = os.path.join(tmpdir, "seq%d.drup" % index)
    if ls_mems is not None:
        settings["ls-mems"] = ls_mems
    s = orvale.Solver(proof=proof_path, **settings)
    clauses = []
    log = ["settings %r vars %d" % (settings, nvars)]

    def rand_clause(later=False):
        if later:
            # Added between solves: mostly long clauses, so that the formula stays
            # satisfiable for many solves.
            k = rng.choice((2, 3, 4, 4, 5, 5, 6)) if rng.random() < 0.99 else 1
        else:
            k = rng.choice((1, 2, 3, 3, 3, 3, 4, 4, 4, 5)) if rng.random() < 0.97 else 1
        vs = rng.sample(range(1, nvars + 1), min(k, nvars))
        return [v if rng.random() < 0.5 else -v for v in vs]

    # A first batch at a low density, so that preprocessing finds variables to eliminate.
    for _ in range(rng.randint(nvars // 2, 3 * nvars) + 5):
        c = rand_clause()
        clauses.append(c)
        s.add_clause(c)
    log.append("initial %d clauses" % len(clauses))
    try:
        for step in range(calls):
            if step > 0 and rng.random() < 0.3:
                for _ in range(rng.randint(1, 2)):
                    c = rand_clause(later=True)
                    clauses.append(c)
                    s.add_clause(c)
                log.append("add ... (%d clauses)" % len(clauses))
                continue
            # The first solve is mostly without assumptions: under contradictory ones, its
            # initial local search would spend its whole budget.
            na = 0 if step == 0 and index % 3 else rng.choice((0, 1, 2, 3, 4, 6, 8))
            assumptions = [v if rng.random() < 0.5 else -v
                           for v in rng.sample(range(1, nvars + 1), min(na, nvars))]
            got = s.solve(assumptions=assumptions)
            stats["solves"] += 1
            expect = oracle(nvars, clauses + [[a] for a in assumptions])
            log.append("solve %r -> %r" % (assumptions, got))
            if got is None or got != expect:
                raise Failure("answer %r, cadical says %r" % (got, expect))
            if got:
                stats["sat"] += 1
                model = s.get_model()
                if not satisfies(model, clauses + [[a] for a in assumptions]):
                    raise Failure("model %r violates a clause or an assumption" % model)
            else:
                stats["unsat"] += 1
                core = s.get_core()
                if not set(core) <= set(assumptions):
                    raise Failure("core %r is not a subset of the assumptions" % core)
                if oracle(nvars, clauses + [[a] for a in core]):
                    raise Failure("core %r is satisfiable with the formula" % core)
                if not core:
                    # The formula itself is unsatisfiable: it stays so, nothing more to learn.
                    break
        stats["restored"] += s.statistic("restored")
    finally:
        s.delete()
    if proof_path and got is False and not core:
        cnf = os.path.join(tmpdir, "seq%d.cnf" % index)
        with open(cnf, "w") as f:
            f.write(dimacs(nvars, clauses))
        r = subprocess.run([drupcheck, cnf, proof_path, "--quiet"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if b"s VERIFIED" not in r.stdout:
            raise Failure("proof rejected: %s %s" % (r.stdout.decode(), r.stderr.decode()[:300]))
        stats["proofs"] += 1
    return log


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sequences", type=int, default=60)
    ap.add_argument("--calls", type=int, default=40, help="steps per sequence")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--drupcheck", help="path of tests/tools/drupcheck (proof sequences)")
    ap.add_argument("--ls-mems", type=int, help="local search budget (smaller for slow builds)")
    args = ap.parse_args()
    if CADICAL is None:
        print("FAIL: cadical not installed (Debian: apt-get install cadical); it is the oracle")
        return 1
    stats = dict(solves=0, sat=0, unsat=0, restored=0, proofs=0)
    with tempfile.TemporaryDirectory() as tmpdir:
        for i in range(args.sequences):
            rng = random.Random(args.seed * 1000003 + i)
            try:
                run_sequence(rng, i, args.calls, tmpdir, args.drupcheck, stats, args.ls_mems)
            except Failure as e:
                print("FAIL sequence %d (seed %d): %s" % (i, args.seed, e))
                print("  (rerun: --seed %d --sequences %d --calls %d)" % (args.seed, i + 1, args.calls))
                return 1
    print("%d sequences, %d solves (%d sat, %d unsat), %d variables restored, %d proofs checked"
          % (args.sequences, stats["solves"], stats["sat"], stats["unsat"], stats["restored"],
             stats["proofs"]))
    # The point of the preprocessing sequences is the restore path: it must have been used.
    if args.sequences >= len(SETTINGS) and stats["restored"] == 0:
        print("FAIL: no eliminated variable was ever brought back")
        return 1
    if args.drupcheck and args.sequences >= 8 and stats["proofs"] == 0:
        print("FAIL: no proof sequence ended unsatisfiable")
        return 1
    print("%d passed, 0 failed" % stats["solves"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
