#!/usr/bin/env python3
"""End-to-end runner: drives the real orvale binary through the table of cases in cases.py.

    run_e2e.py --orvale BIN --tools DIR --repo DIR [-k SUBSTRING ...] [-j N] [--keep] [--list]

Each case runs in a fresh temporary directory. Besides the expectations a case states, every run
is held to the rules that hold for all of them:

  * the banner lines are on standard output (unless the case says banner=False);
  * with proof_on_stdout, standard output is the proof: it is saved as {proof} and checked like a
    proof file, and the text (banner, verdict, model) is read from standard error, where it must
    all be;
  * exit code 10 comes with exactly one "s SATISFIABLE" line, 20 with "s UNSATISFIABLE";
  * a satisfiable answer has v lines of at most 78 characters, the last ending in " 0", no
    variable twice and none beyond the formula's variables, and the model satisfies the formula
    (the modelcheck tool, also against the result file when there is one);
  * an unsatisfiable answer agrees with cadical, and a proof written to {proof} is accepted by the
    drupcheck tool;
  * a result file, when written, holds SAT and the same model line, UNSAT or INDET;
  * with -no-model there are no v lines, and the result file's model is checked instead;
  * a case with a json key writes the summary to {json}: it must parse, and its exit code,
    verdict, input name, statistics counters and phase times must agree with the exit code and
    the text output of the same run (see check_json); the json key's entries ("a.b": value)
    must hold as well;
  * a case with progress=True has rows in the search table, at growing conflict counts that
    about double from row to row.

Prints one line per case and the closing line "N passed, N failed"; exits 1 when any case fails.
"""

import argparse
import bz2
import concurrent.futures
import codecs
import gzip
import json
import lzma
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as case_table  # noqa: E402

BANNER = ["c This is Orvale.",
          "c WARNING: for repeatability, setting FPU to use double precision"]
PLACEHOLDERS = ("input", "result", "proof", "out", "json", "tmp", "orvale")
KNOWN_KEYS = {
    "name", "input", "file", "gz", "compress", "truncate", "stdin", "args", "exit", "timeout", "sigint",
    "stdout", "stderr", "output", "stdout_order", "stderr_order", "no_stdout", "no_stderr",
    "stdout_file", "stderr_file", "stdout_ends", "stdout_count", "stderr_count",
    "result", "result_absent", "out", "out_exact", "out_verdict", "proof_ends",
    "banner", "modelcheck", "proofcheck", "proof_on_stdout", "json", "input_name", "progress",
}
# A row of the search table: conflicts; vars, clauses, literals; limit, clauses, lit/cl; progress.
PROGRESS_ROW = re.compile(r"c \| {0,8}(\d+) \| +\d+ +\d+ +\d+ \| +\d+ +\d+ +\d+ \| +\d+\.\d{3} % \|")

# The summary writes a byte that is not part of valid UTF-8 as the code point of that byte.
codecs.register_error("bytepoint", lambda e: (
    "".join(chr(b) for b in e.object[e.start:e.end]), e.end))


def summary_name(path):
    """The input name as the JSON summary gives it back."""
    return os.fsencode(path).decode("utf-8", "bytepoint")



class Ctx:
    def __init__(self, orvale, tools, repo, cadical):
        self.orvale, self.tools, self.repo, self.cadical = orvale, tools, repo, cadical


# ---- text helpers ---------------------------------------------------------------------------------

def subst(text, values, escape=False):
    for k in PLACEHOLDERS:
        if k in values:
            text = text.replace("{%s}" % k, re.escape(values[k]) if escape else values[k])
    return text


def lines_of(text):
    # Progress lines of preprocessing end in a carriage return, so it separates lines too.
    return re.split(r"\r\n|\n|\r", text)


class Pattern:
    """An exact line, or with the prefix "re:" a regular expression matching a whole line."""

    def __init__(self, pat, values):
        self.pat = pat
        if pat.startswith("re:"):
            self.rx = re.compile(subst(pat[3:], values, escape=True), re.S)
            self.exact = None
        else:
            self.rx = None
            self.exact = subst(pat, values)

    def matches(self, line):
        return line == self.exact if self.rx is None else self.rx.fullmatch(line) is not None

    def __str__(self):
        return repr(self.pat)


def decode(b):
    return b.decode("latin-1")


# ---- formulas -------------------------------------------------------------------------------------

def parse_clauses(text):
    """A lenient, independent reading of DIMACS: the clauses and the number of variables, the
    largest one in a clause or the one the last header declares, whichever is larger."""
    clauses, cur, maxvar, declared = [], [], 0, 0
    for line in lines_of(text):
        s = line.strip()
        if s.startswith("p cnf") and len(s.split()) == 4:
            declared = int(s.split()[2])
        if not s or s[0] in "cp":
            continue
        for tok in s.split():
            v = int(tok)
            if v == 0:
                clauses.append(cur)
                cur = []
            else:
                cur.append(v)
                maxvar = max(maxvar, abs(v))
    return clauses, max(maxvar, declared)


def compress(fmt, data):
    """data compressed in the format named; zstd has no module here, so its tool makes it."""
    if fmt == "gzip":
        return gzip.compress(data, mtime=0)
    if fmt == "xz":
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    if fmt == "lzma":
        return lzma.compress(data, format=lzma.FORMAT_ALONE)
    if fmt == "bzip2":
        return bz2.compress(data)
    if fmt == "zstd":
        zstd = shutil.which("zstd")
        if zstd is None:
            raise RuntimeError("the zstd tool is not installed (Debian package zstd)")
        return subprocess.run([zstd, "-q", "-c"], input=data, stdout=subprocess.PIPE,
                              check=True).stdout
    raise ValueError("unknown compression format %r" % fmt)


def write_plain(path, clauses, maxvar):
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (maxvar, len(clauses)))
        for c in clauses:
            f.write(" ".join(map(str, c + [0])) + "\n")


# ---- one case -------------------------------------------------------------------------------------

class Run:
    def __init__(self, case, ctx, tmp):
        self.case, self.ctx, self.tmp = case, ctx, tmp
        self.failures = []
        self.values = {
            "tmp": tmp, "orvale": ctx.orvale,
            "result": os.path.join(tmp, "result.txt"),
            "proof": os.path.join(tmp, "proof.drup"),
            "out": os.path.join(tmp, "out.cnf"),
            "json": os.path.join(tmp, "summary.json"),
        }
        self.formula_text = None   # the input as text, when there is one
        self.stdin_bytes = None
        self.cmd = None

    def case_args(self):
        return self.case.get("args", [] if self.case.get("stdin") else ["{input}"])

    def fail(self, msg):
        self.failures.append(msg)

    # ---- set-up
    def prepare(self):
        c = self.case
        if "file" in c:
            with open(os.path.join(self.ctx.repo, c["file"]), "rb") as f:
                data = f.read()
        elif "input" in c:
            data = c["input"].encode("latin-1")
        else:
            data = None
            if c.get("stdin") != "hold":
                self.formula_text = ""   # the solver reads an empty standard input
        if data is not None:
            self.formula_text = decode(gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data)
            if c.get("gz"):
                data = gzip.compress(data, mtime=0)
            if c.get("compress"):
                data = compress(c["compress"], data)
            if "truncate" in c:
                data = data[:c["truncate"]]
            if c.get("stdin") is True:
                self.stdin_bytes = data
            else:
                name = c.get("input_name") or ("input.cnf.gz" if c.get("gz") else "input.cnf")
                if ("file" in c and not c.get("gz") and not c.get("compress")
                        and "truncate" not in c):
                    self.values["input"] = os.path.join(self.ctx.repo, c["file"])
                else:
                    self.values["input"] = os.path.join(self.tmp, name)
                    with open(self.values["input"], "wb") as f:
                        f.write(data)
        self.cmd = [self.ctx.orvale] + [subst(a, self.values) for a in self.case_args()]

    # ---- execution
    def execute(self):
        c = self.case
        timeout = c.get("timeout", 60)
        hold = c.get("stdin") == "hold"
        rfd = wfd = None
        if hold:
            rfd, wfd = os.pipe()
            stdin = rfd
        elif self.stdin_bytes is not None:
            stdin = subprocess.PIPE
        else:
            stdin = subprocess.DEVNULL
        start = time.monotonic()
        proc = subprocess.Popen(self.cmd, cwd=self.tmp, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if rfd is not None:
            os.close(rfd)
        timer = None
        if "sigint" in c:
            timer = threading.Timer(c["sigint"], lambda: proc.poll() is None
                                    and proc.send_signal(signal.SIGINT))
            timer.start()
        try:
            out, err = proc.communicate(self.stdin_bytes, timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail("timed out after %s s" % timeout)
        finally:
            if timer:
                timer.cancel()
            if wfd is not None:
                os.close(wfd)
        self.elapsed = time.monotonic() - start
        self.rc = proc.returncode
        self.out_b, self.err_b = out, err
        if c.get("proof_on_stdout"):
            # The proof owns standard output; the text lines are all on standard error.
            with open(self.values["proof"], "wb") as f:
                f.write(out)
            out = err
        self.out, self.err = decode(out), decode(err)
        self.out_lines, self.err_lines = lines_of(self.out), lines_of(self.err)
        with open(os.path.join(self.tmp, "stdout.txt"), "wb") as f:
            f.write(out)

    # ---- expectations of the case
    def check_lines(self, what, lines, key_have, key_order, key_not, key_count):
        c, v = self.case, self.values
        for pat in c.get(key_have, []):
            p = Pattern(pat, v)
            if not any(p.matches(l) for l in lines):
                self.fail("%s lacks the line %s" % (what, p))
        order = [Pattern(s, v) for s in c.get(key_order, [])]
        i = 0
        for l in lines:
            if i < len(order) and order[i].matches(l):
                i += 1
        if i < len(order):
            self.fail("%s: line %s missing or out of order (after %d lines in order)"
                      % (what, order[i], i))
        for pat in c.get(key_not, []):
            p = Pattern(pat, v)
            hit = [l for l in lines if p.matches(l)]
            if hit:
                self.fail("%s has the forbidden line %r" % (what, hit[0]))
        for pat, n in c.get(key_count, {}).items():
            p = Pattern(pat, v)
            got = sum(1 for l in lines if p.matches(l))
            if got != n:
                self.fail("%s has %d lines matching %s, expected %d" % (what, got, p, n))

    def check_whole(self, what, text, key):
        if key not in self.case:
            return
        with open(os.path.join(self.ctx.repo, self.case[key]), encoding="latin-1") as f:
            want = subst(f.read(), self.values)
        if text != want:
            import difflib
            diff = "".join(list(difflib.unified_diff(
                want.splitlines(True), text.splitlines(True), "expected", what, n=1))[:40])
            self.fail("%s differs from %s:\n%s" % (what, self.case[key], diff))

    def check_file(self, what, path, pat):
        if not os.path.exists(path):
            self.fail("%s was not written" % what)
            return None
        with open(path, "rb") as f:
            text = decode(f.read())
        if pat is None:
            return text
        ok = (re.fullmatch(subst(pat[3:], self.values, True), text, re.S) is not None
              if pat.startswith("re:") else text == subst(pat, self.values))
        if not ok:
            self.fail("%s is %r, expected %r" % (what, text[:300], pat))
        return text

    def check_case(self):
        c = self.case
        want = c.get("exit", 0)
        if self.rc != want:
            how = ("killed by signal %d" % -self.rc) if self.rc < 0 else "exit code %d" % self.rc
            self.fail("%s, expected exit code %d" % (how, want))
        if c.get("banner", True):
            for b in BANNER:
                if b not in self.out_lines:
                    self.fail("stdout lacks the banner line %r" % b)
        self.check_lines("stdout", self.out_lines, "stdout", "stdout_order", "no_stdout",
                         "stdout_count")
        self.check_lines("stderr", self.err_lines, "stderr", "stderr_order", "no_stderr",
                         "stderr_count")
        for pat in c.get("output", []):
            p = Pattern(pat, self.values)
            if not any(p.matches(l) for l in self.out_lines + self.err_lines):
                self.fail("neither stdout nor stderr has the line %s" % p)
        self.check_whole("stdout", self.out, "stdout_file")
        self.check_whole("stderr", self.err, "stderr_file")
        if "stdout_ends" in c and not self.out.endswith(c["stdout_ends"]):
            self.fail("stdout ends in %r, expected %r" % (self.out[-20:], c["stdout_ends"]))
        if "result" in c:
            self.check_file("result file", self.values["result"], c["result"])
        if c.get("result_absent") and os.path.exists(self.values["result"]):
            self.fail("a result file was written")
        if "out" in c or "out_exact" in c or "out_verdict" in c:
            text = self.check_file("DIMACS output", self.values["out"], c.get("out_exact"))
            if text is not None:
                lines = lines_of(text)
                for pat in c.get("out", []):
                    p = Pattern(pat, self.values)
                    if not any(p.matches(l) for l in lines):
                        self.fail("DIMACS output lacks the line %s" % p)
                if "out_verdict" in c:
                    self.cadical_verdict(self.values["out"], c["out_verdict"], "DIMACS output")
        if "proof_ends" in c:
            text = self.check_file("proof", self.values["proof"], None)
            if text is not None and not text.endswith(c["proof_ends"]):
                self.fail("proof ends in %r, expected %r" % (text[-8:], c["proof_ends"]))

    def stat_counter(self, label):
        """The number of the statistics line `label`, None when it is not printed."""
        for l in self.out_lines:
            m = re.match(r"c %s +: (\d+)" % re.escape(label), l)
            if m:
                return int(m.group(1))
        return None

    def check_json(self):
        c = self.case
        if "json" not in c:
            return
        path = self.values["json"]
        if not os.path.exists(path):
            self.fail("the JSON summary was not written")
            return
        with open(path, "rb") as f:
            raw = f.read()
        try:
            js = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            self.fail("the JSON summary does not parse: %s: %r" % (e, raw[:200]))
            return
        leftovers = [n for n in os.listdir(self.tmp) if n.startswith("summary.json.tmp")]
        if leftovers:
            self.fail("temporary files of the summary left behind: %s" % leftovers)
        for k, want in c["json"].items():
            got = js
            for part in k.split("."):
                got = got.get(part) if isinstance(got, dict) else None
            if isinstance(want, str):
                want = subst(want, self.values)
            if got != want:
                self.fail("JSON %s is %r, expected %r" % (k, got, want))
        proof = js.get("proof")
        if isinstance(proof, dict) and os.path.isfile(proof.get("file") or ""):
            size = os.path.getsize(proof["file"])
            if proof.get("bytes") != size:
                self.fail("JSON proof.bytes %r, the proof file has %d" % (proof.get("bytes"), size))
        if js.get("exit_code") != self.rc:
            self.fail("JSON exit_code %r, the run exited %d" % (js.get("exit_code"), self.rc))
        s_lines = [l[2:] for l in self.out_lines if l.startswith("s ")]
        # Without an s line: UNKNOWN after an interrupt, ERROR otherwise (the case says which).
        if s_lines and js.get("verdict") != s_lines[0] or not s_lines and js.get("verdict") not in (
                "UNKNOWN", "ERROR"):
            self.fail("JSON verdict %r, the run printed %r" % (js.get("verdict"), s_lines))
        if "input" in self.values and js.get("input", {}).get("name") != summary_name(
                self.values["input"]):
            self.fail("JSON input name %r" % js.get("input", {}).get("name"))
        stats = js.get("statistics") or {}
        for key, label in (("restarts", "restarts"), ("conflicts", "conflicts"),
                           ("decisions", "decisions"), ("propagations", "propagations"),
                           ("conflict_literals", "conflict literals"),
                           ("backtracks", "backtracks"),
                           ("duplicate_learnts_cnf", "duplicate learnts_cnf"),
                           ("duplicate_learnts_min", "duplicate learnts_min")):
            text = self.stat_counter(label)
            if text is not None and stats.get(key) != text:
                self.fail("JSON statistics.%s is %r, the text says %d" % (key, stats.get(key), text))
        sec = js.get("seconds") or {}
        for key, label in (("parse", "Parse time"), ("simplification", "Simplification time")):
            m = [re.match(r"c \|  %s: +(\d+\.\d\d) s" % label, l) for l in self.out_lines]
            m = [x for x in m if x]
            if m and (not isinstance(sec.get(key), (int, float))
                      or abs(sec[key] - float(m[0].group(1))) > 0.0051):
                self.fail("JSON seconds.%s is %r, the text says %s" % (key, sec.get(key),
                                                                        m[0].group(1)))
        m = [re.match(r"c CPU time +: (\S+) s", l) for l in self.out_lines]
        m = [x for x in m if x]
        total = sec.get("total")
        if m and (not isinstance(total, (int, float)) or not
                  float(m[-1].group(1)) - 1e-3 <= total <= float(m[-1].group(1)) + 0.5):
            self.fail("JSON seconds.total is %r, the text says %s" % (total, m[-1].group(1)))
        parts = [sec.get(k) for k in ("parse", "simplification", "local_search", "search")]
        if isinstance(total, (int, float)) and sum(p for p in parts if p) > total + 1e-3:
            self.fail("JSON phase times %r add up to more than the total %r" % (parts, total))

    def check_progress(self):
        want = self.case.get("progress")
        if want is None:
            return
        rows = [int(m.group(1)) for m in map(PROGRESS_ROW.fullmatch, self.out_lines) if m]
        if not want:
            if rows:
                self.fail("progress rows printed: %r" % rows[:5])
            return
        total = self.stat_counter("conflicts")
        if not rows:
            self.fail("no progress row")
            return
        if any(b <= a for a, b in zip(rows, rows[1:])):
            self.fail("progress rows not at growing conflict counts: %r" % rows)
        # Each row about doubles the one before (a row a minute may come in between).
        close = sum(1 for a, b in zip(rows, rows[1:]) if b < min(2 * a, a + 1000))
        if close > 1:
            self.fail("progress rows closer than a doubling: %r" % rows)
        if total is not None and rows[-1] > total:
            self.fail("a progress row after the last conflict: %r > %d" % (rows[-1], total))
        if total is not None and rows[-1] * 2 < total // 2:
            self.fail("no row during the last doublings: rows %r, %d conflicts" % (rows, total))

    # ---- rules for every answer
    def tool(self, name):
        path = os.path.join(self.ctx.tools, name)
        if not os.access(path, os.X_OK):
            self.fail("checker %s is missing" % path)
            return None
        return path

    def plain_formula(self):
        """The input rewritten as clean DIMACS for the checkers; None when there is no input."""
        if self.formula_text is None:
            return None, None
        clauses, maxvar = parse_clauses(self.formula_text)
        path = os.path.join(self.tmp, "formula.cnf")
        write_plain(path, clauses, maxvar)
        return path, maxvar

    def cadical_verdict(self, path, want, what):
        if self.ctx.cadical is None:
            self.fail("cadical is not installed: cannot cross-check %s" % what)
            return
        r = subprocess.run([self.ctx.cadical, "-q", path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=60)
        if r.returncode != want:
            self.fail("cadical answers %d on %s, expected %d" % (r.returncode, what, want))

    def check_answer(self):
        c = self.case
        s_lines = [l for l in self.out_lines if l.startswith("s ")]
        verdict = s_lines[0] if len(s_lines) == 1 else None
        if len(s_lines) > 1:
            self.fail("more than one s line: %r" % s_lines)
        if self.rc == 10 and verdict != "s SATISFIABLE":
            self.fail("exit code 10 without the line 's SATISFIABLE'")
        if self.rc == 20 and verdict != "s UNSATISFIABLE":
            self.fail("exit code 20 without the line 's UNSATISFIABLE'")
        result_path = self.values["result"]
        has_result = os.path.exists(result_path) and any("{result}" in a for a in self.case_args())
        formula, maxvar = (None, None)
        if verdict in ("s SATISFIABLE", "s UNSATISFIABLE"):
            formula, maxvar = self.plain_formula()
        flags = [a for a in self.case_args() if a in ("-model", "-no-model")]
        if verdict == "s SATISFIABLE" and flags and flags[-1] == "-no-model":
            if any(l.startswith("v ") or l == "v" for l in self.out_lines):
                self.fail("v lines printed under -no-model")
            if not has_result:
                return
            with open(result_path, encoding="latin-1") as f:
                rl = f.read().split("\n")
            if len(rl) != 3 or rl[0] != "SAT":
                self.fail("result file is %r, expected SAT and one model line" % rl[:2])
                return
            # The model of the result file, as v lines for the checker.
            toks = rl[1].split()
            with open(os.path.join(self.tmp, "stdout.txt"), "w") as f:
                f.write("s SATISFIABLE\n" + "".join(
                    "v %s\n" % " ".join(toks[i:i + 10]) for i in range(0, len(toks), 10)))
            mc = self.tool("modelcheck")
            if mc and formula is not None:
                r = subprocess.run([mc, formula, os.path.join(self.tmp, "stdout.txt")],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                if r.returncode != 0:
                    self.fail("modelcheck rejects the result file's model: %s"
                              % decode(r.stdout).strip()[:300])
        elif verdict == "s SATISFIABLE":
            model = self.check_v_lines(maxvar)
            if has_result:
                with open(result_path, encoding="latin-1") as f:
                    res = f.read()
                rl = res.split("\n")
                if len(rl) != 3 or rl[0] != "SAT" or rl[2] != "":
                    self.fail("result file is %r, expected SAT and one model line" % res[:200])
                elif model is not None and rl[1].split() != [str(l) for l in model] + ["0"]:
                    self.fail("result model line %r differs from the v lines" % rl[1][:200])
            if c.get("modelcheck", True) and formula is not None:
                mc = self.tool("modelcheck")
                if mc:
                    cmd = [mc, formula, os.path.join(self.tmp, "stdout.txt")]
                    if has_result:
                        cmd += ["--result", result_path]
                    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       timeout=60)
                    if r.returncode != 0:
                        self.fail("modelcheck rejects the answer (exit %d): %s"
                                  % (r.returncode, decode(r.stdout).strip()[:300]))
        elif verdict == "s UNSATISFIABLE":
            if has_result:
                with open(result_path, encoding="latin-1") as f:
                    res = f.read()
                if res != "UNSAT\n":
                    self.fail("result file is %r, expected 'UNSAT\\n'" % res[:100])
            if formula is not None:
                self.cadical_verdict(formula, 20, "the input")
                uses_proof = (any("{proof}" in a for a in self.case_args())
                              or c.get("proof_on_stdout"))
                if uses_proof and c.get("proofcheck", True):
                    dc = self.tool("drupcheck")
                    if dc:
                        r = subprocess.run([dc, formula, self.values["proof"]],
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           timeout=120)
                        if r.returncode != 0:
                            self.fail("drupcheck rejects the proof (exit %d): %s"
                                      % (r.returncode, decode(r.stdout).strip()[:300]))
        elif verdict == "s UNKNOWN" and has_result:
            with open(result_path, encoding="latin-1") as f:
                if f.read() != "INDET\n":
                    self.fail("result file of an unknown answer is not 'INDET\\n'")

    def check_v_lines(self, maxvar):
        vl = [l for l in self.out_lines if l.startswith("v ") or l == "v"]
        if not vl:
            self.fail("satisfiable answer without v lines")
            return None
        lits = []
        for l in vl:
            if len(l) > 78:
                self.fail("v line of %d characters (at most 78): %r..." % (len(l), l[:40]))
            try:
                lits += [int(t) for t in l[1:].split()]
            except ValueError:
                self.fail("v line with a token that is not a literal: %r" % l[:80])
                return None
        if not vl[-1].endswith(" 0") or lits.count(0) != 1 or lits[-1] != 0:
            self.fail("the v lines do not end with one terminating ' 0'")
            return None
        model = lits[:-1]
        seen = set()
        for l in model:
            if abs(l) in seen:
                self.fail("variable %d has two values in the model" % abs(l))
            seen.add(abs(l))
            if maxvar is not None and abs(l) > maxvar:
                self.fail("model names variable %d, the formula has %d" % (abs(l), maxvar))
        return model

    def run(self):
        try:
            self.prepare()
            self.execute()
            if not any(f.startswith("timed out") for f in self.failures):
                self.check_case()
                self.check_answer()
                self.check_json()
                self.check_progress()
        except Exception as e:  # a broken case or environment is a failure, not a crash
            self.fail("runner error: %s: %s" % (type(e).__name__, e))
        return self

    def report(self):
        cmd = " ".join(self.cmd or [])
        if self.stdin_bytes is not None:
            cmd += " < (input on stdin)"
        lines = ["    command: %s" % cmd]
        lines += ["    " + f.replace("\n", "\n      ") for f in self.failures]
        for what, text in (("stdout", getattr(self, "out", "")), ("stderr", getattr(self, "err", ""))):
            shown = [l for l in lines_of(text)[:12]]
            if any(shown):
                lines.append("    %s:" % what)
                lines += ["      | " + l[:150] for l in shown]
        return "\n".join(lines)


# ---- main -----------------------------------------------------------------------------------------

def validate(cases):
    names = set()
    for c in cases:
        bad = set(c) - KNOWN_KEYS
        if bad:
            raise SystemExit("case %s: unknown keys %s" % (c.get("name"), sorted(bad)))
        if c["name"] in names:
            raise SystemExit("case %s appears twice" % c["name"])
        names.add(c["name"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--orvale", required=True, help="the solver binary")
    ap.add_argument("--tools", required=True, help="directory of modelcheck and drupcheck")
    ap.add_argument("--repo", required=True, help="repository root (examples/, tests/e2e/)")
    ap.add_argument("-k", action="append", default=[],
                    help="run only cases whose name contains this (repeatable)")
    ap.add_argument("-j", type=int, default=min(3, os.cpu_count() or 1), help="parallel cases")
    ap.add_argument("--keep", action="store_true", help="keep the directories of failed cases")
    ap.add_argument("--list", action="store_true", help="list the case names and stop")
    args = ap.parse_args()

    cases = case_table.CASES
    validate(cases)
    if args.k:
        cases = [c for c in cases if any(k in c["name"] for k in args.k)]
    if args.list:
        for c in cases:
            print(c["name"])
        return 0
    if not cases:
        print("no case matches %s" % args.k)
        print("0 passed, 0 failed")
        return 1
    ctx = Ctx(os.path.abspath(args.orvale), os.path.abspath(args.tools),
              os.path.abspath(args.repo), shutil.which("cadical"))
    if not os.access(ctx.orvale, os.X_OK):
        print("orvale binary not found: %s" % ctx.orvale)
        print("0 passed, %d failed" % len(cases))
        return 1

    base = tempfile.mkdtemp(prefix="orvale-e2e-")
    lock = threading.Lock()
    passed = failed = 0

    def one(i_case):
        i, case = i_case
        tmp = os.path.join(base, "%03d-%s" % (i, re.sub(r"[^A-Za-z0-9_.-]", "_", case["name"])))
        os.mkdir(tmp)
        return Run(case, ctx, tmp).run()

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for r in pool.map(one, enumerate(cases)):
            with lock:
                if r.failures:
                    failed += 1
                    print("FAIL %-40s %6.2f s" % (r.case["name"], getattr(r, "elapsed", 0)))
                    print(r.report())
                    if args.keep:
                        print("    kept: %s" % r.tmp)
                else:
                    passed += 1
                    print("ok   %-40s %6.2f s" % (r.case["name"], r.elapsed))
                    shutil.rmtree(r.tmp, ignore_errors=True)
                sys.stdout.flush()
    if not args.keep:
        shutil.rmtree(base, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
