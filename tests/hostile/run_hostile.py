#!/usr/bin/env python3
"""Hostile and odd inputs, run through the real orvale binary.

    run_hostile.py --orvale BIN [--tools DIR] [-k SUBSTRING ...] [-j N] [--keep] [--list]

Every case runs in a fresh temporary directory with the formula in in.cnf (unless the case says
otherwise) and states the exit code and messages it expects.  Besides that, every run is held to
the rules that hold for all of them:

  * the process ends by itself, not by a signal, and no sanitizer report is printed;
  * exit code 10 comes with "s SATISFIABLE" and a model, in "v" lines of at most 78 characters
    ending in " 0", that satisfies the formula as this script reads it (with -no-model: no "v"
    line at all);
  * exit code 20 comes with "s UNSATISFIABLE", and cadical (when installed) agrees;
  * exit codes 1 and 3 come with no "s" line: a rejected input is never answered;
  * a case that names files to protect finds them byte for byte unchanged;
  * no file is left behind that the command line does not name (a temporary file of the result
    file, for one);
  * when standard output is closed (close), the verdict is read from the result file instead.

Large inputs are generated in the temporary directory, never stored.  Prints one line per case
and the closing line "N passed, N failed" (", N skipped" when cases were skipped); exits 1 when
any case fails.
"""

import argparse
import bz2
import concurrent.futures
import gzip
import lzma
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import zlib

CADICAL = shutil.which("cadical")
MAX_VAR = 1073741824


# ---- an independent reading of the formula, for the model and verdict checks -------------------

def gunzip(data):
    """Member after member, with NUL padding skipped between and after them; any other bytes
    after a member are an error, as they are to the solver."""
    out = b""
    while data[:2] == b"\x1f\x8b":
        d = zlib.decompressobj(16 + zlib.MAX_WBITS)
        out += d.decompress(data)
        if not d.eof:
            raise ValueError("gzip stream cut short")
        data = d.unused_data.lstrip(b"\0")
    if data:
        raise ValueError("bytes after the last gzip member")
    return out


def read_formula(data):
    """Clauses of a DIMACS text as lists of ints: tokens split at any whitespace byte, lines
    whose first token starts with 'c' skipped, a header 'p cnf V C' skipped wherever it is."""
    if data[:2] == b"\x1f\x8b":
        data = gunzip(data)
    clauses, cur = [], []
    for line in re.split(rb"\n", data):
        toks = line.split()
        if not toks:
            continue
        if not cur and toks[0].startswith(b"c"):
            continue
        if not cur and toks[0] == b"p":
            continue
        for t in toks:
            v = int(t)
            if v == 0:
                clauses.append(cur)
                cur = []
            else:
                cur.append(v)
    assert not cur, "read_formula: clause without its final 0"
    return clauses


def model_of(stdout, max_width=78):
    lits, lines = [], [l for l in stdout.split("\n") if l.startswith("v")]
    if not lines:
        return None, "no v line"
    for l in lines:
        if max_width and len(l) > max_width:
            return None, "v line of %d characters" % len(l)
        if l != "v" and not l.startswith("v "):
            return None, "malformed v line %r" % l[:40]
        lits += [int(t) for t in l[1:].split()]
    if not lits or lits[-1] != 0 or 0 in lits[:-1]:
        return None, "the model does not end in exactly one 0"
    model = set(lits[:-1])
    if any(-l in model for l in model):
        return None, "the model holds a literal and its complement"
    return model, None


def check_model(data, stdout):
    model, err = model_of(stdout)
    if err:
        return err
    for c in read_formula(data):
        if not any(l in model for l in c):
            return "the model falsifies the clause %s" % " ".join(map(str, c[:10]))
    return None


def check_unsat(data, tmp):
    if CADICAL is None:
        return None
    clauses = read_formula(data)
    nv = max([abs(l) for c in clauses for l in c] + [0])
    path = os.path.join(tmp, "plain-for-cadical.cnf")
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (nv, len(clauses)))
        for c in clauses:
            f.write(" ".join(map(str, c + [0])) + "\n")
    r = subprocess.run([CADICAL, "-q", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    if r.returncode != 20:
        return "cadical answers %d, not 20" % r.returncode
    return None


# ---- inputs -----------------------------------------------------------------------------------

SAT3 = b"p cnf 3 2\n1 -2 0\n2 3 0\n"
UNSAT2 = b"p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n"


def gz(data):
    return gzip.compress(data, mtime=0)


ZSTD = shutil.which("zstd")


def compressor(fmt):
    """A function compressing bytes in the format named (zstd through its tool, which has no
    module here; None when the tool is missing)."""
    if fmt == "xz":
        return lambda d: lzma.compress(d, format=lzma.FORMAT_XZ)
    if fmt == "lzma":
        return lambda d: lzma.compress(d, format=lzma.FORMAT_ALONE)
    if fmt == "bzip2":
        return bz2.compress
    if fmt == "zstd":
        if ZSTD is None:
            return None
        return lambda d: subprocess.run([ZSTD, "-q", "-c"], input=d, stdout=subprocess.PIPE,
                                        check=True).stdout
    raise ValueError(fmt)


def random_3sat(n_vars, n_clauses, seed):
    rnd = random.Random(seed)
    lines = ["p cnf %d %d" % (n_vars, n_clauses)]
    for _ in range(n_clauses):
        lits = rnd.sample(range(1, n_vars + 1), 3)
        lines.append(" ".join(str(v if rnd.random() < 0.5 else -v) for v in lits) + " 0")
    return ("\n".join(lines) + "\n").encode()


# Under-constrained, so satisfiable, and varied enough that its compressed form has a body.
LONG3 = random_3sat(400, 1200, 7)
MAGIC = {"xz": b"\xfd7zXZ\x00", "bzip2": b"BZh9", "zstd": b"\x28\xb5\x2f\xfd"}


def compressed_cases():
    """The same hostile cases for every format beside gzip.  The rule is one for all: after a
    complete stream NUL padding is skipped; bytes that then begin with the format's magic
    number are another stream, which must be sound; any other bytes are an error naming their
    offset.  A .lzma file has no magic number and holds one stream.  The input file is named
    in.cnf: the first bytes alone tell the format."""
    out = []
    for fmt in ("xz", "lzma", "bzip2", "zstd"):
        c = compressor(fmt)
        skip = None
        if c is None:
            c, skip = (lambda d: b""), (lambda _: "the zstd tool is not installed")
        long = c(LONG3)
        mid = len(long) // 2
        damaged = long[:mid] + bytes(b ^ 0x5a for b in long[mid:mid + 16]) + long[mid + 16:]
        cases = [
            dict(name=fmt, data=c(SAT3), exit=10, no_warning=True, plain=SAT3),
            dict(name=fmt + " from standard input", data=c(UNSAT2), input=None, stdin=c(UNSAT2),
                 exit=20, out=["c Reading from standard input"], plain=UNSAT2),
            dict(name=fmt + ", a longer formula", data=long, exit=10, no_warning=True,
                 plain=LONG3),
            dict(name="truncated " + fmt, data=long[:mid], exit=1,
                 err=["c ERROR! Could not read input in.cnf: unexpected end of file"],
                 absent=["PARSE ERROR"]),
            dict(name="truncated %s from standard input" % fmt, data=long[:mid], input=None,
                 stdin=long[:mid], exit=1,
                 err=["c ERROR! Could not read input <stdin>: unexpected end of file"]),
            dict(name="%s cut before its last byte" % fmt, data=long[:-1], exit=1,
                 err=["c ERROR! Could not read input in.cnf: unexpected end of file"]),
            dict(name="%s with a damaged body" % fmt, data=damaged, exit=1,
                 err=["c ERROR! Could not read input in.cnf: "], absent=["PARSE ERROR"]),
            dict(name="%s with trailing garbage" % fmt, data=c(SAT3) + b"garbage after it\n",
                 exit=1, err=["c ERROR! Could not read input in.cnf: unexpected data after the "
                              "end of the %s stream, at byte offset %d\n" % (fmt, len(c(SAT3)))]),
            dict(name="%s followed by plain text" % fmt, data=c(UNSAT2) + SAT3, exit=1,
                 err=["unexpected data after the end of the %s stream, at byte offset %d\n"
                      % (fmt, len(c(UNSAT2)))]),
            dict(name="%s followed by gzip" % fmt, data=c(SAT3) + gz(UNSAT2), exit=1,
                 err=["unexpected data after the end of the %s stream, at byte offset %d\n"
                      % (fmt, len(c(SAT3)))]),
            dict(name="%s with trailing NUL padding" % fmt, data=c(SAT3) + b"\0" * 100,
                 exit=10, no_warning=True, plain=SAT3),
        ]
        if fmt == "lzma":  # one stream: a second .lzma stream is data after its end
            cases.append(dict(name="two lzma streams", data=c(SAT3) + c(UNSAT2), exit=1,
                              err=["unexpected data after the end of the lzma stream, at byte "
                                   "offset %d\n" % len(c(SAT3))]))
        if fmt != "lzma":
            cases += [
                dict(name="%s followed by a broken stream" % fmt,
                     data=c(SAT3) + MAGIC[fmt] + b"garbage", exit=1,
                     err=["c ERROR! Could not read input in.cnf: "]),
                dict(name="two %s streams" % fmt,
                     data=c(b"p cnf 2 4\n1 2 0\n-1 2 0\n") + c(b"1 -2 0\n-1 -2 0\n"), exit=20,
                     no_warning=True, plain=UNSAT2),
                dict(name="two %s streams, the second cut short" % fmt,
                     data=c(SAT3) + long[:mid], exit=1,
                     err=["c ERROR! Could not read input in.cnf: unexpected end of file"]),
            ]
        if fmt == "zstd" and ZSTD is not None:  # a frame with a 1 GiB window is read too
            wide = subprocess.run([ZSTD, "-q", "-c", "--long=30"], input=UNSAT2,
                                  stdout=subprocess.PIPE, check=True).stdout
            cases.append(dict(name="zstd with a long window", data=wide, exit=20,
                              no_warning=True, plain=UNSAT2))
        if fmt != "lzma":  # NUL padding between streams is skipped
            cases.append(dict(name="two %s streams with padding between" % fmt,
                              data=c(b"p cnf 2 4\n1 2 0\n-1 2 0\n") + b"\0" * 8
                              + c(b"1 -2 0\n-1 -2 0\n"), exit=20, no_warning=True,
                              plain=UNSAT2))
        for case in cases:
            if skip:
                case["skip"] = skip
        out += cases
    return out


def garbage():
    r = random.Random(20240917)
    return b"\xfe" + bytes(r.randrange(256) for _ in range(4096))


def long_clause(path):
    n = 1000000
    with open(path, "w") as f:
        f.write("p cnf %d 2\n" % n)
        f.write(" ".join("%d" % (-i if i % 3 == 0 else i) for i in range(1, n + 1)) + " 0\n")
        f.write("-1 -2 0\n")


def million_units(path):
    n = 1000000
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (n, n))
        f.write("".join("%d 0\n" % (i if i % 2 else -i) for i in range(1, n + 1)))


def million_units_contradiction(path):
    million_units(path)
    with open(path, "a") as f:
        f.write("-999999 0\n")  # contradicts the unit 999999


def links(tmp):
    os.link(os.path.join(tmp, "in.cnf"), os.path.join(tmp, "hard.cnf"))
    os.symlink("in.cnf", os.path.join(tmp, "sym.cnf"))
    os.mkdir(os.path.join(tmp, "sub"))


def old_result(tmp):
    with open(os.path.join(tmp, "res"), "w") as f:
        f.write("SAT\n1 -2 3 0\n")


def unreadable(tmp):
    os.chmod(os.path.join(tmp, "in.cnf"), 0)


def subdir(tmp):
    os.mkdir(os.path.join(tmp, "sub"))


def php(holes):
    """Pigeonhole formula: unsatisfiable, and the search (not preprocessing) refutes it."""
    p, h = holes + 1, holes
    v = lambda i, j: i * h + j + 1
    cl = [[v(i, j) for j in range(h)] for i in range(p)]
    cl += [[-v(i, j), -v(k, j)] for j in range(h) for i in range(p) for k in range(i + 1, p)]
    return ("p cnf %d %d\n" % (p * h, len(cl)) +
            "".join(" ".join(map(str, c + [0])) + "\n" for c in cl)).encode()


PHP5 = php(5)
STALE = "SAT\n1 2 3 0\n"  # an answer left by an earlier run


def stale_result(tmp):
    with open(os.path.join(tmp, "res"), "w") as f:
        f.write(STALE)


def empty_file(name):
    def setup(tmp):
        open(os.path.join(tmp, name), "wb").close()
    return setup


def result_all_false_but_1(n):
    """The result file res of the formula "1 0" under a header of n variables: SAT, then 1 and
    every other variable false, compared piece by piece."""
    def check(tmp):
        with open(os.path.join(tmp, "res"), "rb") as f:
            if f.readline() != b"SAT\n":
                return "the result file does not start with SAT"
            if f.read(1) != b"1":
                return "the model does not start with 1"
            step = 100000
            for lo in range(2, n + 1, step):
                want = b"".join(b" -%d" % v for v in range(lo, min(lo + step, n + 1)))
                if f.read(len(want)) != want:
                    return "the model differs from variable %d on" % lo
            if f.read() != b" 0\n":
                return "the model line does not end in 0"
        return None
    return check


def stale_links(tmp):
    links(tmp)
    stale_result(tmp)


def result_link(tmp):
    stale_result(tmp)
    os.rename(os.path.join(tmp, "res"), os.path.join(tmp, "real"))
    os.symlink("real", os.path.join(tmp, "res"))


def result_dangling_link(tmp):
    os.symlink("real", os.path.join(tmp, "res"))


def result_mode(tmp):
    stale_result(tmp)
    os.chmod(os.path.join(tmp, "res"), 0o640)


def out_files(tmp):
    links(tmp)
    for n in ("x", "y"):
        with open(os.path.join(tmp, n), "w") as f:
            f.write("keep\n")
    os.link(os.path.join(tmp, "x"), os.path.join(tmp, "x-hard"))
    os.symlink("x", os.path.join(tmp, "x-sym"))


def skip_as_root(orvale):
    if os.geteuid() == 0:
        return "runs as root, where chmod 000 does not stop reading (see the /proc case)"
    return None


def sanitized(orvale):
    """True when the binary is built with AddressSanitizer, whose shadow memory takes terabytes
    of address space: an address-space limit (-mem-lim) then makes every allocation fail."""
    with open(orvale, "rb") as f:
        return b"__asan_init" in f.read()


def skip_under_asan(orvale):
    return "an address-space limit cannot work under AddressSanitizer" if sanitized(orvale) else None


# The local search's complaints about an empty formula, which is no error.
LS_EMPTY = ["The formula size is zero", "ls solver make space error"]

REFUSE = "re:ERROR! The %s file \"%s\" is the input file \"%s\"; refusing to overwrite it\\."

OVERLAP = "re:ERROR! The %s file \"%s\" is the %s file \"%s\"; refusing to write both to it\\."

# Keys: name; data (bytes of in.cnf) or gen (function writing it); file (input name, default
# in.cnf); input (positional input argument, default the file; None reads standard input);
# stdin (bytes); args (options and arguments after the input; {tmp} is the directory); setup
# (function of the directory, run before); exit; out / err / any (texts that must appear in
# standard output / standard error / either; "re:" starts a regular expression searched for);
# absent (texts that must appear in neither); unchanged (files that must keep their bytes);
# not_created (files that must not exist afterwards); result (first line of the result file
# res); skip (function of the binary's path returning a reason to skip, or None); no_warning
# (no header warning on stderr); timeout (seconds, default 120); stdin_file (a file of the
# directory as standard input); stdout_to (standard output appended to this file of the
# directory); close (descriptors closed in the solver process); proof (a proof file that the
# drupcheck tool of --tools must accept for in.cnf, "-" for standard output); stdout_exact
# (standard output byte for byte); contents ({file: exact text afterwards}); files ({file: a
# regular expression over bytes the whole file must match}); model_vars (the model on stdout,
# and in res when it holds one, names exactly the variables 1..N); still_links (files
# that must still be symbolic links); modes ({file: permission bits afterwards}); text_on_stderr
# (the proof is on standard output: the answer is read from standard error, and no text line
# of it may be on standard output; implied by proof "-"); plain (the text of a compressed
# input, which the answer is checked against); stderr_too (standard error goes where standard
# output goes); check (a function of the directory returning what is wrong afterwards, or
# None).
CASES = [
    # -- structure at the edges of the format
    dict(name="empty file", data=b"", exit=10, out=["s SATISFIABLE", "v 0"], no_warning=True,
         absent=LS_EMPTY),
    # Nothing is left for the local search when preprocessing removes every clause.
    dict(name="a formula that preprocessing solves", data=b"p cnf 3 2\n1 2 0\n-1 3 0\n",
         args=["res"], exit=10, result="SAT", model_vars=3, no_warning=True, absent=LS_EMPTY,
         out=["c Reduced to 0 vars, 0 cls (grow=0)"]),
    dict(name="only tautologies, no preprocessing", data=b"p cnf 2 2\n1 -1 0\n2 -2 0\n",
         args=["-no-pre", "res"], exit=10, result="SAT", model_vars=2, no_warning=True,
         absent=LS_EMPTY),
    dict(name="only comments", data=b"c one\nc two\n   c indented\n", exit=10,
         out=["s SATISFIABLE"]),
    # Declared variables that no clause uses are valid DIMACS: no warning, and the model (on
    # standard output and in the result file) gives each of them a value.
    dict(name="header only", data=b"p cnf 3 2\n", args=["res"], exit=10, out=["s SATISFIABLE"],
         result="SAT", model_vars=3, err=["WARNING! DIMACS header mismatch: wrong number of clauses."],
         err_absent=["wrong number of variables"]),
    dict(name="declared variables only in a tautology", data=b"p cnf 3 1\n1 -1 0\n",
         args=["res"], exit=10, result="SAT", model_vars=3, no_warning=True, absent=LS_EMPTY),
    dict(name="declared variables only in a tautology, no preprocessing",
         data=b"p cnf 3 1\n1 -1 0\n", args=["-no-pre", "res"], exit=10, result="SAT",
         model_vars=3, no_warning=True, absent=LS_EMPTY),
    dict(name="declared variables beyond the largest used", data=b"p cnf 7 2\n1 -2 0\n2 3 0\n",
         args=["res"], exit=10, result="SAT", model_vars=7, no_warning=True),
    dict(name="declared variables in a header after the clauses", data=b"1 -2 0\np cnf 4 1\n",
         args=["-no-pre", "res"], exit=10, result="SAT", model_vars=4, no_warning=True),
    dict(name="declared variables, unsatisfiable, with a proof", data=UNSAT2.replace(b"p cnf 2", b"p cnf 6"),
         args=["-drup-file=proof", "res"], exit=20, result="UNSAT", no_warning=True),
    dict(name="declared variables, written as DIMACS", data=b"p cnf 9 3\n1 2 3 0\n-1 -2 0\n-2 -3 0\n",
         args=["-no-elim", "-dimacs=out.cnf"], exit=0, no_warning=True,
         files={"out.cnf": rb"p cnf [0-3] [0-3]\n([-1-3 ]+0\n)*"}),
    dict(name="clauses use more variables than declared", data=b"p cnf 2 2\n1 -2 0\n2 3 0\n",
         args=["res"], exit=10, result="SAT", model_vars=3,
         err=["WARNING! DIMACS header mismatch: wrong number of variables."]),
    # -- header lines: "p cnf", two unsigned counts, blanks; anything else names the line
    dict(name="header with tabs and trailing blanks", data=b"p cnf\t3 \t 2 \t\n1 -2 0\n2 3 0\n",
         exit=10, no_warning=True),
    dict(name="header of a CRLF file with trailing blanks",
         data=b"c x\r\np cnf 3 2  \r\n1 -2 0\r\n2 3 0\r\n", exit=10, no_warning=True),
    dict(name="header without the clause count", data=b"p cnf 2\n1 0\n", exit=3,
         err=['PARSE ERROR! Bad header in line 1: "p cnf 2": expected the clause count']),
    dict(name="header without counts", data=b"c a comment\np cnf\n1 0\n", exit=3,
         err=['PARSE ERROR! Bad header in line 2: "p cnf": expected the variable count']),
    dict(name="header with an extra token", data=b"p cnf 3 2 0\n1 -2 0\n2 3 0\n", exit=3,
         err=['PARSE ERROR! Bad header in line 1: "p cnf 3 2 0": unexpected text after the clause count']),
    dict(name="header with a third count", data=b"p cnf 3 2 2\n1 -2 0\n2 3 0\n", exit=3,
         err=['"p cnf 3 2 2": unexpected text after the clause count']),
    dict(name="header without a blank after cnf", data=b"p cnf3 2\n1 -2 0\n2 3 0\n", exit=3,
         err=['"p cnf3 2": expected a blank after "p cnf"']),
    dict(name="header with negative counts", data=b"p cnf -3 -2\n1 -2 0\n", exit=3,
         err=['"p cnf -3 -2": the variable count is negative']),
    dict(name="header with a negative clause count", data=b"p cnf 3 -2\n1 -2 0\n", exit=3,
         err=['"p cnf 3 -2": the clause count is negative']),
    dict(name="header repeated, the second one broken", data=b"p cnf 3 2\n1 -2 0\np cnf 3\n2 3 0\n",
         exit=3, err=['PARSE ERROR! Bad header in line 3: "p cnf 3": expected the clause count']),
    # The header allocates nothing: the largest counts it may state cost nothing (the model of
    # a billion variables is not printed for an unsatisfiable formula), and a million declared
    # variables cost only their part of the model.
    dict(name="header with the largest counts", data=b"p cnf 1073741824 2147483647\n1 0\n-1 0\n",
         args=["-mem-lim=500", "res"], skip=skip_under_asan, exit=20, result="UNSAT",
         err=["wrong number of clauses"], err_absent=["wrong number of variables"]),
    dict(name="a million declared variables", data=b"p cnf 1000000 2\n1 -2 0\n2 3 0\n",
         args=["-mem-lim=100", "res"], skip=skip_under_asan, exit=10, result="SAT",
         model_vars=1000000, no_warning=True),
    dict(name="header variable count past the limit", data=b"p cnf 1073741825 1\n1 0\n", exit=3,
         err=['"p cnf 1073741825 1": the variable count is larger than 1073741824']),
    dict(name="header clause count past int", data=b"p cnf 1 2147483648\n1 0\n", exit=3,
         err=['"p cnf 1 2147483648": the clause count is larger than 2147483647']),
    dict(name="header cut off", data=b"p cnf 3", exit=3,
         err=['PARSE ERROR! Bad header in line 1: "p cnf 3": expected the clause count']),
    dict(name="two blanks in the header", data=b"p  cnf 3 2\n1 0\n", exit=3,
         err=['"p  cnf 3 2": expected "p cnf"']),
    dict(name="other format word", data=b"p dnf 3 2\n1 0\n", exit=3,
         err=['"p dnf 3 2": expected "p cnf"']),
    dict(name="header repeated, the last one counts",
         data=b"p cnf 9 9\n1 -2 0\np cnf 3 2\n2 3 0\n", exit=10, no_warning=True),
    dict(name="header repeated and wrong", data=b"p cnf 3 2\n1 -2 0\np cnf 3 5\n2 3 0\n",
         exit=10, err=["WARNING! DIMACS header mismatch: wrong number of clauses."],
         err_absent=["wrong number of variables"]),
    dict(name="header after the clauses", data=b"1 -2 0\n2 3 0\np cnf 3 2\n", exit=10,
         no_warning=True),
    # -- bytes that are not DIMACS
    # Bytes that are not printable ASCII are shown escaped, never raw.
    dict(name="NUL bytes", data=b"p cnf 2 1\n1 \x002 0\n", exit=3,
         err=["PARSE ERROR! Unexpected char: \\x00\n"], absent=["\x00"]),
    dict(name="binary garbage", data=garbage(), exit=3,
         err=["PARSE ERROR! Unexpected char: \\xfe\n"], absent=["\xfe"]),
    dict(name="a control byte", data=b"p cnf 2 1\n1 \x1b[2J 0\n", exit=3,
         err=["PARSE ERROR! Unexpected char: \\x1b\n"], absent=["\x1b"]),
    dict(name="percent line", data=SAT3 + b"%\n0\n", exit=3,
         err=["PARSE ERROR! Unexpected char: %"]),
    dict(name="comment inside a clause", data=b"p cnf 2 1\n1 c 2 0\n", exit=3,
         err=["PARSE ERROR! Unexpected char: c"]),
    dict(name="blank between sign and digits", data=b"p cnf 2 1\n1 - 2 0\n", exit=3,
         err=["PARSE ERROR! Unexpected char:  \n"]),
    # The end of the input inside a clause is said so, with the line.
    dict(name="clause without its final 0", data=b"p cnf 3 2\n1 -2 0\n2 3", exit=3,
         err=["PARSE ERROR! Unexpected end of input in line 3: the last clause is not ended by "
              "0\n"], absent=["\xff"]),
    dict(name="clause without its final 0 before the last line feed",
         data=b"p cnf 3 2\n1 -2 0\n2 3\n", exit=3,
         err=["PARSE ERROR! Unexpected end of input in line 3: the last clause is not ended by "
              "0\n"]),
    # -- whitespace
    dict(name="CRLF line ends", data=UNSAT2.replace(b"\n", b"\r\n"), exit=20,
         out=["s UNSATISFIABLE"], no_warning=True),
    dict(name="tabs, form feeds, vertical tabs",
         data=b"p cnf 3 2\n1\t-2\f0\v2\t\t3 \x0c0\n", exit=10, no_warning=True),
    dict(name="clauses across and sharing lines", data=b"p cnf 3 3\n1\n-2 0 2\n3 0 -1 0\n",
         exit=10, no_warning=True),
    # -- numbers
    dict(name="-0 ends a clause", data=b"p cnf 3 2\n1 -2 -0\n2 3 0\n", exit=10,
         no_warning=True),
    dict(name="-0 alone is the empty clause", data=b"p cnf 1 1\n-0\n", exit=20,
         out=["s UNSATISFIABLE"]),
    dict(name="plus signs and leading zeros", data=b"p cnf 3 2\n+01 -002 0\n+2 0003 00\n",
         exit=10, no_warning=True),
    dict(name="literal just past the largest variable", data=b"p cnf 1 1\n1073741825 0\n",
         exit=3, err=["PARSE ERROR! Number too large: 1073741825"]),
    dict(name="negative literal past the largest variable", data=b"p cnf 1 1\n1 -1073741825 0\n",
         exit=3, err=["PARSE ERROR! Number too large: -1073741825"]),
    dict(name="number past 64 bits", data=b"1 " + b"9" * 30 + b" 0\n", exit=3,
         err=["PARSE ERROR! Number too large: 999999999"]),
    # The largest variable is a legal literal, but a billion variables cannot fit in 2 GB.
    dict(name="largest variable under a memory limit", data=b"p cnf 1073741824 1\n1073741824 0\n",
         args=["-mem-lim=2000"], skip=skip_under_asan, exit=0,
         out=["c Out of memory", "s UNKNOWN"]),
    # -- size
    dict(name="a clause of a million literals", gen=long_clause, args=["res"], exit=10,
         result="SAT"),
    dict(name="a million unit clauses", gen=million_units, exit=10, no_warning=True),
    dict(name="a million unit clauses and a contradiction", gen=million_units_contradiction,
         exit=20, out=["s UNSATISFIABLE"], err=["wrong number of clauses"]),
    # -- gzip
    dict(name="gzip", data=gz(SAT3), exit=10, no_warning=True),
    dict(name="gzip from standard input", data=gz(UNSAT2), input=None, stdin=gz(UNSAT2),
         exit=20, out=["c Reading from standard input"]),
    dict(name="truncated gzip", data=gz(SAT3 * 50)[:40], exit=1,
         err=["c ERROR! Could not read input in.cnf: unexpected end of file"]),
    dict(name="truncated gzip from standard input", data=gz(SAT3 * 50)[:40], input=None,
         stdin=gz(SAT3 * 50)[:40], exit=1, err=["Could not read input <stdin>"]),
    dict(name="gzip with a damaged body",
         data=gz(SAT3 * 50)[:30] + b"\xff" * 8 + gz(SAT3 * 50)[38:], exit=1,
         err=["c ERROR! Could not read input in.cnf"]),
    # After a member: NUL padding is skipped, another member is read on, anything else is an
    # error that names the offset.
    dict(name="gzip with trailing garbage", data=gz(SAT3) + b"garbage after the member\n",
         exit=1, err=["c ERROR! Could not read input in.cnf: unexpected data after the end of the "
                      "gzip stream, at byte offset %d\n" % len(gz(SAT3))]),
    dict(name="gzip with trailing NUL padding", data=gz(SAT3) + b"\0" * 512, exit=10,
         no_warning=True),
    dict(name="gzip members with NUL padding between",
         data=gz(b"p cnf 2 4\n1 2 0\n-1 2 0\n") + b"\0" * 8 + gz(b"1 -2 0\n-1 -2 0\n"),
         exit=20, no_warning=True),
    dict(name="gzip, NUL padding, then text", data=gz(UNSAT2) + b"\0" * 3 + SAT3, exit=1,
         err=["unexpected data after the end of the gzip stream, at byte offset %d\n"
              % (len(gz(UNSAT2)) + 3)]),
    dict(name="gzip followed by xz", data=gz(SAT3) + lzma.compress(UNSAT2), exit=1,
         err=["unexpected data after the end of the gzip stream, at byte offset %d\n"
              % len(gz(SAT3))]),
    dict(name="gzip followed by a broken member", data=gz(SAT3) + b"\x1f\x8bgarbage", exit=1,
         err=["c ERROR! Could not read input in.cnf"]),
    dict(name="two gzip members", data=gz(b"p cnf 2 4\n1 2 0\n-1 2 0\n") + gz(b"1 -2 0\n-1 -2 0\n"),
         exit=20, no_warning=True),
    # -- xz, lzma, bzip2, zstd
    *compressed_cases(),
    # -- files
    dict(name="a directory as input", input="sub", setup=subdir, exit=1,
         err=["c ERROR! Could not read input sub: Is a directory"]),
    dict(name="a missing file", input="no/such/file.cnf", data=None, exit=1,
         out=["c ERROR! Could not open file: no/such/file.cnf"]),
    dict(name="an unreadable file (chmod 000)", data=SAT3, setup=unreadable, skip=skip_as_root,
         exit=1, out=["c ERROR! Could not open file: in.cnf"]),
    dict(name="a file that fails on reading", input="/proc/self/mem", data=None, exit=1,
         err=["c ERROR! Could not read input /proc/self/mem: Input/output error"]),
    dict(name="a result file that cannot be opened", data=SAT3, args=["sub/missing/res"],
         exit=10, err=["sub/missing/res"], setup=links),
    dict(name="a proof file that cannot be opened", data=UNSAT2,
         args=["-drup-file=sub/missing/proof"], setup=links, exit=1,
         err=["sub/missing/proof"]),
    dict(name="a DIMACS output file that cannot be opened", data=SAT3,
         args=["-dimacs=sub/missing/out.cnf"], setup=links, exit=1, err=["sub/missing/out.cnf"]),
    # -- outputs that would overwrite the input
    dict(name="result file is the input", data=SAT3, args=["in.cnf"], exit=1,
         err=[REFUSE % ("result", "in.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="result file is the input through ./", data=SAT3, args=["./in.cnf"], exit=1,
         err=[REFUSE % ("result", r"\./in\.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="result file is a hard link to the input", data=SAT3, args=["hard.cnf"],
         setup=links, exit=1, err=[REFUSE % ("result", "hard.cnf", "in.cnf")],
         unchanged=["in.cnf"]),
    dict(name="result file is a symlink to the input", data=SAT3, args=["sym.cnf"],
         setup=links, exit=1, err=[REFUSE % ("result", "sym.cnf", "in.cnf")],
         unchanged=["in.cnf"]),
    dict(name="input is a symlink to the result file", data=SAT3, input="sym.cnf",
         args=["in.cnf"], setup=links, exit=1, err=[REFUSE % ("result", "in.cnf", "sym.cnf")],
         unchanged=["in.cnf"]),
    dict(name="proof file is the input", data=UNSAT2, args=["-drup-file=in.cnf"], exit=1,
         err=[REFUSE % ("proof", "in.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="proof file is the input through a path", data=UNSAT2,
         args=["-drup-file=sub/../in.cnf"], setup=links, exit=1,
         err=[REFUSE % ("proof", r"sub/\.\./in\.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="proof file is a hard link to the input", data=UNSAT2, args=["-drup-file=hard.cnf"],
         setup=links, exit=1, err=[REFUSE % ("proof", "hard.cnf", "in.cnf")],
         unchanged=["in.cnf"]),
    dict(name="proof file is a symlink to the gzip input", data=gz(UNSAT2),
         args=["-drup-file=sym.cnf"], setup=links, exit=1,
         err=[REFUSE % ("proof", "sym.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="DIMACS output is the input", data=SAT3, args=["-dimacs=in.cnf"], exit=1,
         err=[REFUSE % ("DIMACS output", "in.cnf", "in.cnf")], unchanged=["in.cnf"]),
    dict(name="DIMACS output is the input by absolute path", data=SAT3,
         args=["-dimacs={tmp}/in.cnf"], exit=1, err=["refusing to overwrite it"],
         unchanged=["in.cnf"]),
    dict(name="DIMACS output is a symlink to the input", data=SAT3, args=["-dimacs=sym.cnf"],
         setup=links, exit=1, err=[REFUSE % ("DIMACS output", "sym.cnf", "in.cnf")],
         unchanged=["in.cnf"]),
    # -- option values: a malformed value is refused before anything is read or written
    dict(name="CPU limit that is not a number", data=SAT3,
         args=["-cpu-lim=abc", "-drup-file=proof", "res"], setup=old_result, exit=1,
         err=['ERROR! value <abc> is not a whole decimal number for option "cpu-lim".'],
         unchanged=["res"], not_created=["proof"], absent=["Problem Statistics"]),
    dict(name="empty CPU limit", data=SAT3, args=["-cpu-lim=", "res"], setup=old_result, exit=1,
         err=['value <> is not a whole decimal number for option "cpu-lim"'], unchanged=["res"]),
    dict(name="memory limit with a unit", data=SAT3, args=["-mem-lim=2G", "-dimacs=out.cnf"],
         exit=1, err=['value <2G> is not a whole decimal number for option "mem-lim"'],
         not_created=["out.cnf"]),
    dict(name="verbosity in hexadecimal", data=SAT3, args=["-verb=0x2"], exit=1,
         err=['value <0x2> is not a whole decimal number for option "verb"']),
    dict(name="CPU limit past 32 bits", data=SAT3, args=["-cpu-lim=4294967298", "res"],
         setup=old_result, exit=1, err=['value <4294967298> is too large for option "cpu-lim"'],
         unchanged=["res"]),
    dict(name="option value with a blank", data=SAT3, args=["-verb=1 ", "res"], setup=old_result,
         exit=1, err=['value <1 > is not a whole decimal number for option "verb"'],
         unchanged=["res"]),
    dict(name="double option that is not a decimal number", data=SAT3, args=["-rnd-freq=inf"],
         exit=1, err=['value <inf> is not a decimal number for option "rnd-freq"']),
    dict(name="refusal comes before any output is written", data=UNSAT2,
         args=["-drup-file=proof", "-dimacs=hard.cnf", "res"], setup=links, exit=1,
         err=["refusing to overwrite it"], unchanged=["in.cnf"],
         not_created=["proof", "res"]),
    # -- outputs that would overwrite the input read from standard input
    dict(name="proof file is the input on standard input", data=UNSAT2, input=None,
         stdin_file="in.cnf", args=["-drup-file=in.cnf"], exit=1,
         err=[REFUSE % ("proof", "in.cnf", "<stdin>")], unchanged=["in.cnf"]),
    dict(name="DIMACS output is the input on standard input", data=SAT3, input=None,
         stdin_file="in.cnf", args=["-dimacs=in.cnf"], exit=1,
         err=[REFUSE % ("DIMACS output", "in.cnf", "<stdin>")], unchanged=["in.cnf"]),
    dict(name="proof file is a symlink to the input on standard input", data=UNSAT2, input=None,
         stdin_file="in.cnf", args=["-drup-file=sym.cnf"], setup=links, exit=1,
         err=[REFUSE % ("proof", "sym.cnf", "<stdin>")], unchanged=["in.cnf"]),
    dict(name="DIMACS output is a hard link to the input on standard input", data=SAT3,
         input=None, stdin_file="in.cnf", args=["-dimacs=hard.cnf"], setup=links, exit=1,
         err=[REFUSE % ("DIMACS output", "hard.cnf", "<stdin>")], unchanged=["in.cnf"]),
    dict(name="result file is the input read through /dev/stdin", data=SAT3, input="/dev/stdin",
         stdin_file="in.cnf", args=["in.cnf"], exit=1,
         err=[REFUSE % ("result", "in.cnf", "/dev/stdin")], unchanged=["in.cnf"]),
    dict(name="proof on standard output appended to the input", data=UNSAT2, args=["-drup"],
         stdout_to="in.cnf", exit=1, err=[REFUSE % ("proof", "<stdout>", "in.cnf")],
         unchanged=["in.cnf"]),
    # Standard input from a pipe is no file an output could overwrite.
    dict(name="outputs beside a formula on a pipe", data=PHP5, input=None, stdin=PHP5,
         args=["-drup-file=proof"], exit=20, proof="proof"),
    # -- outputs onto each other: refused before anything is opened
    dict(name="result file is the proof file", data=PHP5, args=["-drup-file=x", "x"],
         setup=out_files, exit=1, err=[OVERLAP % ("result", "x", "proof", "x")],
         unchanged=["x", "in.cnf"]),
    dict(name="result file is the proof file, neither there yet", data=PHP5,
         args=["-drup-file=new", "./new"], exit=1,
         err=[OVERLAP % ("result", r"\./new", "proof", "new")], not_created=["new"]),
    dict(name="result file is a symlink to the proof file", data=PHP5,
         args=["-drup-file=x", "x-sym"], setup=out_files, exit=1,
         err=[OVERLAP % ("result", "x-sym", "proof", "x")], unchanged=["x"]),
    dict(name="DIMACS output is a hard link to the result file", data=SAT3,
         args=["-dimacs=x-hard", "x"], setup=out_files, exit=1,
         err=[OVERLAP % ("DIMACS output", "x-hard", "result", "x")], unchanged=["x"]),
    dict(name="DIMACS output is the proof file through a path", data=SAT3,
         args=["-drup-file=y", "-dimacs=sub/../y"], setup=out_files, exit=1,
         err=[OVERLAP % ("DIMACS output", r"sub/\.\./y", "proof", "y")], unchanged=["y"]),
    dict(name="result file is a dangling symlink to the proof file", data=PHP5,
         args=["-drup-file=real", "res"], setup=result_dangling_link, exit=1,
         err=[OVERLAP % ("result", "res", "proof", "real")], not_created=["real"]),
    dict(name="an overlap leaves a stale result file alone", data=UNSAT2,
         args=["-drup-file=res", "res"], setup=stale_result, exit=1,
         err=[OVERLAP % ("result", "res", "proof", "res")], contents={"res": STALE}),
    dict(name="outputs may share /dev/null", data=UNSAT2,
         args=["-drup-file=/dev/null", "/dev/null"], exit=20, out=["s UNSATISFIABLE"]),
    # -- closed standard streams: no output file takes their descriptors
    dict(name="standard output closed", data=PHP5, args=["-drup-file=proof", "res"], close=[1],
         exit=20, proof="proof", contents={"res": "UNSAT\n"}),
    dict(name="all standard streams closed", data=PHP5, args=["-drup-file=proof", "res"],
         close=[0, 1, 2], exit=20, proof="proof", contents={"res": "UNSAT\n"}),
    dict(name="standard output closed, satisfiable", data=SAT3, args=["res"], close=[1],
         exit=10, result="SAT"),
    dict(name="standard input closed and no input file", data=None, input=None, args=[],
         close=[0], exit=10, out=["s SATISFIABLE", "v 0"]),
    # -- a proof on standard output has the stream to itself
    dict(name="proof on standard output, text on standard error", data=PHP5,
         args=["-drup", "res"], exit=20, proof="-", result="UNSAT",
         err=["c This is Orvale.", "c DRUP proof generation: stdout", "s UNSATISFIABLE",
              "c conflicts"], absent=["re:(^|\n)s UNSATISFIABLE\n.*\x00"]),
    dict(name="proof on standard output with statistics at verbosity 2", data=PHP5,
         args=["-drup", "-verb=2"], exit=20, proof="-", err=["c local search", "s UNSATISFIABLE"]),
    dict(name="proof on standard output, satisfiable", data=SAT3, args=["-drup"], exit=10,
         text_on_stderr=True, err=["s SATISFIABLE", "v "]),
    dict(name="proof on standard output, parse error", data=b"p cnf 2 1\n1 x 0\n",
         args=["-drup"], exit=3, stdout_exact=b"", err=["PARSE ERROR! Unexpected char: x"]),
    dict(name="proof on standard output, header warnings", data=b"p cnf 5 1\n1 -2 0\n2 0\n",
         args=["-drup"], exit=10, text_on_stderr=True, err=["wrong number of clauses"]),
    # -- the result file: written once, whole; INDET for a run without a verdict
    dict(name="a parse error replaces a stale result", data=b"p cnf 2 1\n1 x 0\n",
         args=["res"], setup=stale_result, exit=3, contents={"res": "INDET\n"}),
    dict(name="a missing input replaces a stale result", data=None, input="no/such.cnf",
         args=["res"], setup=stale_result, exit=1, contents={"res": "INDET\n"}),
    dict(name="an unreadable input replaces a stale result", data=gz(SAT3 * 50)[:40],
         args=["res"], setup=stale_result, exit=1, contents={"res": "INDET\n"}),
    dict(name="a DIMACS output file that cannot be opened replaces a stale result", data=SAT3,
         args=["-dimacs=sub/missing/out.cnf", "res"], setup=stale_links, exit=1,
         contents={"res": "INDET\n"}),
    dict(name="a DIMACS run writes INDET", data=SAT3, args=["-dimacs=out.cnf", "res"],
         setup=stale_result, exit=0, contents={"res": "INDET\n"}),
    dict(name="out of memory replaces a stale result", data=b"p cnf 1073741824 1\n1073741824 0\n",
         args=["-mem-lim=2000", "res"], setup=stale_result, skip=skip_under_asan, exit=0,
         out=["c Out of memory", "s UNKNOWN"], contents={"res": "INDET\n"}),
    dict(name="a verdict replaces a stale result", data=UNSAT2, args=["res"], setup=stale_result,
         exit=20, contents={"res": "UNSAT\n"}),
    dict(name="a result file behind a symlink: the link stays", data=PHP5, args=["res"],
         setup=result_link, exit=20, still_links=["res"], contents={"real": "UNSAT\n"}),
    dict(name="a result file behind a dangling symlink", data=PHP5, args=["res"],
         setup=result_dangling_link, exit=20, still_links=["res"], contents={"real": "UNSAT\n"}),
    dict(name="a result file keeps its permissions", data=UNSAT2, args=["res"],
         setup=result_mode, exit=20, contents={"res": "UNSAT\n"}, modes={"res": 0o640}),
    dict(name="result file /dev/stdout: after the text", data=PHP5, args=["/dev/stdout"],
         exit=20, out=["re:\ns UNSATISFIABLE\nUNSAT\n$"]),
    # -- outputs on standard output, by whatever name: each one gets its content, also under
    # -quiet; a proof, a -dimacs formula or the cubes there have the stream to themselves (the
    # text goes to standard error); what cannot be kept apart is refused before anything is
    # opened
    dict(name="quiet, result file /dev/stdout", data=PHP5, args=["-quiet", "/dev/stdout"],
         exit=20, stdout_exact=b"s UNSATISFIABLE\nUNSAT\n"),
    dict(name="quiet, JSON on /dev/stdout", data=SAT3, args=["-quiet", "-json=/dev/stdout"],
         exit=10, out=['re:^s SATISFIABLE\nv 1 -2 3 0\n\\{\n.*"verdict": "SATISFIABLE".*\\}\n$']),
    dict(name="quiet, proof on /dev/stdout", data=PHP5, args=["-quiet", "-drup-file=/dev/stdout"],
         exit=20, proof="-", err=["re:^s UNSATISFIABLE\n$"]),
    dict(name="quiet, DIMACS output on /dev/stdout", data=SAT3,
         args=["-quiet", "-no-pre", "-dimacs=/dev/stdout"], exit=0,
         stdout_exact=b"p cnf 3 2\n1 -2 0\n2 3 0\n"),
    dict(name="DIMACS output on /dev/stdout: the text on standard error", data=SAT3,
         args=["-no-pre", "-dimacs=/dev/stdout"], exit=0,
         stdout_exact=b"p cnf 3 2\n1 -2 0\n2 3 0\n",
         err=["c This is Orvale.", "c Wrote 2 clauses"]),
    dict(name="proof on /dev/stdout through a pipe", data=PHP5, args=["-drup-file=/dev/stdout"],
         exit=20, proof="-", err=["c DRUP proof generation: /dev/stdout", "s UNSATISFIABLE"]),
    dict(name="proof on /proc/self/fd/1", data=PHP5, args=["-drup-file=/proc/self/fd/1", "res"],
         exit=20, proof="-", result="UNSAT"),
    # "orvale -drup-file=/dev/stdout f.cnf > p": the proof is p, written through standard
    # output, never reopened over the text.
    dict(name="proof on /dev/stdout redirected to a file", data=PHP5,
         args=["-drup-file=/dev/stdout"], setup=empty_file("p"), stdout_to="p", exit=20,
         proof="p", text_on_stderr=True, err=["s UNSATISFIABLE"]),
    dict(name="proof named as the file standard output is redirected to", data=PHP5,
         args=["-drup-file=p"], setup=empty_file("p"), stdout_to="p", exit=20, proof="p",
         text_on_stderr=True, err=["c DRUP proof generation: p", "s UNSATISFIABLE"]),
    dict(name="proof and JSON both on standard output", data=PHP5,
         args=["-drup", "-json=/dev/stdout", "res"], setup=stale_result, exit=1, stdout_exact=b"",
         err=['ERROR! The proof file "<stdout>" and the JSON file "/dev/stdout" both go to '
              'standard output'], contents={"res": STALE}),
    dict(name="proof and result file both on standard output", data=PHP5,
         args=["-drup-file=/dev/stdout", "/dev/stdout"], exit=1, stdout_exact=b"",
         err=['ERROR! The proof file "/dev/stdout" and the result file "/dev/stdout" both go to '
              'standard output']),
    dict(name="proof and DIMACS output both on standard output", data=SAT3,
         args=["-drup", "-dimacs=/proc/self/fd/1"], exit=1, stdout_exact=b"",
         err=['ERROR! The proof file "<stdout>" and the DIMACS output file "/proc/self/fd/1" '
              'both go to standard output']),
    dict(name="proof on standard output, standard error the same pipe", data=PHP5,
         args=["-drup", "res"], setup=stale_result, stderr_too=True, exit=1,
         out=['ERROR! The proof file "<stdout>" goes to standard output and standard error is the '
              'same file'], contents={"res": STALE}),
    # -- declared variables cost nothing but their part of the model
    dict(name="2^29-1 declared variables, one used", data=b"p cnf 536870911 1\n1 0\n",
         args=["-no-model", "-mem-lim=100"], skip=skip_under_asan, exit=10,
         out=["s SATISFIABLE"], no_warning=True, timeout=30),
    dict(name="five million declared variables in the result file",
         data=b"p cnf 5000000 1\n1 0\n", args=["-no-model", "-mem-lim=40", "res"],
         skip=skip_under_asan, exit=10, no_warning=True, check=result_all_false_but_1(5000000)),
]

HEADER_WARNINGS = ("wrong number of variables", "wrong number of clauses")
KNOWN_KEYS = {"name", "data", "gen", "file", "input", "stdin", "args", "setup", "exit", "out",
              "err", "any", "absent", "err_absent", "unchanged", "not_created", "result", "skip",
              "timeout", "no_warning", "stdin_file", "stdout_to", "close", "proof",
              "stdout_exact", "contents", "still_links", "modes", "text_on_stderr", "model_vars",
              "files", "plain", "stderr_too", "check"}
TOOLS = None  # directory of the checkers (--tools)


def found(pattern, text):
    if pattern.startswith("re:"):
        return re.search(pattern[3:], text, re.S) is not None
    return pattern in text


def files_in(tmp):
    found = set()
    for root, dirs, files in os.walk(tmp):
        for f in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            found.add(os.path.relpath(os.path.join(root, f), tmp))
    return found


def verdict_of_result(tmp):
    """The answer as the "s" and "v" lines the result file res stands for (standard output was
    closed)."""
    p = os.path.join(tmp, "res")
    lines = open(p).read().split("\n") if os.path.exists(p) else []
    if lines[:1] == ["SAT"] and len(lines) > 1:
        return "s SATISFIABLE\nv " + lines[1] + "\n"
    if lines[:1] == ["UNSAT"]:
        return "s UNSATISFIABLE\n"
    return ""


def check_proof(proof, tmp, cnf, stdout):
    if TOOLS is None:
        return "no --tools: cannot check the proof"
    path = os.path.join(tmp, proof) if proof != "-" else os.path.join(tmp, "stdout.proof")
    if proof == "-":
        with open(path, "wb") as f:
            f.write(stdout)
    if not os.path.exists(path):
        return "no proof %s" % proof
    r = subprocess.run([os.path.join(TOOLS, "drupcheck"), cnf, path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0:
        return "drupcheck rejects the proof %s: %s" % (
            proof, r.stdout.decode("latin-1").strip().splitlines()[-1:])
    return None


def run_case(case, orvale, keep):
    """Returns (status, message): status is 'pass', 'fail' or 'skip'."""
    unknown = set(case) - KNOWN_KEYS
    if unknown:
        return "fail", "unknown keys %s" % sorted(unknown)
    if case.get("skip"):
        reason = case["skip"](orvale)
        if reason:
            return "skip", reason
    tmp = tempfile.mkdtemp(prefix="orvale-hostile-")
    try:
        return check_case(case, orvale, tmp)
    except Exception:
        return "fail", "the check itself failed:\n" + traceback.format_exc()
    finally:
        if keep:
            print("   kept %s" % tmp)
        else:
            for root, dirs, _ in os.walk(tmp):
                for d in dirs:
                    os.chmod(os.path.join(root, d), 0o755)
            shutil.rmtree(tmp, ignore_errors=True)


def check_case(case, orvale, tmp):
    name = case.get("file", "in.cnf")
    path = os.path.join(tmp, name)
    if case.get("gen"):
        case["gen"](path)
    elif case.get("data") is not None:
        with open(path, "wb") as f:
            f.write(case["data"])
    data = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            data = f.read()
    if "plain" in case:  # the input is compressed: answers are checked on its plain text
        data = case["plain"]
    if case.get("setup"):
        case["setup"](tmp)
    keep_bytes = {}
    for u in case.get("unchanged", []):
        with open(os.path.join(tmp, u), "rb") as f:
            keep_bytes[u] = f.read()

    argv = [orvale]
    args = [a.replace("{tmp}", tmp) for a in case.get("args", [])]
    argv += [a for a in args if a.startswith("-")]
    inp = case.get("input", name)
    if inp is not None:
        argv.append(inp)
    argv += [a for a in args if not a.startswith("-")]
    before = files_in(tmp)
    close = case.get("close", [])

    def close_fds():
        for fd in close:
            os.close(fd)

    stdin_f = stdout_f = None
    try:
        kw = dict(input=case.get("stdin", b""))
        if case.get("stdin_file"):
            stdin_f = open(os.path.join(tmp, case["stdin_file"]), "rb")
            kw = dict(stdin=stdin_f)
        if case.get("stdout_to"):
            stdout_f = open(os.path.join(tmp, case["stdout_to"]), "ab")
        r = subprocess.run(argv, cwd=tmp, stdout=stdout_f or subprocess.PIPE,
                           stderr=subprocess.STDOUT if case.get("stderr_too") else subprocess.PIPE,
                           timeout=case.get("timeout", 120),
                           preexec_fn=close_fds if close else None, **kw)
    except subprocess.TimeoutExpired:
        return "fail", "no answer within %d s" % case.get("timeout", 120)
    finally:
        for f in (stdin_f, stdout_f):
            if f:
                f.close()
    out_b = r.stdout or b""
    out = out_b.decode("latin-1")
    err = (r.stderr or b"").decode("latin-1")
    both = out + "\n" + err
    problems = []
    named = {os.path.normpath(os.path.join(tmp, a.split("=", 1)[-1])) for a in argv[1:]}
    named |= {os.path.join(tmp, n) for n in case.get("contents", {})}
    for f in sorted(files_in(tmp) - before):
        if os.path.join(tmp, f) not in named:
            problems.append("%s was left behind" % f)
    if 1 in close:
        out = verdict_of_result(tmp)
    if case.get("text_on_stderr") or case.get("proof") == "-":
        for line in err.split("\n"):
            if len(line) > 4 and line[:2] in ("c ", "s ", "v ") and line.encode("latin-1") in out_b:
                problems.append("the text line %r is in the proof on stdout" % line[:60])
                break
        out = err

    if r.returncode < 0:
        problems.append("killed by signal %d" % -r.returncode)
    elif r.returncode != case["exit"]:
        problems.append("exit code %d, expected %d" % (r.returncode, case["exit"]))
    if re.search(r"Sanitizer|runtime error:", err):
        problems.append("sanitizer report: %s" % err[:300])
    for key, text in (("out", out), ("err", err), ("any", both)):
        for p in case.get(key, []):
            if not found(p, text):
                problems.append("%s lacks %r" % ({"out": "stdout", "err": "stderr",
                                                   "any": "the output"}[key], p))
    for p in case.get("absent", []):
        if found(p, both):
            problems.append("unexpected %r" % p)
    absent_err = list(case.get("err_absent", []))
    if case.get("no_warning"):
        absent_err += HEADER_WARNINGS
    for p in absent_err:
        if found(p, err):
            problems.append("unexpected %r on stderr" % p)
    verdicts = re.findall(r"^s (\S+)", out, re.M)
    if r.returncode in (1, 3) and verdicts:
        problems.append("rejected, yet answered %s" % verdicts)
    no_model = "-no-model" in args
    if r.returncode == 10:
        if verdicts != ["SATISFIABLE"]:
            problems.append("exit 10 with s lines %s" % verdicts)
        elif no_model:
            if re.search(r"^v", out, re.M):
                problems.append("v lines under -no-model")
        elif data is not None:
            bad = check_model(data, out)
            if bad:
                problems.append(bad)
    if r.returncode == 20:
        if verdicts != ["UNSATISFIABLE"]:
            problems.append("exit 20 with s lines %s" % verdicts)
        elif data is not None:
            bad = check_unsat(data, tmp)
            if bad:
                problems.append(bad)
    for u, before in keep_bytes.items():
        p = os.path.join(tmp, u)
        now = open(p, "rb").read() if os.path.exists(p) else None
        if now != before:
            problems.append("%s was changed" % u)
    for n in case.get("not_created", []):
        if os.path.lexists(os.path.join(tmp, n)):
            problems.append("%s was created" % n)
    for n, text in case.get("contents", {}).items():
        p = os.path.join(tmp, n)
        now = open(p, "rb").read().decode("latin-1") if os.path.exists(p) else None
        if now != text:
            problems.append("%s holds %r, expected %r" % (n, now if now is None else now[:60],
                                                          text))
    for n in case.get("still_links", []):
        if not os.path.islink(os.path.join(tmp, n)):
            problems.append("%s is no longer a symbolic link" % n)
    for n, mode in case.get("modes", {}).items():
        got = os.stat(os.path.join(tmp, n)).st_mode & 0o7777
        if got != mode:
            problems.append("%s has mode %o, expected %o" % (n, got, mode))
    if "stdout_exact" in case and out_b != case["stdout_exact"]:
        problems.append("stdout is %r, expected %r" % (out_b[:60], case["stdout_exact"]))
    if case.get("proof"):
        bad = check_proof(case["proof"], tmp, path, out_b)
        if bad:
            problems.append(bad)
    if case.get("result"):
        res = os.path.join(tmp, "res")
        first = open(res).readline().rstrip("\n") if os.path.exists(res) else None
        if first != case["result"]:
            problems.append("result file starts with %r, expected %r" % (first, case["result"]))
    if case.get("model_vars") is not None:
        want = set(range(1, case["model_vars"] + 1))
        model, err = model_of(out)
        models = [("stdout", model, err)]
        res = os.path.join(tmp, "res")
        if os.path.exists(res):
            lines = open(res).read().split("\n")
            if lines[0] == "SAT":
                models.append(("the result file",) + model_of("v " + lines[1], None))
        for where, m, e in models:
            if e:
                problems.append("%s: %s" % (where, e))
            elif set(abs(l) for l in m) != want:
                problems.append("%s: the model names variables %s, expected 1..%d"
                                % (where, sorted(abs(l) for l in m), case["model_vars"]))
    if case.get("check"):
        bad = case["check"](tmp)
        if bad:
            problems.append(bad)
    for n, pattern in case.get("files", {}).items():
        p = os.path.join(tmp, n)
        if not os.path.exists(p):
            problems.append("%s was not written" % n)
        elif not re.fullmatch(pattern, open(p, "rb").read()):
            problems.append("%s holds %r" % (n, open(p, "rb").read()[:80]))
    if problems:
        tail = "\n      ".join(both.strip().splitlines()[-6:])
        return "fail", "; ".join(problems) + "\n      output ends:\n      " + tail
    return "pass", ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--orvale", required=True)
    ap.add_argument("--tools", help="directory of the checkers (drupcheck)")
    ap.add_argument("-k", action="append", default=[], help="run the cases whose name has this")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--keep", action="store_true", help="keep the temporary directories")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    cases = [c for c in CASES if not a.k or any(k in c["name"] for k in a.k)]
    if a.list:
        for c in cases:
            print(c["name"])
        return 0
    orvale = os.path.abspath(a.orvale)
    global TOOLS
    TOOLS = os.path.abspath(a.tools) if a.tools else None
    if CADICAL is None:
        print("note: cadical is not installed; unsatisfiable answers are not cross-checked")
    counts = {"pass": 0, "fail": 0, "skip": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.j)) as ex:
        results = ex.map(lambda c: run_case(c, orvale, a.keep), cases)
        for c, (status, msg) in zip(cases, results):
            counts[status] += 1
            label = {"pass": "ok  ", "fail": "FAIL", "skip": "skip"}[status]
            print("%s %s%s" % (label, c["name"], (": " + msg) if msg else ""))
            sys.stdout.flush()
    line = "%d passed, %d failed" % (counts["pass"], counts["fail"])
    if counts["skip"]:
        line += ", %d skipped" % counts["skip"]
    print(line)
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
