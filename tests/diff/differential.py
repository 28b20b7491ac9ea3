#!/usr/bin/env python3
"""Differential test of orvale against cadical on generated formulas.

For every seed in base .. base+count-1:
  1. `cnfgen mix SEED` writes a small formula (random 3-SAT near the threshold, mixed-length
     random clauses, pigeonhole, parity, or awkward-but-legal DIMACS);
  2. orvale solves it with a DRUP proof and a result file, using the option preset chosen by the
     seed (seed modulo the number of presets) plus the options of --opts;
  3. `cadical -q` solves it as the reference;
  4. the verdicts (exit code and "s" line) must agree; a satisfiable answer goes through
     `modelcheck` (standard output and result file), an unsatisfiable one through `drupcheck`;
  5. with --check-dimacs, orvale also writes the preprocessed formula with -dimacs=OUT, and
     cadical's verdict on OUT must equal its verdict on the original (when preprocessing alone
     refutes the formula, orvale exits with 20 and writes no file; the reference must agree).

Every failure is printed with its seed, preset and command line, and the formula is copied to the
--keep directory (a fresh temporary directory by default, printed at the end), so that
`differential.py --seed SEED ...` or the printed command replays it.

--solver-cmd replaces the orvale command by a template, for instance to validate the harness with
cadical in orvale's place:
    --solver-cmd "cadical -q --binary=true {input} {proof}"
Placeholders: {input} formula, {proof} proof file (omit it to skip proof checking), {result}
result file (omit it to skip the result file check), {opts} the preset and --opts options.

Exit code 0 when every formula passes, 1 otherwise (also when cadical or a tool is missing).
"""

import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

DEFAULT_COUNT = 300
DEFAULT_PRESETS = "default"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--orvale", help="path of the orvale binary")
    p.add_argument("--tools", required=True, help="directory with cnfgen, modelcheck, drupcheck")
    p.add_argument("--count", type=int, help="number of formulas (default: $ORVALE_DIFF_COUNT "
                   "or %d)" % DEFAULT_COUNT)
    p.add_argument("--base", type=int, default=int(os.environ.get("ORVALE_DIFF_BASE", "1")),
                   help="first seed (default: $ORVALE_DIFF_BASE or 1)")
    p.add_argument("--seed", type=int, help="run this one seed only")
    p.add_argument("--opts", default="", help="extra solver options for every run")
    p.add_argument("--presets", default=DEFAULT_PRESETS,
                   help="comma-separated option presets, one per formula by seed; 'default' "
                   "means no option (e.g. \"default,-no-pre,-asymm,-rcheck,-grow=8 -cl-lim=-1\")")
    p.add_argument("--jobs", type=int, default=min(4, max(2, os.cpu_count() or 2)))
    p.add_argument("--keep", help="directory for failing formulas (default: a temporary one)")
    p.add_argument("--solver-cmd", help="command template replacing orvale, see above")
    p.add_argument("--check-dimacs", action="store_true",
                   help="also check that -dimacs=OUT output is equisatisfiable")
    p.add_argument("--timeout", type=float, default=60.0, help="seconds per solver run")
    p.add_argument("--check-timeout", type=float, default=120.0, help="seconds per checker run")
    p.add_argument("--max-v-width", type=int, default=78,
                   help="width limit of v lines passed to modelcheck (0: no limit)")
    p.add_argument("--allow-partial", action="store_true",
                   help="accept models that leave variables without a value")
    p.add_argument("--lenient-proof", action="store_true",
                   help="accept a proof without the final empty clause record when unit "
                   "propagation already refutes (drupcheck without --strict); on by default "
                   "with --solver-cmd, since cadical omits that record at times")
    p.add_argument("--verbose", action="store_true", help="print one line per formula")
    a = p.parse_args()
    if a.count is None:
        a.count = int(os.environ.get("ORVALE_DIFF_COUNT", DEFAULT_COUNT))
    if a.seed is not None:
        a.base, a.count = a.seed, 1
    if not a.orvale and not a.solver_cmd:
        p.error("--orvale or --solver-cmd is required")
    if a.solver_cmd:
        a.lenient_proof = True
    if a.check_dimacs and not a.orvale:
        p.error("--check-dimacs needs --orvale")
    return a


def presets_of(text):
    out = []
    for item in text.split(","):
        item = item.strip()
        out.append("" if item in ("", "default") else item)
    return out or [""]


def run(cmd, timeout, stdout=None):
    """Runs cmd; standard output goes to the file stdout, or is returned when it is None.
    Returns (exit code, or 'timeout' / 'oserror'; output text or None; error text)."""
    try:
        if stdout:
            with open(stdout, "wb") as out:
                r = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE, timeout=timeout)
            text = None
        else:
            r = subprocess.run(cmd, capture_output=True, timeout=timeout)
            text = r.stdout.decode(errors="replace")
        return r.returncode, text, r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", None, ""
    except OSError as e:
        return "oserror", None, str(e)


def verdict_of_code(code):
    return {10: "SAT", 20: "UNSAT", 0: "UNKNOWN"}.get(code, "exit %s" % code)


class Case:
    def __init__(self, seed, preset):
        self.seed = seed
        self.preset = preset
        self.failures = []   # list of (what, command line, detail)
        self.verdict = None  # reference verdict

    def fail(self, what, cmd, detail=""):
        self.failures.append((what, " ".join(shlex.quote(c) for c in cmd), detail.strip()))


def solver_command(args, preset, cnf, proof, result):
    opts = shlex.split(args.opts) + shlex.split(preset)
    if args.solver_cmd:
        cmd, has_proof, has_result = [], False, False
        for tok in shlex.split(args.solver_cmd):
            if tok == "{opts}":
                cmd += opts
                continue
            has_proof |= "{proof}" in tok
            has_result |= "{result}" in tok
            cmd.append(tok.replace("{input}", cnf).replace("{proof}", proof)
                       .replace("{result}", result))
        return cmd, has_proof, has_result
    return [args.orvale] + opts + ["-drup-file=" + proof, cnf, result], True, True


def check_one(args, tools, work, seed, preset):
    c = Case(seed, preset)
    d = os.path.join(work, "s%d" % seed)
    os.makedirs(d, exist_ok=True)
    cnf = os.path.join(d, "f.cnf")
    out = os.path.join(d, "solver.out")
    proof = os.path.join(d, "proof.drup")
    result = os.path.join(d, "result.txt")

    gen = [tools["cnfgen"], "mix", str(seed)]
    code, _, err = run(gen, 30, stdout=cnf)
    if code != 0:
        c.fail("cnfgen failed (%s)" % code, gen, err)
        return c

    ref = ["cadical", "-q", cnf]
    rcode, rout, rerr = run(ref, max(args.timeout, 60))
    if rcode not in (10, 20):
        c.fail("reference solver: %s" % verdict_of_code(rcode), ref, rerr)
        return c
    c.verdict = verdict_of_code(rcode)
    want_s = "s SATISFIABLE" if rcode == 10 else "s UNSATISFIABLE"
    if want_s not in rout.splitlines():
        c.fail("reference solver exit code and s line disagree", ref, rout[:200])
        return c

    cmd, has_proof, has_result = solver_command(args, preset, cnf, proof, result)
    for f in (proof, result):
        if os.path.exists(f):
            os.remove(f)
    t0 = time.time()
    code, _, err = run(cmd, args.timeout, stdout=out)
    c.seconds = time.time() - t0
    if code != rcode:
        c.fail("verdict %s, reference %s" % (verdict_of_code(code), c.verdict), cmd,
               err[-400:])
        return c

    mc = [tools["modelcheck"], cnf, out, "--max-v-width", str(args.max_v_width)]
    if has_result:
        mc += ["--result", result]
    if args.allow_partial:
        mc.append("--allow-partial")
    mcode, mout, merr = run(mc, args.check_timeout)
    seen = (mout or "").strip()
    if mcode != 0:
        c.fail("modelcheck rejects the answer: " + merr.strip(), cmd, "checker: " +
               " ".join(shlex.quote(x) for x in mc))
    elif seen != c.verdict:
        c.fail("exit code says %s but the s line says %s" % (c.verdict, seen), cmd)

    if rcode == 20 and has_proof:
        dc = [tools["drupcheck"], cnf, proof, "--quiet"]
        if not args.lenient_proof:
            dc.append("--strict")
        dcode, dout, derr = run(dc, args.check_timeout)
        if dcode != 0:
            c.fail("drupcheck rejects the proof (%s): %s" % (dcode, derr.strip()[:600]), cmd,
                   "checker: " + " ".join(shlex.quote(x) for x in dc))

    if args.check_dimacs:
        simp = os.path.join(d, "simp.cnf")
        if os.path.exists(simp):
            os.remove(simp)
        dcmd = [args.orvale] + shlex.split(args.opts) + shlex.split(preset) + \
            ["-dimacs=" + simp, cnf]
        code, _, err = run(dcmd, args.timeout, stdout=os.path.join(d, "dimacs.out"))
        if code == 20:
            # Preprocessing refuted the formula: the solver says so instead of writing it.
            if rcode != 20:
                c.fail("-dimacs run: UNSATISFIABLE by preprocessing, reference %s" % c.verdict,
                       dcmd, err[-400:])
        elif code != 0 or not os.path.exists(simp):
            c.fail("-dimacs run: exit %s, file %s" % (code, "written" if os.path.exists(simp)
                                                     else "missing"), dcmd, err[-400:])
        else:
            scode, _, serr = run(["cadical", "-q", simp], max(args.timeout, 60))
            if scode != rcode:
                c.fail("-dimacs output: cadical says %s on it, %s on the input" %
                       (verdict_of_code(scode), c.verdict), dcmd, serr[-400:])
    return c


def main():
    args = parse_args()
    if shutil.which("cadical") is None:
        print("differential: ERROR: cadical not found in PATH; this test needs it as the "
              "reference solver (scripts/test installs the Debian package 'cadical')",
              file=sys.stderr)
        return 1
    tools = {}
    for t in ("cnfgen", "modelcheck", "drupcheck"):
        tools[t] = os.path.join(args.tools, t)
        if not os.access(tools[t], os.X_OK):
            print("differential: ERROR: tool %s not found (build the tool targets)" % tools[t],
                  file=sys.stderr)
            return 1
    if args.orvale and not args.solver_cmd and not os.access(args.orvale, os.X_OK):
        print("differential: ERROR: solver %s not found" % args.orvale, file=sys.stderr)
        return 1

    presets = presets_of(args.presets)
    seeds = range(args.base, args.base + args.count)
    t0 = time.time()
    results = []
    with tempfile.TemporaryDirectory(prefix="orvale-diff-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futs = [pool.submit(check_one, args, tools, work, s, presets[s % len(presets)])
                    for s in seeds]
            for f in futs:  # in seed order, so the log reads the same on every run
                c = f.result()
                results.append(c)
                if args.verbose:
                    print("seed %d preset '%s': %s%s" % (c.seed, c.preset, c.verdict,
                                                        " FAIL" if c.failures else ""))
                    sys.stdout.flush()
                if c.failures:
                    keep_failure(args, work, c)
    failed = [c for c in results if c.failures]
    n_sat = sum(c.verdict == "SAT" for c in results)
    n_unsat = sum(c.verdict == "UNSAT" for c in results)
    print("differential: %d formulas (seeds %d..%d), %d SAT, %d UNSAT, %d failed, %.1f s, "
          "presets %s" % (len(results), args.base, args.base + args.count - 1, n_sat, n_unsat,
                          len(failed), time.time() - t0,
                          ", ".join("'%s'" % (p or "default") for p in presets)))
    if failed:
        print("differential: failing formulas are in %s" % args.keep)
        return 1
    return 0


def keep_failure(args, work, c):
    if not args.keep:
        args.keep = tempfile.mkdtemp(prefix="orvale-diff-fail-")
    os.makedirs(args.keep, exist_ok=True)
    src = os.path.join(work, "s%d" % c.seed)
    dst = os.path.join(args.keep, "seed-%d" % c.seed)
    shutil.rmtree(dst, ignore_errors=True)
    shutil.copytree(src, dst)
    print("FAIL seed %d preset '%s' (formula: %s/f.cnf; replay: --seed %d --presets='%s')" %
          (c.seed, c.preset or "default", dst, c.seed, c.preset or "default"))
    for what, cmd, detail in c.failures:
        # The work directory goes away; name the kept copies instead.
        cmd, detail = cmd.replace(src, dst), detail.replace(src, dst)
        print("  %s\n  command: %s" % (what.replace(src, dst), cmd))
        if detail:
            print("  " + detail.replace("\n", "\n  "))
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
