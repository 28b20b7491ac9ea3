#!/usr/bin/env python3
"""Benchmark check: orvale on the shared benchmark instances of one tier.

Every instance of the tier in BENCH/manifest.tsv (columns: name family source vars clauses
expected cadical_seconds tier; files in BENCH/cnf/NAME, gzipped) is solved by orvale with a
per-instance timeout.  The verdict must equal the `expected` column; a SAT answer is checked by
`modelcheck` (standard output and result file), an UNSAT answer is solved with -drup-file and the
proof must be accepted by `drupcheck`.

With --table the script also times `cadical -q` on each instance and prints a table of instance,
verdict, conflicts (from orvale's "c conflicts : N" line), orvale seconds and cadical seconds.

With --counts TABLE the same run is also compared with the search-preservation table of
tests/counts (counts.py): verdict, conflicts, decisions, propagations and local search steps
must equal the instance's row, so one solve per instance serves both checks.  The table holds default-option
runs, so --counts does not combine with --opts or --solver-cmd.

When the benchmark folder is missing the script prints a message and exits with 77, which the
ctest registration declares as its skip code.

--solver-cmd replaces the orvale command by a template, as in tests/diff/differential.py:
    --solver-cmd "cadical -q --binary=true {input} {proof}"
Placeholders: {input}, {proof} (omit to skip proof checking), {result} (omit to skip the result
file check), {opts}.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "counts"))
import benchrun  # noqa: E402
import counts as counts_table  # noqa: E402

SKIP = 77
KEEP_LOCK = threading.Lock()
CONFLICTS = re.compile(r"^c conflicts\s*:\s*(\d+)", re.M)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--orvale", help="path of the orvale binary")
    p.add_argument("--tools", required=True, help="directory with modelcheck and drupcheck")
    p.add_argument("--bench", default=os.environ.get("ORVALE_BENCH_DIR", ""),
                   help="benchmark folder with manifest.tsv and cnf/ ($ORVALE_BENCH_DIR)")
    p.add_argument("--tier", default="quick", help="quick, medium, hard, or all")
    p.add_argument("--only", default="", help="comma-separated instance names (substrings)")
    p.add_argument("--opts", default="", help="extra solver options")
    p.add_argument("--solver-cmd", help="command template replacing orvale")
    p.add_argument("--timeout", type=float, default=60.0, help="seconds per solver run")
    p.add_argument("--check-timeout", type=float, default=900.0,
                   help="seconds per checker run (proofs can be large)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--table", action="store_true", help="also time cadical and print a table")
    p.add_argument("--counts", help="search-preservation table (tests/counts/counts.tsv) to "
                   "compare verdicts and counts with")
    p.add_argument("--max-v-width", type=int, default=78)
    p.add_argument("--allow-partial", action="store_true")
    p.add_argument("--lenient-proof", action="store_true",
                   help="do not require the final empty clause record (drupcheck without "
                   "--strict); implied by --solver-cmd")
    p.add_argument("--keep", help="directory to keep outputs and proofs of failures "
                   "(default: a temporary one, printed)")
    a = p.parse_args()
    if not a.orvale and not a.solver_cmd:
        p.error("--orvale or --solver-cmd is required")
    if a.counts and (a.opts or a.solver_cmd):
        p.error("--counts compares default-option orvale runs: no --opts or --solver-cmd")
    if a.solver_cmd:
        a.lenient_proof = True
    return a


def read_manifest(path, tier, only):
    rows = []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            if not line.strip():
                continue
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if tier != "all" and row.get("tier") != tier:
                continue
            if only and not any(o in row["name"] for o in only):
                continue
            rows.append(row)
    return rows


def run(cmd, timeout, stdout_path=None):
    t0 = time.time()
    try:
        if stdout_path:
            with open(stdout_path, "wb") as out:
                r = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE, timeout=timeout)
            text = open(stdout_path, errors="replace").read()
        else:
            r = subprocess.run(cmd, capture_output=True, timeout=timeout)
            text = r.stdout.decode(errors="replace")
        return r.returncode, text, r.stderr.decode(errors="replace"), time.time() - t0
    except subprocess.TimeoutExpired:
        return "timeout", "", "", time.time() - t0
    except OSError as e:
        return "oserror", "", str(e), time.time() - t0


def quote(cmd):
    return " ".join(shlex.quote(c) for c in cmd)


def solver_command(args, cnf, proof, result, want_proof):
    opts = shlex.split(args.opts)
    if args.solver_cmd:
        cmd, has_proof, has_result = [], False, False
        for tok in shlex.split(args.solver_cmd):
            if tok == "{opts}":
                cmd += opts
                continue
            if "{proof}" in tok and not want_proof:
                continue
            has_proof |= "{proof}" in tok
            has_result |= "{result}" in tok
            cmd.append(tok.replace("{input}", cnf).replace("{proof}", proof)
                       .replace("{result}", result))
        return cmd, has_proof, has_result
    cmd = [args.orvale] + opts + (["-drup-file=" + proof] if want_proof else []) + [cnf, result]
    return cmd, want_proof, True


VERDICT = {10: "SAT", 20: "UNSAT", 0: "UNKNOWN"}


def check(args, work, row):
    name = row["name"]
    cnf = os.path.join(args.bench, "cnf", name)
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    out, proof, result = (os.path.join(d, f) for f in ("solver.out", "proof.drup", "result"))
    expected = row["expected"]
    r = {"name": name, "expected": expected, "fail": [], "conflicts": "", "cadical": None}
    cmd, has_proof, has_result = solver_command(args, cnf, proof, result, expected == "UNSAT")
    r["cmd"] = quote(cmd)
    code, text, err, secs = run(cmd, args.timeout, out)
    r["seconds"] = secs
    r["verdict"] = VERDICT.get(code, "timeout" if code == "timeout" else "exit %s" % code)
    m = CONFLICTS.findall(text)
    r["conflicts"] = m[-1] if m else ""
    if args.counts_rows is not None:
        check_counts(args.counts_rows, name, r, code, text)
    if r["verdict"] != expected:
        r["fail"].append("verdict %s, expected %s%s" % (r["verdict"], expected,
                                                        (": " + err.strip()[-300:]) if err.strip()
                                                        else ""))
    else:
        mc = [os.path.join(args.tools, "modelcheck"), cnf, out,
              "--max-v-width", str(args.max_v_width)]
        if has_result:
            mc += ["--result", result]
        if args.allow_partial:
            mc.append("--allow-partial")
        mcode, mout, merr, _ = run(mc, args.check_timeout)
        if mcode != 0:
            r["fail"].append("modelcheck: %s [%s]" % (merr.strip(), quote(mc)))
        elif mout.strip() != expected:
            r["fail"].append("the s line says %s" % mout.strip())
        if expected == "UNSAT" and has_proof:
            dc = [os.path.join(args.tools, "drupcheck"), cnf, proof]
            if not args.lenient_proof:
                dc.append("--strict")
            dcode, dout, derr, dsecs = run(dc, args.check_timeout)
            r["check_seconds"] = dsecs
            if dcode != 0:
                r["fail"].append("drupcheck (%s): %s [%s]" % (dcode, derr.strip()[:500],
                                                            quote(dc)))
    if args.table:
        ccode, _, _, csecs = run(["cadical", "-q", cnf], args.timeout)
        r["cadical"] = csecs if ccode in (10, 20) else None
    if r["fail"]:
        with KEEP_LOCK:
            if not args.keep:
                args.keep = tempfile.mkdtemp(prefix="orvale-bench-fail-")
        dst = os.path.join(args.keep, name)
        r["kept"] = dst
        shutil.rmtree(dst, ignore_errors=True)
        shutil.copytree(d, dst)
    shutil.rmtree(d, ignore_errors=True)  # proofs can be large
    return r


def check_counts(table, name, r, code, text):
    """Compare this run with the instance's row of the search-preservation table."""
    row = table.get(name)
    if row is None:
        r["fail"].append("counts: no row in the table; record one with tests/counts/counts.py "
                         "--record --instances %s" % name)
        return
    if row["options"] != counts_table.DEFAULT_OPTIONS:
        r["fail"].append("counts: the table's row ran with options %r" % row["options"])
        return
    v = r["verdict"]
    if code == "timeout":
        v = "UNKNOWN"
    elif v not in ("SAT", "UNSAT", "UNKNOWN"):
        v = "ERROR: " + v
    diffs, _ = counts_table.compare(row, v, benchrun.parse_counts(text))
    r["fail"].extend("counts: " + d for d in diffs)


def main():
    args = parse_args()
    manifest = os.path.join(args.bench, "manifest.tsv") if args.bench else ""
    if not manifest or not os.path.isfile(manifest):
        print("bench: benchmark folder %s not found; skipping" % (args.bench or "(none given)"))
        return SKIP
    for t in ("modelcheck", "drupcheck"):
        if not os.access(os.path.join(args.tools, t), os.X_OK):
            print("bench: ERROR: tool %s not found in %s" % (t, args.tools), file=sys.stderr)
            return 1
    if args.table and shutil.which("cadical") is None:
        print("bench: ERROR: --table needs cadical in PATH", file=sys.stderr)
        return 1
    args.counts_rows = None
    if args.counts:
        try:
            args.counts_rows = counts_table.load_table(args.counts)
        except (counts_table.TableError, OSError) as e:
            print("bench: ERROR: %s" % e, file=sys.stderr)
            return 1
    rows = read_manifest(manifest, args.tier, [o for o in args.only.split(",") if o])
    if not rows:
        print("bench: no instance of tier '%s' in %s" % (args.tier, manifest), file=sys.stderr)
        return 1
    t0 = time.time()
    results = []
    with tempfile.TemporaryDirectory(prefix="orvale-bench-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futs = [pool.submit(check, args, work, row) for row in rows]
            for f in futs:
                r = f.result()
                results.append(r)
                status = "FAIL" if r["fail"] else "ok"
                extra = ""
                if "check_seconds" in r:
                    extra = ", proof checked in %.2f s" % r["check_seconds"]
                print("%-4s %-50s %-7s %8.2f s%s" % (status, r["name"], r["verdict"],
                                                     r["seconds"], extra))
                for msg in r["fail"]:
                    print("     %s\n     command: %s" % (msg, r["cmd"]))
                if r["fail"]:
                    print("     outputs kept in %s" % r["kept"])
                sys.stdout.flush()
    failed = [r for r in results if r["fail"]]
    if args.table:
        print_table(results)
    print("bench: tier %s, %d instances, %d failed, %.1f s" % (args.tier, len(results),
                                                              len(failed), time.time() - t0))
    return 1 if failed else 0


def print_table(results):
    print()
    print("| instance | verdict | conflicts | orvale s | cadical s |")
    print("|---|---|---|---|---|")
    for r in results:
        cad = "%.2f" % r["cadical"] if r["cadical"] is not None else "-"
        print("| %s | %s | %s | %.2f | %s |" % (r["name"], r["verdict"], r["conflicts"] or "-",
                                              r["seconds"], cad))
    tot_o = sum(r["seconds"] for r in results)
    tot_c = sum(r["cadical"] or 0 for r in results)
    print("| total (%d) | | | %.2f | %.2f |" % (len(results), tot_o, tot_c))
    print()


if __name__ == "__main__":
    sys.exit(main())
