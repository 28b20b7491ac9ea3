#!/usr/bin/env python3
"""Differential test of incremental use of the library, through the Python package (orvale).

Each sequence builds one solver object and drives it with random steps of PySAT's interface,
each checked against a fresh `cadical` solve of the formula so far (plus the assumptions as unit
clauses), or against the formula itself:
  - add clauses (often over variables that preprocessing eliminated at the first solve, so they
    must be brought back), some with add_clause(no_return=False): False only when the formula is
    unsatisfiable, and then the status is False;
  - add_atmost(lits, k) (sequences without a proof): cadical gets the constraint as one clause
    for each k+1 of the literals, and the caller's later variables must keep their meaning
    beside the encoding's own;
  - solve(assumptions) (never None, whatever budget is in force): the answer as cadical's;
    every model satisfies all clauses and constraints added so far and the assumptions (and
    gives exactly the caller's variables); every failed-assumption set is a subset of the
    assumptions without duplicates and unsatisfiable with the formula (again by cadical);
    get_status() is the answer;
  - solve_limited(assumptions) under a random budget of conflicts, decisions or propagations:
    None or an answer checked as solve()'s; solve() then answers;
  - propagate(assumptions): a conflict only where the assumptions refute the formula, and a
    literal it reports is implied;
  - set_phases on random literals before a solve;
  - enum_models(assumptions), a few models: each a model as above, all different, each then
    excluded by a clause; a generator that ends has left the formula unsatisfiable under the
    assumptions.
Sequences vary the settings that interact with assumptions: preprocessing on or off,
chronological backtracking from the first conflict, early rephasing, in-search local search
and inprocessing rounds.  Some sequences trace a proof, half of them as a file (proof=PATH,
binary DRUP), half with with_proof=True (get_proof(), text lines, turned back into binary by
this test); they end with short clauses added until a solve refutes the formula, and the proof
is checked by tests/tools/drupcheck against all clauses added.

usage: incremental_diff.py [--sequences N] [--calls M] [--seed S] [--drupcheck PATH]
                           [--ls-mems N]
Exit 0 when every answer agrees, 1 on the first disagreement (printed with its sequence) or
when cadical is missing.
"""

import argparse
import itertools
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

INPROCESS = {"substitute": 1, "probe": 1, "vivify-irred": 1, "elim-rounds": 1,
             "eager-subsume": 1, "mode-switch-effort": 2000, "transred": 1,
             "transred-effort": 1000000,
             "inprocess-interval": 20, "probe-effort": 1000000, "vivify-irred-effort": 1000000,
             "elim-effort": 10000000}

SETTINGS = [
    {},
    {"pre": 0},
    {"confl-to-chrono": 0, "chrono": 1},
    {"pre": 0, "confl-to-chrono": 0, "chrono": 1},
    {"state_change": 1, "restarts_gap": 1, "rfirst": 5, "branching_change": 3},
    {"grow": 4, "confl-to-chrono": 0, "chrono": 2, "state_change": 1, "restarts_gap": 1},
    # Inprocessing, every technique on, with rounds as often as possible and budgets that let
    # them finish: variables are eliminated and substituted between and during solves, and
    # brought back by later clauses and assumptions.
    dict(INPROCESS),
    dict(INPROCESS, **{"pre": 0, "elim-gates": 1, "confl-to-chrono": 0, "chrono": 1}),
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


def encoded(lits, k):
    """sum(lits) <= k as plain clauses, for cadical: no k+1 of the literals together."""
    return [[-l for l in group] for group in itertools.combinations(lits, k + 1)]


def binary_drup(lines):
    """Text DRUP lines as binary DRUP records (the test's own encoder)."""
    out = bytearray()
    for line in lines:
        words = line.split()
        out.append(ord("d") if words[0] == "d" else ord("a"))
        for w in words[1 if words[0] == "d" else 0:-1]:
            lit = int(w)
            u = 2 * abs(lit) + (lit < 0)
            while u >= 0x80:
                out.append(0x80 | (u & 0x7F))
                u >>= 7
            out.append(u)
        out.append(0)
    return bytes(out)


def run_sequence(rng, index, calls, tmpdir, drupcheck, stats, ls_mems):
    nvars = rng.randint(8, 50)
    settings = dict(SETTINGS[index % len(SETTINGS)])
    proof_path = None
    text_proof = False
    if drupcheck and index % 4 == 3:
        proof_path = os.path.join(tmpdir, "seq%d.drup" % index)
        text_proof = index % 8 == 7
    if ls_mems is not None:
        settings["ls-mems"] = ls_mems
    if text_proof:
        s = orvale.Solver(with_proof=True, **settings)
    else:
        s = orvale.Solver(proof=proof_path, **settings)
    clauses = []   # all clauses added, the constraints' as plain clauses
    # Odd sequences start on the first half of the variables and take in the others as they
    # go, so that variables the caller uses first after a cardinality constraint are numbered
    # by the solver after the encoding's own.
    active = [nvars if index % 2 == 0 else max(4, nvars // 2)]
    log = ["settings %r vars %d (first %d)" % (settings, nvars, active[0])]
    got = core = None

    def some_vars(n):
        return rng.sample(range(1, active[0] + 1), min(n, active[0]))

    def lit(v):
        return v if rng.random() < 0.5 else -v

    def rand_clause(later=False):
        if later:
            # Added between solves: mostly long clauses, so that the formula stays
            # satisfiable for many solves.
            k = rng.choice((2, 3, 4, 4, 5, 5, 6)) if rng.random() < 0.99 else 1
        else:
            k = rng.choice((1, 2, 3, 3, 3, 3, 4, 4, 4, 5)) if rng.random() < 0.97 else 1
        return [lit(v) for v in some_vars(k)]

    def rand_assumptions(counts=(0, 1, 2, 3, 4, 6, 8)):
        a = [lit(v) for v in some_vars(rng.choice(counts))]
        if a and rng.random() < 0.2:
            a.insert(rng.randint(0, len(a)), rng.choice(a))  # one of them twice
        return a

    def unsat(extra):
        return not oracle(nvars, clauses + [[a] for a in extra])

    def check_model(model, assumptions, what):
        if [abs(l) for l in model] != list(range(1, len(model) + 1)) or len(model) > nvars:
            raise Failure("%s: the model does not give the variables 1..n: %r" % (what, model))
        # Variables beyond the model's are in no clause yet: any value does.
        full = model + list(range(len(model) + 1, nvars + 1))
        if not satisfies(full, clauses + [[a] for a in assumptions]):
            raise Failure("%s: model %r violates a clause or an assumption" % (what, model))

    def check_answer(got, assumptions, what):
        """The answer of a solve against cadical, with its model or core."""
        expect = not unsat(assumptions)
        if got != expect:
            raise Failure("%s: answer %r, cadical says %r" % (what, got, expect))
        if s.get_status() is not got:
            raise Failure("%s: get_status() %r after %r" % (what, s.get_status(), got))
        if got:
            stats["sat"] += 1
            check_model(s.get_model(), assumptions, what)
            return None
        stats["unsat"] += 1
        core = s.get_core()
        if len(core) != len(set(core)) or not set(core) <= set(assumptions):
            raise Failure("%s: core %r is not a subset of the assumptions, each once" % (what, core))
        if core and not unsat(core):
            raise Failure("%s: core %r is satisfiable with the formula" % (what, core))
        return core

    def add(c, check_result):
        clauses.append(c)
        if not check_result:
            s.add_clause(c)
            return
        r = s.add_clause(c, no_return=False)
        if r is False:
            stats["refuted_adds"] += 1
            if not unsat([]):
                raise Failure("add_clause(%r) returned False, cadical says satisfiable" % c)
            if s.get_status() is not False:
                raise Failure("add_clause returned False, the status is %r" % s.get_status())
        elif r is not True:
            raise Failure("add_clause(no_return=False) returned %r" % (r,))

    # A first batch at a low density, so that preprocessing finds variables to eliminate.
    for _ in range(rng.randint(active[0] // 2, 3 * active[0]) + 5):
        add(rand_clause(), False)
    if "substitute" in settings:
        # Equivalences for substitution to find: a few chains a == +-b == +-c, as binary clauses.
        for _ in range(rng.randint(1, 3)):
            chain = some_vars(rng.randint(2, 4))
            for a, b in zip(chain, chain[1:]):
                b = lit(b)
                add([-a, b], False)
                add([a, -b], False)
    log.append("initial %d clauses" % len(clauses))
    try:
        for step in range(calls):
            r = rng.random() if step > 0 else 1.0
            if r < 0.25:
                if active[0] < nvars and rng.random() < 0.3:
                    active[0] = min(nvars, active[0] + rng.randint(1, 4))
                for _ in range(rng.randint(1, 2)):
                    add(rand_clause(later=True), rng.random() < 0.3)
                log.append("add ... (%d clauses)" % len(clauses))
                continue
            if r < 0.29:
                lits = [lit(v) for v in some_vars(rng.randint(3, 6))]
                k = rng.randint(0, 2)
                if s.get_proof() is not None or proof_path is not None:
                    try:
                        s.add_atmost(lits, k)
                    except NotImplementedError:
                        continue
                    raise Failure("add_atmost with a proof did not raise NotImplementedError")
                s.add_atmost(lits, k)
                clauses.extend(encoded(lits, k))
                stats["atmosts"] += 1
                log.append("atmost %r %d" % (lits, k))
                continue
            if r < 0.34:
                phases = [lit(v) for v in some_vars(rng.randint(1, active[0]))]
                s.set_phases(phases)
                log.append("phases %d" % len(phases))
                continue
            if r < 0.42:
                a = rand_assumptions((1, 2, 3, 4, 6))
                ok, lits = s.propagate(assumptions=a, phase_saving=rng.randint(0, 2))
                stats["propagations"] += 1
                log.append("propagate %r -> %r %r" % (a, ok, lits))
                if len(set(map(abs, lits))) != len(lits):
                    raise Failure("propagate %r: a variable twice in %r" % (a, lits))
                if not ok and not unsat(a):
                    raise Failure("propagate %r conflicts, cadical says satisfiable" % a)
                implied = [l for l in lits if l not in a]
                if ok and implied:
                    l = rng.choice(implied)
                    if not unsat(a + [-l]):
                        raise Failure("propagate %r reports %d, which is not implied" % (a, l))
                continue
            if r < 0.46:
                a = rand_assumptions((1, 2, 3, 4))
                seen = []
                for model in s.enum_models(assumptions=a):
                    check_model(model, a, "enum_models %r" % a)
                    if model in seen:
                        raise Failure("enum_models %r: the model %r twice" % (a, model))
                    seen.append(model)
                    clauses.append([-l for l in model])
                    if len(seen) == 4:
                        break
                else:
                    if not unsat(a):
                        raise Failure("enum_models %r ended after %d models, cadical finds "
                                      "another" % (a, len(seen)))
                stats["models"] += len(seen)
                log.append("enum_models %r: %d" % (a, len(seen)))
                continue
            # The first solve is mostly without assumptions: under contradictory ones, its
            # initial local search would spend its whole budget.
            a = [] if step == 0 and index % 3 else rand_assumptions()
            stats["solves"] += 1
            if r < 0.54:
                which = rng.choice(("conf_budget", "dec_budget", "prop_budget"))
                n = rng.randint(1, 500 if which == "prop_budget" else 30)
                getattr(s, which)(n)
                got = s.solve_limited(assumptions=a)
                stats["solves"] += 1
                log.append("%s %d, solve_limited %r -> %r" % (which, n, a, got))
                if got is None:
                    stats["unknown"] += 1
                    if s.get_status() is not None:
                        raise Failure("solve_limited gave None, get_status() %r" % s.get_status())
                else:
                    core = check_answer(got, a, "solve_limited %r" % a)
                if rng.random() < 0.5:
                    getattr(s, which)(rng.choice((0, -1, None)))  # off again, or left in force
                    log.append("%s off" % which)
            got = s.solve(assumptions=a)
            log.append("solve %r -> %r" % (a, got))
            if got is None:
                raise Failure("solve %r returned None" % a)
            core = check_answer(got, a, "solve %r" % a)
            if core == []:
                # The formula itself is unsatisfiable: it stays so, nothing more to learn.
                break
        # A proof sequence goes on to a refutation of its formula, so that its proof is
        # checked: short clauses until a solve without assumptions refutes it.
        while proof_path is not None and core != []:
            for _ in range(3):
                add([lit(v) for v in some_vars(rng.randint(1, 3))], False)
            got = s.solve()
            core = check_answer(got, [], "solve after more clauses")
            stats["solves"] += 1
        stats["restored"] += s.statistic("restored")
        stats["rounds"] += s.statistic("inprocess_rounds")
        stats["substituted"] += s.statistic("substituted")
        proof_lines = s.get_proof() if text_proof else None
    except Failure:
        print("\n".join("  " + l for l in log[-12:]))
        raise
    finally:
        s.delete()
    if proof_path is not None:
        if text_proof:
            with open(proof_path, "wb") as f:
                f.write(binary_drup(proof_lines))
        cnf = os.path.join(tmpdir, "seq%d.cnf" % index)
        with open(cnf, "w") as f:
            f.write(dimacs(nvars, clauses))
        r = subprocess.run([drupcheck, cnf, proof_path, "--quiet"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if b"s VERIFIED" not in r.stdout:
            raise Failure("proof rejected: %s %s" % (r.stdout.decode(), r.stderr.decode()[:300]))
        stats["text_proofs" if text_proof else "proofs"] += 1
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
    stats = dict(solves=0, sat=0, unsat=0, unknown=0, restored=0, proofs=0, text_proofs=0,
                 refuted_adds=0, atmosts=0, propagations=0, models=0, rounds=0, substituted=0)
    with tempfile.TemporaryDirectory() as tmpdir:
        for i in range(args.sequences):
            rng = random.Random(args.seed * 1000003 + i)
            try:
                run_sequence(rng, i, args.calls, tmpdir, args.drupcheck, stats, args.ls_mems)
            except Failure as e:
                print("FAIL sequence %d (seed %d): %s" % (i, args.seed, e))
                print("  (rerun: --seed %d --sequences %d --calls %d)" % (args.seed, i + 1, args.calls))
                return 1
    print("%d sequences, %d solves (%d sat, %d unsat, %d out of budget), %d propagations, "
          "%d models enumerated, %d cardinality constraints, %d refuting clauses, "
          "%d variables restored, %d proofs checked (%d as text), %d inprocessing rounds, "
          "%d variables substituted"
          % (args.sequences, stats["solves"], stats["sat"], stats["unsat"], stats["unknown"],
             stats["propagations"], stats["models"], stats["atmosts"], stats["refuted_adds"],
             stats["restored"], stats["proofs"] + stats["text_proofs"], stats["text_proofs"],
             stats["rounds"], stats["substituted"]))
    # Every kind of step must have been taken where the run is long enough for it: the
    # preprocessing sequences bring eliminated variables back, budgets end some solves.
    if args.sequences >= len(SETTINGS):
        for key, what in (("restored", "no eliminated variable was ever brought back"),
                          ("unknown", "no budget ever ended a solve_limited()"),
                          ("models", "no model was enumerated"),
                          ("atmosts", "no cardinality constraint was added"),
                          ("propagations", "no propagation was checked"),
                          ("rounds", "no inprocessing round ever ran")):
            if stats[key] == 0:
                print("FAIL: " + what)
                return 1
    if args.drupcheck and args.sequences >= 8 and 0 in (stats["proofs"], stats["text_proofs"]):
        print("FAIL: no proof of each kind was checked")
        return 1
    print("%d passed, 0 failed" % stats["solves"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
