#!/usr/bin/env python3
"""Turns an input of the fuzz_solve target into the DIMACS formula the target solves.

    solve_to_cnf.py INPUT [OUTPUT]      (standard output when OUTPUT is absent)

The first comment line tells whether the target ran with preprocessing off (then run the
formula with orvale -no-pre).  The decoding must stay in step with decode() in fuzz_solve.cc.
"""
import sys

MAX_VARS = 40
MAX_CLAUSES = 200
LENGTHS = [1, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6, 8, 12]


def decode(data):
    if len(data) < 2:
        raise SystemExit("input shorter than two bytes: the target does nothing with it")
    pre = (data[0] & 1) == 0
    nvars = 1 + data[1] % MAX_VARS
    clauses = []
    i = 2
    while i < len(data) and len(clauses) < MAX_CLAUSES:
        b = data[i]
        i += 1
        n = 0 if b == 0 else LENGTHS[b % 16]
        if i + n > len(data):
            break
        clause = []
        for lit in data[i:i + n]:
            v = 1 + (lit & 0x7f) % nvars
            clause.append(-v if lit & 0x80 else v)
        i += n
        clauses.append(clause)
    return pre, nvars, clauses


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        pre, nvars, clauses = decode(f.read())
    lines = ["c fuzz_solve input %s, preprocessing %s" % (sys.argv[1], "on" if pre else "off"),
             "p cnf %d %d" % (nvars, len(clauses))]
    lines += [" ".join(str(l) for l in c + [0]) for c in clauses]
    text = "\n".join(lines) + "\n"
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
