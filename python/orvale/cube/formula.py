"""The formula of a run, as the solver binary reads it, and the text of models.

The formula F is the one the binary reads from FILE, never a reading of this package's own: the
binary, in cube mode without preprocessing and with the root as its only cube, writes the
clauses it read in FILE's numbering, modulo its units (a clause satisfied by them left out, a
literal they falsify dropped, the units themselves as unit clauses), an equivalent formula; and
its JSON summary gives the variables of the model line.  So compressed input, concatenated
streams and whatever follows them are read exactly as `orvale FILE` reads them.
"""

import json
import os
import subprocess

from ..errors import BinaryError, CubeError

# A bound on the free variables of a cube (the largest -cube-free) that every node meets, so
# that the root is the one cube and no look-ahead runs.
WHOLE_ROOT = 2**31 - 1


def reading_command(binary, path, icnf, summary, proof=None):
    """The command by which the binary reads path and writes the formula it read to icnf (iCNF
    in path's numbering, its units as unit clauses) and its JSON summary to summary.  Exit 0
    when it wrote them; 10 and 20 when its units alone decide the formula (its model, its
    proof at proof), which then leaves icnf unwritten; the binary's error codes otherwise."""
    cmd = [binary, "-no-pre", "-verb=0", "-cube=" + icnf, "-cube-depth=1",
           "-cube-free=%d" % WHOLE_ROOT, "-json=" + summary]
    if proof is not None:
        cmd.append("-drup-file=" + proof)
    return cmd + [path]


def read_icnf(path):
    """(clauses, cubes) of an iCNF file the binary wrote: its clause lines and its "a ... 0"
    lines, each without its 0."""
    clauses = []
    cubes = []
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b"p "):
                continue
            cube = line.startswith(b"a ")
            lits = [int(t) for t in line.split()[1 if cube else 0:]]
            if not lits or lits[-1] != 0:
                raise CubeError("%s: a line without its 0: %r" % (path, line[:80]))
            (cubes if cube else clauses).append(lits[:-1])
    return clauses, cubes


def read_cubes(path):
    """The cubes of an iCNF file."""
    return read_icnf(path)[1]


def summary_variables(summary):
    """The variables of the model line, from the binary's JSON summary."""
    with open(summary) as f:
        n = json.load(f)["input"]["variables"]
    if not isinstance(n, int):
        raise CubeError("the binary's summary %s gives no variable count" % summary)
    return n


def read_formula(binary, path, tmpdir):
    """(variables of the model line, clauses) of the formula the binary reads from path;
    BinaryError when the binary does not read it, CubeError when its units alone decide it."""
    icnf = os.path.join(tmpdir, "formula.icnf")
    summary = os.path.join(tmpdir, "formula.json")
    p = subprocess.run(reading_command(binary, path, icnf, summary), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True)
    if p.returncode in (10, 20):
        raise CubeError("%s is decided by its units alone (exit %d)" % (path, p.returncode))
    if p.returncode != 0:
        raise BinaryError(p.returncode, p.stdout, p.stderr)
    return summary_variables(summary), read_icnf(icnf)[0]


def model_of(text):
    """The literals of the "v" lines of a solver's output."""
    model = []
    for line in text.splitlines():
        if line.startswith("v "):
            model.extend(int(t) for t in line.split()[1:])
    return model


def model_lines(nvars, model):
    """The solver's "v" lines (at most 78 characters) for variables 1..nvars; a variable the
    model does not give is false, as the solver prints variables no clause uses."""
    value = {}
    for l in model:
        if l != 0:
            value[abs(l)] = l > 0
    lines = []
    line = "v"
    for v in range(1, nvars + 1):
        piece = " %s%d" % ("" if value.get(v, False) else "-", v)
        if len(line) + len(piece) > 78:
            lines.append(line)
            line = "v"
        line += piece
    if len(line) + 2 > 78:
        lines.append(line)
        line = "v"
    lines.append(line + " 0")
    return lines
