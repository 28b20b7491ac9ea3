#!/usr/bin/env python3
"""Search-preservation check: orvale's verdict and search counts against a recorded table.

The table (default: counts.tsv beside this script) holds, for every quick, medium and hard
instance of the shared benchmark set, the verdict and the conflicts, decisions and propagations of one
run, and ls_steps, the steps of all its local search runs together (many formulas are solved by
the local search without a conflict), with the CPU seconds it took, the CPU limit it ran under
and the options it used ("default": none).  A change that is meant to leave the search alone (a faster data structure,
a leaner loop) must reproduce every row exactly; this script runs a build against the table and
reports every difference.

    counts.py --orvale build/release/orvale --tier quick --jobs 4
    counts.py --orvale build/release/orvale --instances qg6-12,hanoi5 --timeout 60
    counts.py --orvale build/release/orvale --record      # re-record quick + medium

Rows recorded as UNKNOWN (no answer within their CPU limit) have no counts to compare, since
the counts of an interrupted run depend on where the limit struck: such a row only fails when
the build gives a wrong answer or an error; an answer it now finds is reported as a note.  Rows
whose recorded CPU time exceeds --timeout are skipped (and listed), so a short run over a tier
checks what fits.  A row whose run hits the timeout fails: it could not be verified.

--record runs the selected instances of the manifest (default tiers quick and medium) with
--opts and rewrites their rows of the table (other rows are kept); nothing is written when a
run fails or answers against the manifest's expected verdict.  A change that alters the search
on purpose re-records the table in the same commit.

Exit codes: 0 every checked row matches (or the table was recorded), 1 a difference, a failed
or unverified run, 2 bad usage, 77 benchmark folder absent.
"""

import concurrent.futures
import os
import shlex
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrun  # noqa: E402

COLUMNS = ("instance", "tier", "verdict", "conflicts", "decisions", "propagations", "ls_steps",
           "cpu_seconds", "timeout", "options")
DEFAULT_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "counts.tsv")
DEFAULT_OPTIONS = "default"


class TableError(Exception):
    pass


def load_table(path):
    """The rows of the table as an ordered dict instance -> row (dict of strings)."""
    rows = {}
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        missing = [c for c in COLUMNS if c not in header]
        if missing:
            raise TableError("%s: header lacks column(s) %s" % (path, ", ".join(missing)))
        for n, line in enumerate(f, 2):
            if not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(header):
                raise TableError("%s:%d: %d fields, the header has %d"
                                 % (path, n, len(fields), len(header)))
            row = dict(zip(header, fields))
            if row["verdict"] not in ("SAT", "UNSAT", "UNKNOWN"):
                raise TableError("%s:%d: bad verdict %r" % (path, n, row["verdict"]))
            if row["verdict"] != "UNKNOWN":
                for c in benchrun.COUNT_FIELDS:
                    if not row[c].isdigit():
                        raise TableError("%s:%d: bad %s %r" % (path, n, c, row[c]))
            rows[row["instance"]] = row
    return rows


def write_table(path, rows):
    """Write ROWS (iterable of dicts) atomically."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for r in rows:
            f.write("\t".join(str(r[c]) for c in COLUMNS) + "\n")
    os.replace(tmp, path)


def row_options(row):
    opts = row.get("options", DEFAULT_OPTIONS)
    return [] if opts == DEFAULT_OPTIONS else shlex.split(opts)


def compare(row, verdict, counts):
    """(differences, note) of one run (VERDICT, COUNTS) against the table ROW."""
    if verdict.startswith("ERROR"):
        return [verdict], None
    if row["verdict"] == "UNKNOWN":
        if verdict != "UNKNOWN":
            return [], "answers %s; the table has no answer within %s s" % (verdict,
                                                                         row["timeout"])
        return [], None
    if verdict == "UNKNOWN":
        return ["no answer within the limit (the table: %s in %s s)"
                % (row["verdict"], row["cpu_seconds"])], None
    diffs = []
    if verdict != row["verdict"]:
        diffs.append("verdict %s, the table has %s" % (verdict, row["verdict"]))
    for c in benchrun.COUNT_FIELDS:
        want = int(row[c])
        got = counts.get(c)
        if got is None:
            diffs.append("%s missing from the statistics" % c)
        elif got != want:
            diffs.append("%s %d, the table has %d (%+d)" % (c, got, want, got - want))
    return diffs, None


def solve(orvale, cnf, opts, cpu_limit, out_path):
    run = benchrun.run_limited([orvale] + opts + [cnf], cpu_limit, out_path,
                               out_path + ".err")
    with open(out_path, errors="replace") as f:
        text = f.read()
    v = benchrun.verdict(run, text, cpu_limit)
    if v.startswith("ERROR"):
        with open(out_path + ".err", errors="replace") as f:
            err = f.read().strip()
        if err:
            v += ": " + err[-300:]
    return v, benchrun.parse_counts(text), run


def parse_args(argv):
    p = benchrun.argument_parser(__doc__)
    p.add_argument("--orvale", required=True, help="the orvale binary to run")
    p.add_argument("--table", default=DEFAULT_TABLE, help="the table (default: %(default)s)")
    p.add_argument("--tier", default="",
                   help="comma-separated tiers (quick, medium, ...; all); default: every row "
                   "of the table, or quick,medium with --record")
    p.add_argument("--instances", default="", help="comma-separated instance names")
    p.add_argument("--jobs", type=int, default=4, help="runs in parallel (default 4)")
    p.add_argument("--timeout", type=float, default=600.0,
                   help="CPU seconds per run (default 600, the recording's limit)")
    p.add_argument("--record", action="store_true", help="re-record the selected rows")
    p.add_argument("--opts", default="", help="solver options of a recording (--record only; "
                   "a check runs every row with its recorded options)")
    p.add_argument("--keep", help="directory for the outputs of differing runs "
                   "(default: a new temporary one, printed)")
    a = p.parse_args(argv)
    if a.opts and not a.record:
        p.error("--opts only applies to --record")
    if a.jobs < 1 or a.timeout <= 0:
        p.error("--jobs and --timeout must be positive")
    a.tiers = [t for t in a.tier.split(",") if t]
    a.instance_list = [i for i in a.instances.split(",") if i]
    return a


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    manifest = os.path.join(args.bench, "manifest.tsv")
    if not os.path.isfile(manifest):
        print("counts: benchmark folder %s not found (no manifest.tsv); skipping" % args.bench)
        return benchrun.SKIP
    if not os.access(args.orvale, os.X_OK):
        print("counts: ERROR: %s is not an executable" % args.orvale, file=sys.stderr)
        return 2
    try:
        table = load_table(args.table) if os.path.exists(args.table) else {}
        if not table and not args.record:
            raise TableError("%s: no such table (record one with --record)" % args.table)
        if args.record:
            rows = benchrun.select(benchrun.read_manifest(args.bench),
                                   args.tiers or ["quick", "medium"], args.instance_list)
        else:
            rows = benchrun.select(list(table.values()), args.tiers or ["all"],
                                   args.instance_list, key="instance")
    except (TableError, ValueError, OSError) as e:
        print("counts: ERROR: %s" % e, file=sys.stderr)
        return 2
    if args.tiers and args.instance_list:
        print("counts: note: --instances given, --tier ignored")
    if not rows:
        print("counts: ERROR: nothing selected", file=sys.stderr)
        return 2
    return record(args, rows, table) if args.record else check(args, rows)


def run_all(args, jobs, work, fn):
    """Run FN(job, work_dir) for each job on a pool, yielding the results as they finish."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futs = [pool.submit(fn, j, work) for j in jobs]
        for f in concurrent.futures.as_completed(futs):
            yield f.result()


def check(args, rows):
    skipped = [r for r in rows if r["verdict"] != "UNKNOWN"
               and float(r["cpu_seconds"]) > args.timeout]
    # Longest first (by the recorded time), so a long run does not start last.
    todo = sorted((r for r in rows if r not in skipped), key=lambda r: -float(r["cpu_seconds"]))
    keep_lock = threading.Lock()

    def one(row, work):
        name = row["instance"]
        out = os.path.join(work, name + ".out")
        v, counts, run = solve(args.orvale, os.path.join(args.bench, "cnf", name),
                               row_options(row), args.timeout, out)
        diffs, note = compare(row, v, counts)
        kept = None
        if diffs:
            with keep_lock:
                if not args.keep:
                    args.keep = tempfile.mkdtemp(prefix="orvale-counts-")
                os.makedirs(args.keep, exist_ok=True)
            kept = os.path.join(args.keep, name + ".out")
            shutil.copyfile(out, kept)
        for p in (out, out + ".err"):
            os.remove(p)
        return row, v, counts, run, diffs, note, kept

    t0 = time.time()
    failed = []
    notes = 0
    with tempfile.TemporaryDirectory(prefix="orvale-counts-") as work:
        for row, v, counts, run, diffs, note, kept in run_all(args, todo, work, one):
            status = "DIFF" if diffs else "ok"
            print("%-4s %-50s %-7s %10s %7.2f s" % (status, row["instance"], v.split(":")[0],
                                                   counts["conflicts"], run["cpu"]))
            for d in diffs:
                print("     %s" % d)
            if kept:
                print("     output kept in %s" % kept)
            if note:
                notes += 1
                print("     note: %s" % note)
            if diffs:
                failed.append((row["instance"], diffs))
            sys.stdout.flush()
    for r in skipped:
        print("skip %-50s the table needs %s s, above --timeout %g"
              % (r["instance"], r["cpu_seconds"], args.timeout))
    print("counts: %d checked, %d differ, %d skipped, %d note(s), %.1f s (table %s)"
          % (len(todo), len(failed), len(skipped), notes, time.time() - t0, args.table))
    if failed:
        print("counts: DIFFERENCES in %s" % ", ".join(n for n, _ in failed))
    return 1 if failed else 0


def record(args, rows, table):
    opts = shlex.split(args.opts)

    def one(row, work):
        name = row["name"]
        v, counts, run = solve(args.orvale, os.path.join(args.bench, "cnf", name), opts,
                               args.timeout, os.path.join(work, name + ".out"))
        os.remove(os.path.join(work, name + ".out"))
        os.remove(os.path.join(work, name + ".out.err"))
        return row, v, counts, run

    # Longest first (by the table's time, else by the manifest's), so a long run does not start
    # last.
    def guess(r):
        try:
            return float(table[r["name"]]["cpu_seconds"]) if r["name"] in table \
                else float(r.get("cadical_seconds", 0))
        except ValueError:
            return 0.0
    rows = sorted(rows, key=lambda r: -guess(r))
    t0 = time.time()
    new, errors = {}, []
    with tempfile.TemporaryDirectory(prefix="orvale-counts-") as work:
        for row, v, counts, run in run_all(args, rows, work, one):
            name = row["name"]
            problem = None
            if v.startswith("ERROR"):
                problem = v
            elif v != "UNKNOWN" and row.get("expected") in ("SAT", "UNSAT") \
                    and v != row["expected"]:
                problem = "answers %s, the manifest expects %s" % (v, row["expected"])
            elif v != "UNKNOWN" and None in counts.values():
                problem = "statistics lack a count"
            print("%-5s %-50s %-7s %10s %7.2f s" % ("FAIL" if problem else "rec", name,
                                                    v.split(":")[0], counts["conflicts"],
                                                    run["cpu"]))
            if problem:
                print("      %s" % problem)
                errors.append(name)
                continue
            known = v != "UNKNOWN"
            new[name] = {"instance": name, "tier": row.get("tier", ""), "verdict": v,
                         "conflicts": counts["conflicts"] if known else "-",
                         "decisions": counts["decisions"] if known else "-",
                         "propagations": counts["propagations"] if known else "-",
                         "ls_steps": counts["ls_steps"] if known else "-",
                         "cpu_seconds": "%.2f" % run["cpu"], "timeout": "%g" % args.timeout,
                         "options": args.opts or DEFAULT_OPTIONS}
            sys.stdout.flush()
    if errors:
        print("counts: %d run(s) failed (%s); the table is unchanged"
              % (len(errors), ", ".join(errors)))
        return 1
    # Keep the manifest's order; rows of instances no longer selected stay as they were.
    order = [r["name"] for r in benchrun.read_manifest(args.bench)]
    merged = dict(table)
    merged.update(new)
    ordered = [merged[n] for n in order if n in merged]
    ordered += [merged[n] for n in merged if n not in order]
    write_table(args.table, ordered)
    print("counts: recorded %d row(s) into %s (%d rows), %.1f s"
          % (len(new), args.table, len(ordered), time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
