#!/usr/bin/env python3
"""Side-by-side speed comparison of two orvale builds (and cadical) on benchmark instances.

For every selected instance the old build, the new build and (unless --no-cadical) cadical are
started at the same moment, so all three see the same machine load; --jobs instances run at once
(each takes two or three cores).  Time is the CPU time of each child (user + system, from
os.wait4), limited by --timeout CPU seconds; a run stopped there counts as unsolved, at the limit.

Printed per instance and in total: CPU seconds of each build, the ratio new/old (below 1: the
new build is faster), and propagations per CPU second of each build and of cadical.  The
propagation counts come from the statistics each solver prints: orvale's "c propagations : N",
and cadical's "c propagations: N", read from the same timed run (cadical runs with its default
verbosity and -n, no model output: its statistics are printed at the end and cost nothing
measurable).  A row is flagged when the two builds disagree on the verdict or on the counts
(conflicts, decisions, propagations, local search steps), since a speed change must not alter
the search; the script then exits 1.

    speed.py --old OLD/orvale --new build/release/orvale --tier quick --jobs 2
    speed.py --old A --new B --tier medium --filter 0.3 --plot cactus.png

--old-opts / --new-opts pass options to one side only, e.g. the same binary with and without
a technique: speed.py --old B --new B --new-opts=-reason-bump (with "=": the value starts with a dash).  The two searches then differ
on purpose, and their counts are not compared (verdicts still are).  The totals also give the
solved count and PAR-2 of each solver (an unsolved run counts twice the limit).

Several configurations of one build (the ablation of techniques): --config NAME=OPTS, given
once per configuration (an empty OPTS is the build as it is), runs --orvale (default
build/release/orvale) with each OPTS, and cadical -q beside them, on every instance.  --runs N
starts at most N solver runs at once, taken in instance order, so the runs of one instance start
together (use the number of cores you have); --jobs does not apply.  Printed per instance: each
configuration's CPU seconds; then, for each tier, for medium+hard when both are selected, and in
total, each configuration's solved count, PAR-2 and total CPU seconds.  A run answering
against the expected verdict, two answers that disagree, or an error fails the script (exit 1).
--tsv and --plot work as below (one line per configuration and cadical).  --peers [DIR] adds the
two peers of ../shared/peers (kissat and cadical 2.2; or those in DIR) as two more columns,
started with the configurations of each instance, with -n and their statistics read for
conflicts, decisions and propagations (--no-cadical then leaves out the Debian cadical):

    speed.py --config def= --config x=-some-technique --peers --no-cadical \
             --tier quick,medium,hard --timeout 120 --runs 9 --tsv out.tsv

    speed.py --config base= --config rb=-reason-bump --config tp=-target-phase \
             --tier quick,medium,hard --timeout 120 --runs 7 --tsv out.tsv --plot cactus.png

--filter MIN adds totals over the instances the old build needs at least MIN CPU seconds for.
--plot FILE.png draws the cactus plot (instances solved against CPU seconds, one line per
solver); it needs matplotlib (Debian: python3-matplotlib, e.g. under /usr/bin/python3).
"""

import concurrent.futures
import os
import re
import shlex
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrun  # noqa: E402

CADICAL_PROPS = re.compile(r"^c propagations:\s*(\d+)", re.M)
# The statistics lines of the peers in ../shared/peers (both print "c conflicts: N" and so on).
PEER_COUNTS = {f: re.compile(r"^c %s:\s*(\d+)" % f, re.M)
               for f in ("conflicts", "decisions", "propagations")}
PEERS = (("kissat", "kissat"), ("cadical-2.2", "cadical"))


def parse_args(argv):
    p = benchrun.argument_parser(__doc__)
    p.add_argument("--old", help="the reference orvale binary")
    p.add_argument("--new", help="the orvale binary to compare")
    p.add_argument("--config", action="append", default=[], metavar="NAME=OPTS",
                   help="a configuration of --orvale (repeat; instead of --old/--new)")
    p.add_argument("--orvale", default=os.path.join(benchrun.repo_root(), "build", "release",
                                                    "orvale"),
                   help="the binary the configurations run (default build/release/orvale)")
    p.add_argument("--runs", type=int, default=None, metavar="N",
                   help="with --config: solver runs at once (default: one instance at a time)")
    p.add_argument("--tier", default="quick", help="comma-separated tiers, or all (default quick)")
    p.add_argument("--instances", default="", help="comma-separated instance names "
                   "(instead of --tier)")
    p.add_argument("--jobs", type=int, default=2,
                   help="instances at once (default 2; each runs 2-3 solvers at once)")
    p.add_argument("--timeout", type=float, default=300.0, help="CPU seconds per run (300)")
    p.add_argument("--filter", type=float, default=None, metavar="MIN",
                   help="also total the instances whose old CPU time is at least MIN seconds")
    p.add_argument("--old-opts", default="", metavar="OPTS",
                   help="options passed to the old build (one string, split like a shell)")
    p.add_argument("--new-opts", default="", metavar="OPTS",
                   help="options passed to the new build (one string, split like a shell)")
    p.add_argument("--no-cadical", action="store_true", help="do not run cadical")
    p.add_argument("--peers", nargs="?", const=default_peers_dir(), default=None, metavar="DIR",
                   help="with --config: also run kissat and cadical from DIR (default "
                   "../shared/peers beside the repository) beside the configurations")
    p.add_argument("--plot", metavar="FILE.png", help="draw the cactus plot into FILE.png")
    p.add_argument("--tsv", metavar="FILE", help="also write the per-instance results as TSV")
    a = p.parse_args(argv)
    if a.jobs < 1 or a.timeout <= 0 or (a.runs is not None and a.runs < 1):
        p.error("--jobs, --runs and --timeout must be positive")
    if a.config:
        if a.old or a.new or a.old_opts or a.new_opts or a.filter is not None:
            p.error("--config does not go with --old/--new, their options or --filter")
        a.configs = []
        for c in a.config:
            name, eq, opts = c.partition("=")
            if not eq or not re.match(r"^[\w.+-]+$", name):
                p.error("--config %r: expected NAME=OPTS with a name of letters, digits, "
                        "'.', '+', '-' or '_'" % c)
            if name in ["cadical"] + [t for t, _ in PEERS] or name in [n for n, _ in a.configs]:
                p.error("--config %s: the name is taken" % name)
            a.configs.append((name, shlex.split(opts)))
    elif not (a.old and a.new):
        p.error("give --old and --new, or --config (at least one)")
    if a.peers is not None and not a.config:
        p.error("--peers goes with --config")
    return a


def default_peers_dir():
    return os.path.normpath(os.path.join(benchrun.repo_root(), "..", "shared", "peers"))


def solve_orvale(binary, opts, cnf, limit, work, tag):
    out = os.path.join(work, tag + ".out")
    run = benchrun.run_limited([binary] + opts + [cnf], limit, out)
    with open(out, errors="replace") as f:
        text = f.read()
    os.remove(out)
    v = benchrun.verdict(run, text, limit)
    return {"verdict": v, "cpu": run["cpu"], "counts": benchrun.parse_counts(text)}


def solve_cadical(cnf, limit, work, quiet=False):
    out = os.path.join(work, "cadical.out")
    run = benchrun.run_limited(["cadical"] + (["-q"] if quiet else []) + ["-n", cnf], limit, out)
    with open(out, errors="replace") as f:
        text = f.read()
    os.remove(out)
    v = {10: "SAT", 20: "UNSAT"}.get(run["rc"])
    if v is None:
        v = "UNKNOWN" if (run["wall_killed"] or run["cpu"] >= limit - 0.5) \
            else "ERROR: exit code %d" % run["rc"]
    m = CADICAL_PROPS.findall(text)
    return {"verdict": v, "cpu": run["cpu"], "counts": {"propagations": int(m[-1]) if m else None}}


def solve_peer(binary, cnf, limit, work):
    """A peer solver (kissat or cadical of ../shared/peers) with its statistics, no model."""
    out = os.path.join(work, "peer.out")
    run = benchrun.run_limited([binary, "-n", cnf], limit, out)
    with open(out, errors="replace") as f:
        text = f.read()
    os.remove(out)
    v = {10: "SAT", 20: "UNSAT"}.get(run["rc"])
    if v is None:
        # A peer stopped by the CPU limit may end on its own, a little short of it.
        v = "UNKNOWN" if (run["wall_killed"] or run["cpu"] >= 0.9 * limit) \
            else "ERROR: exit code %d" % run["rc"]
    counts = {}
    for f, rx in PEER_COUNTS.items():
        m = rx.findall(text)
        counts[f] = int(m[-1]) if m else None
    return {"verdict": v, "cpu": run["cpu"], "counts": counts}


def measure(args, row, work_root):
    cnf = os.path.join(args.bench, "cnf", row["name"])
    work = tempfile.mkdtemp(dir=work_root)
    jobs = [("old", lambda: solve_orvale(args.old, shlex.split(args.old_opts), cnf, args.timeout,
                                         work, "old")),
            ("new", lambda: solve_orvale(args.new, shlex.split(args.new_opts), cnf, args.timeout,
                                         work, "new"))]
    if not args.no_cadical:
        jobs.append(("cadical", lambda: solve_cadical(cnf, args.timeout, work)))
    results = {}
    threads = []
    for tag, fn in jobs:
        t = threading.Thread(target=lambda tag=tag, fn=fn: results.__setitem__(tag, fn()))
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    shutil.rmtree(work, ignore_errors=True)
    results["name"] = row["name"]
    results["expected"] = row.get("expected", "")
    results["same_search"] = args.old_opts == args.new_opts
    return results


def solved(r):
    return r["verdict"] in ("SAT", "UNSAT")


def mps(r):
    """Million propagations per CPU second, or None."""
    p = r["counts"].get("propagations")
    if p is None or r["cpu"] <= 0 or not solved(r):
        return None
    return p / r["cpu"] / 1e6


def fmt_time(r):
    if r is None:
        return "-"
    if solved(r):
        return "%.2f" % r["cpu"]
    return ">%.0f" % r["cpu"] if r["verdict"] == "UNKNOWN" else "ERR"


def fmt(x, pattern):
    return "-" if x is None else pattern % x


def flags(res):
    old, new = res["old"], res["new"]
    f = []
    for tag in ("old", "new", "cadical"):
        r = res.get(tag)
        if r and r["verdict"].startswith("ERROR"):
            f.append("%s %s" % (tag, r["verdict"]))
        elif r and solved(r) and res["expected"] in ("SAT", "UNSAT") \
                and r["verdict"] != res["expected"]:
            f.append("%s answers %s, expected %s" % (tag, r["verdict"], res["expected"]))
    if solved(old) and solved(new):
        if old["verdict"] != new["verdict"]:
            f.append("verdicts differ")
        elif res.get("same_search", True) and old["counts"] != new["counts"]:
            f.append("counts differ")
    return f


def par2(results, tag, limit):
    """Sum of CPU seconds, an unsolved run counted at twice the limit."""
    return sum(r[tag]["cpu"] if solved(r[tag]) else 2 * limit for r in results)


def totals(label, results, have_cadical, limit):
    """One summary line over RESULTS (unsolved runs count at their CPU time, the limit)."""
    if not results:
        return "%s: no instance" % label
    o = sum(r["old"]["cpu"] for r in results)
    n = sum(r["new"]["cpu"] for r in results)
    def rate(tag):
        ok = [r[tag] for r in results if mps(r[tag]) is not None]
        cpu = sum(x["cpu"] for x in ok)
        return sum(x["counts"]["propagations"] for x in ok) / cpu / 1e6 if cpu > 0 else None
    line = ("%s: %d instances, old %.2f s, new %.2f s, new/old %s; Mprops/s old %s, new %s"
            % (label, len(results), o, n, fmt(n / o if o > 0 else None, "%.3f"),
               fmt(rate("old"), "%.3f"), fmt(rate("new"), "%.3f")))
    if have_cadical:
        c = sum(r["cadical"]["cpu"] for r in results)
        line += "; cadical %.2f s, %s Mprops/s" % (c, fmt(rate("cadical"), "%.3f"))
    line += "; solved/PAR-2 " + ", ".join(
        "%s %d/%.1f" % (t, sum(1 for r in results if solved(r[t])), par2(results, t, limit))
        for t in ("old", "new", "cadical") if t in results[0])
    unsolved = {t: sum(1 for r in results if t in r and not solved(r[t]))
                for t in ("old", "new", "cadical")}
    if any(unsolved.values()):
        line += " (unsolved, counted at their CPU time: %s)" % ", ".join(
            "%s %d" % (t, k) for t, k in unsolved.items() if k)
    return line


def print_report(args, results):
    have_cad = not args.no_cadical
    w = max([len(r["name"]) for r in results] + [8])
    head = "%-*s %9s %9s %8s %9s %9s" % (w, "instance", "old s", "new s", "new/old",
                                         "old Mp/s", "new Mp/s")
    if have_cad:
        head += " %9s %9s" % ("cadical s", "cad Mp/s")
    print(head)
    for r in results:
        o, n = r["old"], r["new"]
        ratio = n["cpu"] / o["cpu"] if solved(o) and solved(n) and o["cpu"] > 0 else None
        line = "%-*s %9s %9s %8s %9s %9s" % (w, r["name"], fmt_time(o), fmt_time(n),
                                             fmt(ratio, "%.3f"), fmt(mps(o), "%.3f"),
                                             fmt(mps(n), "%.3f"))
        if have_cad:
            line += " %9s %9s" % (fmt_time(r["cadical"]), fmt(mps(r["cadical"]), "%.3f"))
        f = flags(r)
        if f:
            line += "  ! " + "; ".join(f)
        print(line)
    print()
    print(totals("total", results, have_cad, args.timeout))
    if args.filter is not None:
        sel = [r for r in results if r["old"]["cpu"] >= args.filter]
        print(totals("old >= %g s" % args.filter, sel, have_cad, args.timeout))
    flagged = [r["name"] for r in results if flags(r)]
    if flagged:
        print("flagged: %s" % ", ".join(flagged))


def write_tsv(path, results):
    with open(path, "w") as f:
        f.write("instance\tsolver\tverdict\tcpu_seconds\tconflicts\tdecisions\tpropagations\n")
        for r in results:
            for tag in ("old", "new", "cadical"):
                if tag not in r:
                    continue
                x = r[tag]
                c = x["counts"]
                f.write("\t".join([r["name"], tag, x["verdict"].split(":")[0], "%.3f" % x["cpu"]]
                                  + [str(c.get(k, "")) if c.get(k) is not None else "-"
                                     for k in benchrun.COUNT_FIELDS]) + "\n")


def finish_cactus(fig, ax, path, args, count):
    """Axes, title and legend of a cactus plot of `count` instances, saved to `path`."""
    from matplotlib import ticker
    ax.set_xscale("log")
    ax.set_xlabel("CPU seconds (limit %g s)" % args.timeout)
    ax.set_ylabel("instances solved (of %d)" % count)
    ax.set_title("cactus plot, %s" % ("instances " + args.instances if args.instances
                                      else "tier " + args.tier))
    ax.set_ylim(bottom=0)
    ax.yaxis.set_major_locator(ticker.MaxNLocator(integer=True))
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(loc="lower right", fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=120)


def plot(path, results, args, pyplot):
    fig, ax = pyplot.subplots(figsize=(8, 5))
    tags = [("old", "old: " + args.old), ("new", "new: " + args.new)]
    if not args.no_cadical:
        tags.append(("cadical", "cadical"))
    for tag, label in tags:
        times = sorted(r[tag]["cpu"] for r in results if solved(r[tag]))
        xs, ys = [], []
        for i, t in enumerate(times, 1):
            xs.append(max(t, 0.01))
            ys.append(i)
        ax.step(xs, ys, where="post", label="%s (%d solved)" % (label, len(times)))
    finish_cactus(fig, ax, path, args, len(results))


# ---- Several configurations (--config) ------------------------------------------------------------

def measure_configs(args, rows, work_root, progress):
    """Every configuration (and cadical) on every row, at most --runs runs at once, in row
    order.  Returns {name: {tag: result}}."""
    peers = {t: os.path.join(args.peers, b) for t, b in PEERS} if args.peers else {}
    tags = [n for n, _ in args.configs] + ([] if args.no_cadical else ["cadical"]) + list(peers)
    opts = dict(args.configs)
    runs = args.runs or len(tags)
    results = {r["name"]: {} for r in rows}
    left = {r["name"]: len(tags) for r in rows}
    lock = threading.Lock()

    def one(row, tag):
        cnf = os.path.join(args.bench, "cnf", row["name"])
        work = tempfile.mkdtemp(dir=work_root)
        try:
            if tag == "cadical":
                r = solve_cadical(cnf, args.timeout, work, quiet=True)
            elif tag in peers:
                r = solve_peer(peers[tag], cnf, args.timeout, work)
            else:
                r = solve_orvale(args.orvale, opts[tag], cnf, args.timeout, work, "run")
        finally:
            shutil.rmtree(work, ignore_errors=True)
        with lock:
            results[row["name"]][tag] = r
            left[row["name"]] -= 1
            if left[row["name"]] == 0:
                progress(row["name"], results[row["name"]], tags)

    with concurrent.futures.ThreadPoolExecutor(max_workers=runs) as pool:
        futs = [pool.submit(one, row, tag) for row in rows for tag in tags]
        for f in futs:
            f.result()
    return results, tags


def config_flags(res, expected):
    f = []
    answers = set()
    for tag, r in res.items():
        if r["verdict"].startswith("ERROR"):
            f.append("%s %s" % (tag, r["verdict"]))
        elif solved(r):
            answers.add(r["verdict"])
            if expected in ("SAT", "UNSAT") and r["verdict"] != expected:
                f.append("%s answers %s, expected %s" % (tag, r["verdict"], expected))
    if len(answers) > 1:
        f.append("answers differ")
    return f


def config_groups(rows):
    """(label, rows) for each selected tier, medium+hard when both are there, and all."""
    tiers = []
    for r in rows:
        if r.get("tier") not in tiers:
            tiers.append(r.get("tier"))
    groups = [("tier " + t, [r for r in rows if r.get("tier") == t]) for t in tiers]
    if "medium" in tiers and "hard" in tiers:
        groups.append(("medium+hard", [r for r in rows if r.get("tier") in ("medium", "hard")]))
    if len(tiers) > 1:
        groups.append(("all", rows))
    return groups


def config_totals(results, rows, tag, limit):
    rs = [results[r["name"]][tag] for r in rows]
    return (sum(1 for x in rs if solved(x)),
            sum(x["cpu"] if solved(x) else 2 * limit for x in rs),
            sum(x["cpu"] for x in rs))


def print_configs(args, rows, results, tags):
    w = max([len(r["name"]) for r in rows] + [8])
    cw = max([len(t) for t in tags] + [8])
    print("%-*s %-6s" % (w, "instance", "tier") + "".join(" %*s" % (cw, t) for t in tags))
    bad = []
    for row in rows:
        res = results[row["name"]]
        line = "%-*s %-6s" % (w, row["name"], row.get("tier", "")) + "".join(
            " %*s" % (cw, fmt_time(res[t])) for t in tags)
        f = config_flags(res, row.get("expected", ""))
        if f:
            line += "  ! " + "; ".join(f)
            bad.append(row["name"])
        print(line)
    for label, grp in config_groups(rows):
        print()
        print("%s: %d instances (PAR-2: an unsolved run counts %g s)"
              % (label, len(grp), 2 * args.timeout))
        print("  %-*s %7s %10s %10s" % (cw, "config", "solved", "PAR-2", "CPU s"))
        for t in tags:
            k, p2, cpu = config_totals(results, grp, t, args.timeout)
            print("  %-*s %7d %10.1f %10.1f" % (cw, t, k, p2, cpu))
    if bad:
        print("flagged: %s" % ", ".join(bad))
    return bad


def write_configs_tsv(path, rows, results, tags, config_opts):
    with open(path, "w") as f:
        f.write("instance\ttier\tsolver\toptions\tverdict\tcpu_seconds\t"
                + "\t".join(benchrun.COUNT_FIELDS) + "\n")
        opts = {n: " ".join(o) for n, o in config_opts.items()}
        for row in rows:
            for t in tags:
                x = results[row["name"]][t]
                c = x["counts"]
                f.write("\t".join([row["name"], row.get("tier", ""), t, opts.get(t, ""),
                                   x["verdict"].split(":")[0], "%.3f" % x["cpu"]]
                                  + [str(c[k]) if c.get(k) is not None else "-"
                                     for k in benchrun.COUNT_FIELDS]) + "\n")


def plot_configs(path, args, rows, results, tags, pyplot):
    fig, ax = pyplot.subplots(figsize=(8, 5))
    opts = dict(args.configs)
    for t in tags:
        times = sorted(results[r["name"]][t]["cpu"] for r in rows
                       if solved(results[r["name"]][t]))
        label = t if t not in opts else "%s (%s)" % (t, " ".join(opts[t]) or "no options")
        ax.step([max(x, 0.01) for x in times], list(range(1, len(times) + 1)), where="post",
                label="%s: %d solved" % (label, len(times)))
    finish_cactus(fig, ax, path, args, len(rows))


def main_configs(args, rows, pyplot):
    done = [0]

    def progress(name, res, tags):
        done[0] += 1
        print("[%d/%d] %s: %s" % (done[0], len(rows), name,
                                  ", ".join("%s %s" % (t, fmt_time(res[t])) for t in tags)),
              file=sys.stderr, flush=True)
    with tempfile.TemporaryDirectory(prefix="orvale-speed-") as work:
        results, tags = measure_configs(args, rows, work, progress)
    bad = print_configs(args, rows, results, tags)
    if args.tsv:
        write_configs_tsv(args.tsv, rows, results, tags, dict(args.configs))
    if pyplot is not None:
        plot_configs(args.plot, args, rows, results, tags, pyplot)
        print("cactus plot: %s" % args.plot)
    return 1 if bad else 0


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    pyplot = None
    if args.plot:
        try:
            import matplotlib
            matplotlib.use("Agg")
            from matplotlib import pyplot
        except ImportError:
            print("speed: --plot needs matplotlib, which %s lacks (Debian: apt-get install "
                  "python3-matplotlib, then run this script with /usr/bin/python3)"
                  % sys.executable, file=sys.stderr)
            return 2
    for b in ([args.orvale] if args.config else [args.old, args.new]):
        if not os.access(b, os.X_OK):
            print("speed: ERROR: %s is not an executable" % b, file=sys.stderr)
            return 2
    if args.peers is not None:
        for _, b in PEERS:
            if not os.access(os.path.join(args.peers, b), os.X_OK):
                print("speed: ERROR: %s is not an executable" % os.path.join(args.peers, b),
                      file=sys.stderr)
                return 2
    if not args.no_cadical and shutil.which("cadical") is None:
        print("speed: ERROR: cadical is not in PATH (or use --no-cadical)", file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(args.bench, "manifest.tsv")):
        print("speed: ERROR: benchmark folder %s not found (no manifest.tsv)" % args.bench,
              file=sys.stderr)
        return 2
    try:
        rows = benchrun.select(benchrun.read_manifest(args.bench),
                               [t for t in args.tier.split(",") if t],
                               [i for i in args.instances.split(",") if i])
    except ValueError as e:
        print("speed: ERROR: %s" % e, file=sys.stderr)
        return 2
    if not rows:
        print("speed: ERROR: nothing selected", file=sys.stderr)
        return 2
    if args.config:
        return main_configs(args, rows, pyplot)
    results = {}
    with tempfile.TemporaryDirectory(prefix="orvale-speed-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futs = {pool.submit(measure, args, r, work): r["name"] for r in rows}
            for k, f in enumerate(concurrent.futures.as_completed(futs), 1):
                r = f.result()
                results[r["name"]] = r
                print("[%d/%d] %s: old %s s, new %s s" % (k, len(rows), r["name"],
                                                          fmt_time(r["old"]),
                                                          fmt_time(r["new"])),
                      file=sys.stderr, flush=True)
    ordered = [results[r["name"]] for r in rows]
    print_report(args, ordered)
    if args.tsv:
        write_tsv(args.tsv, ordered)
    if pyplot is not None:
        plot(args.plot, ordered, args, pyplot)
        print("cactus plot: %s" % args.plot)
    return 1 if any(flags(r) for r in ordered) else 0


if __name__ == "__main__":
    sys.exit(main())
