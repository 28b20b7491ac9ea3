#!/usr/bin/env python3
"""Incremental benchmark: a bounded-model-checking-like loop over a generated circuit.

The circuit has L latches (all 0 at the start), I free inputs per step and a next-state function
of random two-input gates (AND, OR, XOR over latches, inputs and earlier gates), Tseitin-encoded.
The property is bad when B chosen latches all hold chosen values.  Step k adds the transition
from frame k-1 to frame k and one solve asks, under the assumption "bad at frame k", whether bad
is reachable in exactly k steps.

Two loops answer the same questions:
  incremental  one solver object: each step adds only its new clauses and solves under the
               assumption;
  scratch      a fresh solver object per step, given all clauses of frames 0..k, the same
               assumption.
Both must give the same answers.  Prints the answers and the wall time of each loop (total,
and the part spent inside solve calls).

usage: bmc_bench.py [--latches 60] [--inputs 8] [--gates 4] [--bad 10] [--steps 40] [--seed 1]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from orvale import Solver  # noqa: E402


class Circuit:
    def __init__(self, args):
        rng = random.Random(args.seed)
        self.L, self.I = args.latches, args.inputs
        # Signals of one frame: 0..L-1 latches, L..L+I-1 inputs, then gates.
        self.gates = []  # (op, a, b, negate_a, negate_b)
        n_sig = self.L + self.I
        self.next_of = []
        for _ in range(self.L):
            for g in range(args.gates):
                a, b = rng.randrange(n_sig), rng.randrange(n_sig)
                self.gates.append((rng.choice("AOX"), a, b, rng.random() < 0.3, rng.random() < 0.3))
                n_sig += 1
            self.next_of.append(n_sig - 1)
        self.frame_size = n_sig
        self.bad = [(l, rng.random() < 0.5) for l in rng.sample(range(self.L), args.bad)]

    def var(self, frame, sig):
        # One extra variable per frame: bad at that frame.
        return frame * (self.frame_size + 1) + sig + 1

    def bad_var(self, frame):
        return frame * (self.frame_size + 1) + self.frame_size + 1

    def initial(self):
        return [[-self.var(0, l)] for l in range(self.L)]

    def frame_clauses(self, k):
        """Gates of frame k-1 and the latches of frame k tied to them (k >= 1), and bad_k."""
        cls = []
        f = k - 1
        for gi, (op, a, b, na, nb) in enumerate(self.gates):
            g = self.var(f, self.L + self.I + gi)
            x = self.var(f, a) * (-1 if na else 1)
            y = self.var(f, b) * (-1 if nb else 1)
            if op == "A":
                cls += [[-g, x], [-g, y], [g, -x, -y]]
            elif op == "O":
                cls += [[g, -x], [g, -y], [-g, x, y]]
            else:
                cls += [[-g, x, y], [-g, -x, -y], [g, -x, y], [g, x, -y]]
        for l in range(self.L):
            nxt, cur = self.var(f, self.next_of[l]), self.var(k, l)
            cls += [[-nxt, cur], [nxt, -cur]]
        return cls + self.bad_clauses(k)

    def bad_clauses(self, k):
        b = self.bad_var(k)
        return [[-b, self.var(k, l) if val else -self.var(k, l)] for l, val in self.bad]


def run(args):
    c = Circuit(args)
    answers = {}
    times = {}
    # incremental
    t0 = time.perf_counter()
    solve_time = 0.0
    s = Solver(bootstrap_with=c.initial() + c.bad_clauses(0))
    res = []
    for k in range(0, args.steps + 1):
        if k > 0:
            s.append_formula(c.frame_clauses(k))
        t = time.perf_counter()
        res.append(s.solve(assumptions=[c.bad_var(k)]))
        solve_time += time.perf_counter() - t
    s.delete()
    times["incremental"] = (time.perf_counter() - t0, solve_time)
    answers["incremental"] = res
    # scratch
    t0 = time.perf_counter()
    solve_time = 0.0
    res = []
    all_clauses = c.initial() + c.bad_clauses(0)
    for k in range(0, args.steps + 1):
        if k > 0:
            all_clauses += c.frame_clauses(k)
        s = Solver(bootstrap_with=all_clauses)
        t = time.perf_counter()
        res.append(s.solve(assumptions=[c.bad_var(k)]))
        solve_time += time.perf_counter() - t
        s.delete()
    times["scratch"] = (time.perf_counter() - t0, solve_time)
    answers["scratch"] = res
    return c, answers, times


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--latches", type=int, default=60)
    ap.add_argument("--inputs", type=int, default=8)
    ap.add_argument("--gates", type=int, default=4, help="gates per latch")
    ap.add_argument("--bad", type=int, default=10, help="latches in the bad condition")
    ap.add_argument("--steps", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    c, answers, times = run(args)
    inc, scr = answers["incremental"], answers["scratch"]
    print("circuit: %d latches, %d inputs, %d gates; %d steps; %d variables per frame"
          % (c.L, c.I, len(c.gates), args.steps, c.frame_size + 1))
    print("reachable at steps:", [k for k, r in enumerate(inc) if r] or "none")
    for name in ("incremental", "scratch"):
        total, solving = times[name]
        print("%-12s total %8.2f s   in solve %8.2f s" % (name, total, solving))
    if inc != scr:
        print("MISMATCH between the loops:", inc, scr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
