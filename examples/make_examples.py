#!/usr/bin/env python3
"""Writes the example formulas of this folder.

    queens8.cnf   eight queens on a chess board, none attacking another (satisfiable)
    php6.cnf      seven pigeons in six holes, one pigeon a hole (unsatisfiable)

Run it from anywhere: python3 examples/make_examples.py. The output is deterministic, so running it
again leaves the committed files unchanged.
"""

import os
from itertools import combinations

HERE = os.path.dirname(os.path.abspath(__file__))


def write_cnf(name, comment, nvars, clauses):
    with open(os.path.join(HERE, name), "w") as f:
        for line in comment:
            f.write("c %s\n" % line)
        f.write("p cnf %d %d\n" % (nvars, len(clauses)))
        for c in clauses:
            f.write(" ".join(str(l) for l in c) + " 0\n")


def at_most_one(lits):
    return [[-a, -b] for a, b in combinations(lits, 2)]


def queens(n):
    """Variable r*n + c + 1 is true when a queen stands on row r, column c."""
    var = lambda r, c: r * n + c + 1
    clauses = []
    for r in range(n):
        clauses.append([var(r, c) for c in range(n)])       # a queen on every row
        clauses += at_most_one([var(r, c) for c in range(n)])
    for c in range(n):
        clauses += at_most_one([var(r, c) for r in range(n)])
    for d in range(-(n - 1), n):                             # diagonals r - c = d
        clauses += at_most_one([var(r, r - d) for r in range(n) if 0 <= r - d < n])
    for s in range(2 * n - 1):                               # anti-diagonals r + c = s
        clauses += at_most_one([var(r, s - r) for r in range(n) if 0 <= s - r < n])
    return n * n, clauses


def pigeonhole(holes):
    """Variable p*holes + h + 1 is true when pigeon p sits in hole h."""
    pigeons = holes + 1
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        clauses += at_most_one([var(p, h) for p in range(pigeons)])
    return pigeons * holes, clauses


def main():
    nv, cl = queens(8)
    write_cnf("queens8.cnf",
              ["Eight queens: variable 8*row+column+1 (from 0) means a queen on that square.",
               "Satisfiable (92 solutions)."], nv, cl)
    nv, cl = pigeonhole(6)
    write_cnf("php6.cnf",
              ["Pigeonhole: 7 pigeons, 6 holes; variable 6*pigeon+hole+1 (from 0).",
               "Unsatisfiable."], nv, cl)


if __name__ == "__main__":
    main()
