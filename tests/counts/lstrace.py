#!/usr/bin/env python3
"""Compares the local search runs of two orvale builds made with -DORVALE_LS_TRACE=ON.

Such a build prints one line per local search run on standard error: a digest of the flipped
variables in order and of the state the run ends in (clause weights, scores, assignment, best
assignment, conflict rates; see utils/zerva_search.cc).  A change of the local search's data
layout or construction must leave every line unchanged.  For every selected instance and every
option set, both builds run with a conflict limit, and the lines are compared one by one; the
script prints the instances that differ and exits 1 if any does.  The default option sets are
the default search, -classic, and early rephasing (-state_change=20 -restarts_gap=5), under which
the runs started from the propagated trail and from the longest trail come within a few thousand
conflicts.

    cmake -S . -B build/trace -DCMAKE_BUILD_TYPE=Release -DORVALE_TESTS=OFF -DORVALE_LS_TRACE=ON
    lstrace.py --old OLD/build/trace/orvale --new build/trace/orvale --tier quick,medium --jobs 3
    lstrace.py --old A --new B --files big.cnf --opts=-classic --opts= --conf-lim 2000
"""

import concurrent.futures
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrun  # noqa: E402


def parse_args(argv):
    p = benchrun.argument_parser(__doc__)
    p.add_argument("--old", required=True, help="the reference build (with ORVALE_LS_TRACE)")
    p.add_argument("--new", required=True, help="the build to compare (with ORVALE_LS_TRACE)")
    p.add_argument("--tier", default="", help="comma-separated tiers, or all (default quick, "
                   "unless instances or files are named)")
    p.add_argument("--instances", default="", help="comma-separated instance names")
    p.add_argument("--files", nargs="*", default=[], help="further CNF files")
    p.add_argument("--opts", action="append", default=None, metavar="OPTS",
                   help="an option set (repeat; default: the default search, -classic, and "
                   "-state_change=20 -restarts_gap=5)")
    p.add_argument("--conf-lim", type=int, default=200000, help="conflicts per run (200000)")
    p.add_argument("--timeout", type=float, default=60.0,
                   help="CPU seconds per run (60); a run stopped there is compared as far as "
                   "both got")
    p.add_argument("--jobs", type=int, default=2, help="runs at once (default 2)")
    return p.parse_args(argv)


def traces(binary, opts, path, conf_lim, timeout, tmp):
    """The digest lines of one run, and whether a limit of the run's time stopped it."""
    fd, out = tempfile.mkstemp(dir=tmp)
    os.close(fd)
    err = out + ".err"
    cmd = [binary, "-conf-lim=%d" % conf_lim] + shlex.split(opts) + [path]
    run = benchrun.run_limited(cmd, timeout, out, err)
    with open(err) as f:
        lines = [l.rstrip("\n") for l in f if l.startswith("lstrace ")]
    os.unlink(out)
    os.unlink(err)
    # The CPU limit ends a run with its statistics and exit 0, like the conflict limit: a run
    # that used up its CPU seconds was cut, wherever its last local search run stood.
    cut = run["rc"] not in (0, 10, 20) or run["wall_killed"] or run["cpu"] >= 0.98 * timeout
    return lines, run["rc"], cut


def main(argv):
    args = parse_args(argv)
    jobs = []
    tiers = [t for t in args.tier.split(",") if t]
    names = [n for n in args.instances.split(",") if n]
    if not tiers and not names and not args.files:
        tiers = ["quick"]
    if tiers or names:
        rows = benchrun.select(benchrun.read_manifest(args.bench), tiers, names)
        jobs += [os.path.join(args.bench, "cnf", r["name"]) for r in rows]
    jobs += args.files
    # The default search, the original one, and rephasing from the start, which makes runs from
    # the propagated trail and from the longest trail within a few thousand conflicts.
    option_sets = args.opts if args.opts is not None else [
        "", "-classic", "-state_change=20 -restarts_gap=5"]
    work = [(path, opts) for path in jobs for opts in option_sets]

    differ = 0
    runs = 0
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        def both(item):
            path, opts = item
            old = traces(args.old, opts, path, args.conf_lim, args.timeout, tmp)
            new = traces(args.new, opts, path, args.conf_lim, args.timeout, tmp)
            return item, old, new
        for (path, opts), (old, old_rc, old_cut), (new, new_rc, new_cut) in pool.map(both, work):
            name = os.path.basename(path)
            # A run stopped by the time limit is compared as far as it got, its last local
            # search run (which the limit may have stopped anywhere) left out.
            cut = old_cut or new_cut
            n = max(0, min(len(old), len(new)) - 1) if cut else max(len(old), len(new))
            runs += n
            if old[:n] == new[:n] and (cut or (old == new and old_rc == new_rc)):
                print("same    %-45s %-12s %3d runs%s" % (name, opts or "default", n,
                                                          " (cut by the time limit)" if cut else ""))
                continue
            differ += 1
            print("DIFFER  %-45s %-12s exit %d/%d, %d/%d runs" %
                  (name, opts or "default", old_rc, new_rc, len(old), len(new)))
            for k in range(max(len(old), len(new))):
                a = old[k] if k < len(old) else "(none)"
                b = new[k] if k < len(new) else "(none)"
                if a != b:
                    print("   old: " + a)
                    print("   new: " + b)
                    break
    print("%d instance/option pairs, %d local search runs compared, %d differ" %
          (len(work), runs, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
