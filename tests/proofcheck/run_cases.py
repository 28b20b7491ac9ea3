#!/usr/bin/env python3
"""Table-driven tests of the checkers themselves: drupcheck must accept correct refutations and
reject broken ones, modelcheck must accept right answers and reject wrong or malformed ones.

Proofs are kept as readable DRUP text (cases/*.drup.txt: "l1 l2 0" adds, "d l1 l2 0" deletes)
and written in the binary format by this script; byte-level damage (truncation, bad operation
byte, over-long codes) is applied to the encoded bytes.

usage: run_cases.py --tools DIR (drup|model) [--verbose]
"""

import argparse
import bz2
import gzip
import lzma
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")


# ---- binary DRUP writer ----------------------------------------------------------------------

def code(lit):
    u = 2 * abs(lit) + (lit < 0)
    out = bytearray()
    while u >= 0x80:
        out.append((u & 0x7F) | 0x80)
        u >>= 7
    out.append(u)
    return bytes(out)


def encode(text):
    """Binary DRUP of a text proof; comment lines and blank lines are skipped."""
    out = bytearray()
    for line in text.splitlines():
        toks = line.split()
        if not toks or toks[0] == "c":
            continue
        op = b"a"
        if toks[0] == "d":
            op, toks = b"d", toks[1:]
        assert toks and toks[-1] == "0", "proof line must end with 0: %r" % line
        out += op
        for t in toks[:-1]:
            out += code(int(t))
        out.append(0)
    return bytes(out)


def case_file(name):
    with open(os.path.join(CASES, name)) as f:
        return f.read()


def edit_lines(text, drop=(), replace=None, insert=None):
    """Proof text with the numbered proof lines (from 1, comments not counted) dropped,
    replaced ({n: line}) or preceded by inserted lines ({n: [lines]})."""
    out, n = [], 0
    for line in text.splitlines():
        if not line.split() or line.split()[0] == "c":
            continue
        n += 1
        for extra in (insert or {}).get(n, []):
            out.append(extra)
        if n in drop:
            continue
        out.append((replace or {}).get(n, line))
    for extra in (insert or {}).get(n + 1, []):
        out.append(extra)
    return "\n".join(out) + "\n"


CUBE = case_file("cube3.drup.txt")
CHURN = ["1 2 -3 0", "-3 1 2 0", "d 1 2 -3 0", "d 2 -3 1 0", "-1 2 -3 0", "d 2 -1 -3 0"] * 8
WIDE = case_file("wide.drup.txt")
BVA = case_file("cube3-bva.drup.txt")
RAT_F = "p cnf 3 2\n1 2 3 0\n-1 -2 0\n"  # satisfiable: a proof of it must fail

# Each case: name, formula (file in cases/ or inline text), proof bytes, extra arguments,
# expected exit code, regular expression the output (stdout + stderr) must match.
DRUP_CASES = [
    ("correct", "cube3.cnf", encode(CUBE), [], 0, r"s VERIFIED"),
    ("correct strict", "cube3.cnf", encode(CUBE), ["--strict"], 0, r"s VERIFIED"),
    ("correct gzip formula", "cube3.cnf.gz", encode(CUBE), ["--strict"], 0, r"s VERIFIED"),
    ("multi-byte codes", "wide.cnf", encode(WIDE), ["--strict"], 0, r"s VERIFIED"),
    # Added and deleted lemmas turn most of the arena into garbage, so that it is compacted
    # before the real proof starts; the proof must still check, and a deletion made before the
    # compaction must stay in force after it.
    ("compaction", "cube3.cnf", encode(edit_lines(CUBE, insert={1: CHURN})),
     ["--strict", "--collect-at", "1"], 0, r"arena collections: [1-9]"),
    ("deletion survives compaction", "cube3.cnf",
     encode(edit_lines(CUBE, insert={1: ["d 1 2 3 0"] + CHURN})), ["--collect-at", "1"], 1,
     r"record %d .*lemma is not RUP: 1 2 0" % (len(CHURN) + 2)),
    # Without the unit 1 the last lemma is still RUP, but nothing propagates at level 0.
    ("dropped unit lemma", "cube3.cnf", encode(edit_lines(CUBE, drop=[3])), [], 1,
     r"record 6 .*empty clause is not RUP"),
    ("dropped lemma", "wide.cnf", encode(edit_lines(WIDE, drop=[3])), ["--rup-only"], 1,
     r"record 6 .*lemma is not RUP: 1 0"),
    ("wrong literal", "cube3.cnf", encode(edit_lines(CUBE, replace={3: "3 0"})), ["--rup-only"],
     1, r"record 3 \(byte offset 8\): lemma is not RUP: 3 0"),
    # The same two proofs as DRAT: the lemma 1 (its resolvents on 1 all RUP) stands in for the
    # dropped one, a valid refutation; the wrong unit 3 is RAT on 3, but the refutation fails.
    ("dropped lemma, RAT in its place", "wide.cnf", encode(edit_lines(WIDE, drop=[3])), [], 0,
     r"(?s)RAT lemmas \(not RUP\): 1.*s VERIFIED"),
    ("wrong literal, RAT", "cube3.cnf", encode(edit_lines(CUBE, replace={3: "3 0"})), [], 1,
     r"record 7 .*empty clause is not RUP"),
    ("deletion is honoured", "cube3.cnf", encode(edit_lines(CUBE, insert={1: ["d 1 2 3 0"]})),
     [], 1, r"record 2 .*lemma is not RUP: 1 2 0"),
    ("deletion matches any order and duplicates", "cube3.cnf",
     encode(edit_lines(CUBE, insert={1: ["d 3 2 3 1 0"]})), [], 1,
     r"record 2 .*lemma is not RUP: 1 2 0"),
    ("unit deletion is ignored", "cube3.cnf", encode(edit_lines(CUBE, insert={4: ["d 1 0"]})),
     ["--strict"], 0, r"(?s)ignored deletions: 1 of reason.*s VERIFIED"),
    ("absent deletion is ignored", "cube3.cnf", encode(edit_lines(CUBE, insert={1: ["d 4 5 0"]})),
     [], 0, r"not in the database: 4 5 0"),
    ("tautology and duplicate literals", "cube3.cnf",
     encode(edit_lines(CUBE, insert={1: ["2 -2 0", "1 1 2 0"]}, drop=[1])), ["--strict"], 0,
     r"s VERIFIED"),
    ("no refutation", "cube3.cnf", encode(edit_lines(CUBE, drop=[6, 7])), [], 1,
     r"end of proof after 5 records without a refutation"),
    ("empty proof", "cube3.cnf", b"", [], 1, r"end of proof after 0 records"),
    ("refuted without empty clause", "cube3.cnf", encode(edit_lines(CUBE, drop=[7])), [], 0,
     r"s VERIFIED"),
    ("strict wants the empty clause", "cube3.cnf", encode(edit_lines(CUBE, drop=[7])),
     ["--strict"], 1, r"no empty clause record"),
    ("bad operation byte", "cube3.cnf", b"x" + encode(CUBE)[1:], [], 1,
     r"record 1 \(byte offset 0\): bad operation byte 0x78"),
    ("bad operation byte later", "cube3.cnf", encode(CUBE)[:4] + b"D" + encode(CUBE)[5:], [], 1,
     r"record 2 \(byte offset 4\): bad operation byte 0x44"),
    ("text proof", "cube3.cnf", CUBE.encode(), [], 1, r"bad operation byte"),
    ("truncated inside a literal code", "wide.cnf", encode(WIDE)[:3], [], 1,
     r"record 1 .*end of file inside a literal code"),
    ("truncated inside a record", "cube3.cnf", encode(CUBE)[:6], [], 1,
     r"record 2 .*end of file inside a record"),
    # The refutation is complete before the last record, so only --strict reads that far.
    ("truncated final record", "cube3.cnf", encode(CUBE)[:-1], [], 0, r"s VERIFIED"),
    ("truncated final record strict", "cube3.cnf", encode(CUBE)[:-1], ["--strict"], 1,
     r"end of file inside a record"),
    ("garbage after the refutation strict", "cube3.cnf", encode(CUBE) + b"\x07", ["--strict"],
     1, r"bad operation byte 0x07"),
    ("literal code longer than five bytes", "cube3.cnf", b"a\x80\x80\x80\x80\x80\x01\x00", [], 1,
     r"longer than 5 bytes"),
    ("invalid literal code 1", "cube3.cnf", b"a\x01\x00", [], 1, r"invalid literal code 1"),
    ("implausible variable", "cube3.cnf", b"a" + code(1 << 29) + b"\x00", [], 1,
     r"implausibly large variable 536870912"),
    ("formula refuted by units", "p cnf 2 3\n1 2 0\n-1 0\n-2 0\n", b"", [], 0,
     r"refuted by unit propagation(?s:.*)s VERIFIED"),
    ("formula with an empty clause", "p cnf 1 2\n1 0\n0\n", b"a\x00", ["--strict"], 0,
     r"s VERIFIED"),
    ("lemma over a new variable", "cube3.cnf", encode(edit_lines(CUBE, insert={1: ["1 2 7 0"]})),
     ["--strict"], 0, r"s VERIFIED"),
    ("new variable is no shortcut", "cube3.cnf", encode(edit_lines(CUBE, insert={1: ["7 0"]})),
     ["--rup-only"], 1, r"record 1 .*lemma is not RUP: 7 0"),
] + [(name, formula, encode(proof), extra, want, pat)
     for name, formula, proof, extra, want, pat in [
    # RAT lemmas on their first literal.  Bounded variable addition's shape: the product of
    # {3, -3} and {1 2, -1 2} in cube3 becomes 7 1 2, 7 -1 2 (RAT on 7: no clause holds -7),
    # -7 3, -7 -3 (RAT on -7: the resolvents are the product's clauses), then the product is
    # deleted and the new formula refuted.
    ("RAT lemmas of a reencoding", "cube3.cnf", BVA, ["--strict"], 0,
     r"(?s)RAT lemmas \(not RUP\): 2.*s VERIFIED"),
    ("RAT lemma refused by --rup-only", "cube3.cnf", BVA, ["--rup-only"], 1,
     r"record 3 .*lemma is not RUP: -7 3 0"),
    # The occurrence lists of the new variable survive a compaction of the arena between the
    # lemmas that hold 7 and the RAT checks that read them.
    ("RAT lemmas across a compaction", "cube3.cnf", edit_lines(BVA, insert={3: CHURN}),
     ["--strict", "--collect-at", "1"], 0,
     r"(?s)RAT lemmas \(not RUP\): 2.*arena collections: [1-9].*s VERIFIED"),
    # A deleted clause is no longer a resolution partner: 7 -2 after -7 1 is not RAT (see
    # "invalid RAT lemma" below), but once -7 1 is deleted it is.
    ("RAT after a deletion", RAT_F, "7 -1 0\n-7 1 0\nd -7 1 0\n7 -2 0\n", [], 1,
     r"end of proof after 4 records without a refutation"),
    # RAT is on the first literal only: 7 -1 is RAT on 7, -1 7 is not RAT on -1 (its resolvent
    # with 1 2 3 is 7 2 3, which is not RUP).
    ("RAT is on the first literal", RAT_F, "-1 7 0\n", [], 1,
     r"record 1 .*lemma is not RUP: -1 7 0 \(nor RAT on its first literal\)"),
    # -7 1 after 7 -1 is RAT on -7 (a tautology with it); 7 -2 after them is not RAT on 7: its
    # resolvent with -7 1 is 1 -2, which is not RUP.
    ("invalid RAT lemma", RAT_F, "7 -1 0\n-7 1 0\n7 -2 0\n", [], 1,
     r"record 3 .*lemma is not RUP: 7 -2 0 \(nor RAT on its first literal\)"),
    # The unit 7 over a new variable is RAT (no clause holds -7), but it does not refute: -7
    # after it is neither RUP nor RAT (its resolvent with 7 is the empty clause).
    ("new variable is no shortcut with RAT", "cube3.cnf", "7 0\n-7 0\n0\n", [], 1,
     r"record 2 .*lemma is not RUP: -7 0 \(nor RAT on its first literal\)"),
]]

SAT5 = "sat5.cnf"
WIDE40 = "p cnf 40 40\n" + "".join("%d -%d 0\n" % (i, i) for i in range(1, 41))
NEG40 = " ".join("-%d" % i for i in range(1, 41))
V79 = "v 1 " + " ".join("-%d" % i for i in range(2, 23))
V78 = "v 1 2 " + " ".join("-%d" % i for i in range(3, 23))
TAIL = "v " + " ".join("-%d" % i for i in range(23, 41)) + " 0\n"
assert len(V79) == 79 and len(V78) == 78


def wrap(lits, width=78):
    lines, line = [], "v"
    for t in lits.split():
        if len(line) + 1 + len(t) > width:
            lines.append(line)
            line = "v"
        line += " " + t
    lines.append(line)
    return "\n".join(lines) + "\n"


GOOD = "c a comment\ns SATISFIABLE\nv 1 -2 3\nv -4 5 0\n"

# name, formula, solver stdout, result file (None: no --result), extra args, exit code, regex.
MODEL_CASES = [
    ("model over two lines", SAT5, GOOD, None, [], 0, r"^SAT$"),
    ("with result file", SAT5, GOOD, "SAT\n1 -2 3 -4 5 0\n", [], 0, r"^SAT$"),
    ("gzip formula", "sat5.cnf.gz", GOOD, None, [], 0, r"^SAT$"),
    ("xz formula", "sat5.cnf.xz", GOOD, None, [], 0, r"^SAT$"),
    ("lzma formula", "sat5.cnf.lzma", GOOD, None, [], 0, r"^SAT$"),
    ("bzip2 formula", "sat5.cnf.bz2", GOOD, None, [], 0, r"^SAT$"),
    ("zstd formula", "sat5.cnf.zst", GOOD, None, [], 0, r"^SAT$"),
    ("wrong model on an xz formula", "sat5.cnf.xz", "s SATISFIABLE\nv -1 -2 3 -4 5 0\n", None,
     [], 1, r"clause 1 \(line 3\) is not satisfied: 1 2 0"),
    ("wrong model on a zstd formula", "sat5.cnf.zst", "s SATISFIABLE\nv 1 -2 3 -4 -5 0\n", None,
     [], 1, r"clause 5 \(line 7\) is not satisfied: 5 0"),
    ("truncated bzip2 formula is the test's fault", "sat5.cnf.bz2-cut", GOOD, None, [], 2,
     r"corrupt or truncated bzip2"),
    ("truncated zstd formula is the test's fault", "sat5.cnf.zst-cut", GOOD, None, [], 2,
     r"truncated zstd"),
    ("truncated xz formula is the test's fault", "sat5.cnf.xz-cut", GOOD, None, [], 2,
     r"corrupt or truncated xz"),
    ("empty lines and CR-LF", SAT5, "c x\r\n\ns SATISFIABLE\r\nv 1 -2 3 -4 5 0\r\n\n", None, [],
     0, r"^SAT$"),
    ("wrong model", SAT5, "s SATISFIABLE\nv -1 -2 3 -4 5 0\n", None, [], 1,
     r"clause 1 \(line 3\) is not satisfied: 1 2 0"),
    ("wrong unit", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 -5 0\n", None, [], 1,
     r"clause 5 \(line 7\) is not satisfied: 5 0"),
    ("missing variable", SAT5, "s SATISFIABLE\nv 1 3 -4 5 0\n", None, [], 1,
     r"variable 2 has no value"),
    ("missing variable allowed", SAT5, "s SATISFIABLE\nv 1 3 -4 5 0\n", None,
     ["--allow-partial"], 0, r"^SAT$"),
    ("partial model must still satisfy", SAT5, "s SATISFIABLE\nv 1 -2 3 5 0\n", None,
     ["--allow-partial"], 1, r"clause 3 \(line 5\) is not satisfied: -1 -4 0"),
    ("no final 0", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 5\n", None, [], 1,
     r"not terminated by 0"),
    ("literal after the 0", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 5 0\nv 2 0\n", None, [], 1,
     r"line 3: literal '2' after the terminating 0"),
    ("duplicate literal", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 5 3 0\n", None, [], 1,
     r"literal 3 appears twice"),
    ("both signs", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 5 -1 0\n", None, [], 1,
     r"variable 1 has both signs"),
    ("variable out of range", SAT5, "s SATISFIABLE\nv 1 -2 3 -4 5 6 0\n", None, [], 1,
     r"beyond the formula"),
    ("bad token", SAT5, "s SATISFIABLE\nv 1 -2 x3 -4 5 0\n", None, [], 1, r"bad token 'x3'"),
    ("over-wide v line", WIDE40, "s SATISFIABLE\nv %s 0\n" % NEG40, None, [], 1,
     r"v line is 1\d\d characters wide \(limit 78\)"),
    ("v line of 79 characters", WIDE40, "s SATISFIABLE\n" + V79 + "\n" + TAIL, None, [], 1,
     r"line 2: v line is 79 characters wide"),
    ("v line of 78 characters", WIDE40, "s SATISFIABLE\n" + V78 + "\n" + TAIL, None, [], 0,
     r"^SAT$"),
    ("width check off", WIDE40, "s SATISFIABLE\nv %s 0\n" % NEG40, None,
     ["--max-v-width", "0"], 0, r"^SAT$"),
    ("wrapped v lines", WIDE40, "s SATISFIABLE\n" + wrap(NEG40 + " 0"), None, [], 0, r"^SAT$"),
    ("second s line", SAT5, GOOD + "s SATISFIABLE\n", None, [], 1, r"second s line"),
    ("v line before s", SAT5, "v 1 -2 3 -4 5 0\ns SATISFIABLE\n", None, [], 1,
     r"v line before the s line"),
    ("v line after UNSAT", SAT5, "s UNSATISFIABLE\nv 1 0\n", None, [], 1,
     r"v line after 's UNSATISFIABLE'"),
    ("no s line", SAT5, "c nothing\n", None, [], 1, r"no s line"),
    ("unknown verdict", SAT5, "s SAT\n", None, [], 1, r"unknown verdict"),
    ("stray line", SAT5, GOOD + "oops\n", None, [], 1, r"unexpected line 'oops'"),
    ("UNSAT", SAT5, "s UNSATISFIABLE\n", "UNSAT\n", [], 0, r"^UNSAT$"),
    ("UNKNOWN", SAT5, "s UNKNOWN\n", "INDET\n", [], 0, r"^UNKNOWN$"),
    ("result verdict differs", SAT5, GOOD, "UNSAT\n", [], 1,
     r"result file says UNSAT but standard output says SAT"),
    ("result INDET for UNSAT", SAT5, "s UNSATISFIABLE\n", "INDET\n", [], 1,
     r"result file says INDET"),
    ("result model differs", SAT5, GOOD, "SAT\n1 -2 3 -4 -5 0\n", [], 1,
     r"differ at variable 5"),
    ("result model missing", SAT5, GOOD, "SAT\n", [], 1, r"has 1 lines, expected 2"),
    ("result without final line feed", SAT5, GOOD, "SAT\n1 -2 3 -4 5 0", [], 1,
     r"does not end with a line feed"),
    ("result model without 0", SAT5, GOOD, "SAT\n1 -2 3 -4 5\n", [], 1,
     r"result file: model is not terminated"),
    ("result garbage", SAT5, GOOD, "SATISFIABLE\n", [], 1, r"not SAT, UNSAT or INDET"),
    ("empty result", SAT5, GOOD, "", [], 1, r"is empty"),
    ("declared variables given", "p cnf 4 1\n1 2 0\n", "s SATISFIABLE\nv 1 -2 -3 4 0\n",
     "SAT\n1 -2 -3 4 0\n", [], 0, r"^SAT$"),
    ("declared variable missing", "p cnf 4 1\n1 2 0\n", "s SATISFIABLE\nv 1 -2 0\n", None, [],
     1, r"variable 3 has no value \(2 of the formula's 4 variables missing"),
    ("declared variable missing from the result file", "p cnf 4 1\n1 2 0\n",
     "s SATISFIABLE\nv 1 -2 -3 4 0\n", "SAT\n1 -2 0\n", [], 1, r"result file"),
    ("formula without header, with comments", "c x\n1 2 0\nc y\n-1 0\n",
     "s SATISFIABLE\nv -1 2 0\n", None, [], 0, r"^SAT$"),
    ("unterminated formula is the test's fault", "p cnf 2 1\n1 2\n", GOOD, None, [], 2,
     r"not terminated by 0"),
    ("percent line is rejected", "p cnf 2 1\n1 2 0\n%\n0\n", GOOD, None, [], 2,
     r"'%' line"),
]


def formula_path(tmp, formula):
    """A file for the formula column: a file of cases/, its gzipped copy (name.gz), or inline
    text."""
    if "\n" in formula:
        path = os.path.join(tmp, "inline-%d.cnf" % len(os.listdir(tmp)))
        with open(path, "w") as f:
            f.write(formula)
        return path
    if formula.endswith(".gz"):
        path = os.path.join(tmp, formula)
        with open(os.path.join(CASES, formula[:-3]), "rb") as src, gzip.open(path, "wb") as dst:
            dst.write(src.read())
        return path
    # name.xz, .lzma, .bz2, .zst: the compressed copy; with "-cut", without its last 3 bytes.
    base, dot, ext = formula.partition(".cnf.")
    if dot and ext.replace("-cut", "") in ("xz", "lzma", "bz2", "zst"):
        with open(os.path.join(CASES, base + ".cnf"), "rb") as src:
            text = src.read()
        kind = ext.replace("-cut", "")
        if kind == "xz":
            data = lzma.compress(text, format=lzma.FORMAT_XZ)
        elif kind == "lzma":
            data = lzma.compress(text, format=lzma.FORMAT_ALONE)
        elif kind == "bz2":
            data = bz2.compress(text)
        else:
            zstd = shutil.which("zstd")
            if zstd is None:
                raise RuntimeError("the zstd tool is not installed (Debian package zstd)")
            data = subprocess.run([zstd, "-q", "-c"], input=text, stdout=subprocess.PIPE,
                                  check=True).stdout
        if ext.endswith("-cut"):
            data = data[:-3]
        path = os.path.join(tmp, formula)
        with open(path, "wb") as f:
            f.write(data)
        return path
    return os.path.join(CASES, formula)


def check(name, cmd, want_code, pattern, verbose):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    out = r.stdout + r.stderr
    ok = r.returncode == want_code and re.search(pattern, out, re.M) is not None
    if not ok or verbose:
        print("%s %s: exit %d (want %d)" % ("ok  " if ok else "FAIL", name, r.returncode,
                                          want_code))
    if not ok:
        print("     command: %s\n     want /%s/ in:\n     %s" %
              (" ".join(cmd), pattern, out.strip().replace("\n", "\n     ")))
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("suite", choices=["drup", "model"])
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory(prefix="orvale-checkers-") as tmp:
        if a.suite == "drup":
            tool = os.path.join(a.tools, "drupcheck")
            for i, (name, formula, proof, extra, code_, pat) in enumerate(DRUP_CASES):
                p = os.path.join(tmp, "proof%d.bin" % i)
                with open(p, "wb") as f:
                    f.write(proof)
                cmd = [tool, formula_path(tmp, formula), p] + extra
                failed += not check(name, cmd, code_, pat, a.verbose)
            total = len(DRUP_CASES)
        else:
            tool = os.path.join(a.tools, "modelcheck")
            for i, (name, formula, out, result, extra, code_, pat) in enumerate(MODEL_CASES):
                o = os.path.join(tmp, "out%d.txt" % i)
                with open(o, "w", newline="") as f:
                    f.write(out)
                cmd = [tool, formula_path(tmp, formula), o] + extra
                if result is not None:
                    rp = os.path.join(tmp, "result%d.txt" % i)
                    with open(rp, "w", newline="") as f:
                        f.write(result)
                    cmd += ["--result", rp]
                failed += not check(name, cmd, code_, pat, a.verbose)
            total = len(MODEL_CASES)
    print("%s cases: %d of %d passed" % (a.suite, total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
