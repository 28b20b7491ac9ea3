#!/usr/bin/env python3
"""Peak resident memory of orvale beside kissat and cadical, side by side.

Every case runs the three solvers at the same moment (--jobs cases at once, so at most
3 * --jobs solvers): orvale, ../shared/peers/kissat and ../shared/peers/cadical.  The peak RSS
of each is the child's own maximum resident set size (ru_maxrss from os.wait4), which does not
depend on the load of the machine; the CPU seconds are printed beside it.  The cases:

  - the largest shared instances (--shared N, by clause count in the manifest, default 5), run
    to the end (--timeout CPU seconds);
  - generated formulas (tests/tools/cnfgen, built with the tests) of --sizes variables: random
    3-SAT at ratio 4.26 (rand3) and Tseitin parity on a random connected graph with an even
    charge (parity, satisfiable, whose vertex count is chosen to give about the number of
    variables asked for), stopped after --conflicts conflicts (orvale -conf-lim=N,
    kissat --conflicts=N, cadical -c N).

Printed per case: the formula's variables and clauses, each solver's peak in MB (here and
below the kilobytes the kernel counts, divided by 1000, as /usr/bin/time -f %M gives them) and
CPU seconds, and the ratios orvale/kissat and orvale/cadical (below 1: orvale needs less).

--phases FILE runs orvale alone on FILE (or, with --generate "FAMILY SEED N [ARG]", on a formula
cnfgen writes) with line-buffered output and samples its resident memory every 20 ms, and prints
for each phase of the run (reading, preprocessing, each local search run, the search) the
largest resident size seen in it, the high-water mark at its end and its wall-clock seconds.

    memory.py --jobs 1
    memory.py --sizes 100000 --families rand3 --shared 0
    memory.py --phases big.cnf --orvale-opts=-conf-lim=10000
    memory.py --phases --generate "rand3 1 3333333 3.0"
"""

import concurrent.futures
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrun  # noqa: E402

ROOT = benchrun.repo_root()
PEERS = os.path.normpath(os.path.join(ROOT, "..", "shared", "peers"))


def parse_args(argv):
    p = benchrun.argument_parser(__doc__)
    p.add_argument("--orvale", default=os.path.join(ROOT, "build", "release", "orvale"))
    p.add_argument("--orvale-opts", default="", metavar="OPTS", help="options of orvale")
    p.add_argument("--kissat", default=os.path.join(PEERS, "kissat"))
    p.add_argument("--cadical", default=os.path.join(PEERS, "cadical"))
    p.add_argument("--cnfgen", default=os.path.join(ROOT, "build", "release", "tests", "cnfgen"))
    p.add_argument("--shared", type=int, default=5, help="largest shared instances (5)")
    p.add_argument("--sizes", default="100000,1000000,3000000",
                   help="variables of the generated formulas (100000,1000000,3000000)")
    p.add_argument("--families", default="rand3,parity", help="generated families (rand3,parity)")
    p.add_argument("--conflicts", type=int, default=2000,
                   help="conflict limit on the generated formulas (2000)")
    p.add_argument("--timeout", type=float, default=600.0, help="CPU seconds per run (600)")
    p.add_argument("--jobs", type=int, default=1, help="cases at once, three solvers each (1)")
    p.add_argument("--phases", nargs="?", const="", default=None, metavar="FILE",
                   help="the memory of orvale's phases on FILE (or on --generate's formula)")
    p.add_argument("--generate", default="", metavar="'FAMILY SEED N [ARG]'",
                   help="with --phases: the cnfgen arguments of the formula")
    p.add_argument("--tmp", default=None, help="folder for generated formulas (default: a "
                   "temporary one, removed at the end)")
    return p.parse_args(argv)


def header(path):
    """(variables, clauses) of the DIMACS header of PATH (gzip handled by zcat)."""
    cmd = ["zcat", "-f", path]
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True) as p:
        for line in p.stdout:
            if line.startswith("p "):
                f = line.split()
                p.kill()
                return int(f[2]), int(f[3])
    return None, None


def run_one(cmd, timeout):
    """Peak RSS (MB), CPU seconds and exit code of CMD, its output discarded."""
    t0 = time.time()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(cmd, stdout=null, stderr=null, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    soft = int(timeout)
    try:
        resource.prlimit(proc.pid, resource.RLIMIT_CPU, (soft, soft + 5))
    except (ProcessLookupError, PermissionError):
        pass
    timer = threading.Timer(max(3 * timeout, timeout + 60),
                            lambda: os.killpg(proc.pid, signal.SIGKILL))
    timer.start()
    try:
        _, status, ru = os.wait4(proc.pid, 0)
    finally:
        timer.cancel()
    proc.returncode = 0
    return {"mb": ru.ru_maxrss / 1000.0, "cpu": ru.ru_utime + ru.ru_stime,
            "rc": os.waitstatus_to_exitcode(status), "wall": time.time() - t0}


def commands(args, path, limit):
    o = [args.orvale] + shlex.split(args.orvale_opts)
    k = [args.kissat, "-q", "-n"]
    c = [args.cadical, "-q", "-n"]
    if limit:
        o.append("-conf-lim=%d" % limit)
        k.append("--conflicts=%d" % limit)
        c += ["-c", str(limit)]
    return [o + [path], k + [path], c + [path]]


def generate(args, fam, n, seed, folder):
    """Writes a formula of about N variables of family FAM; returns its path."""
    if fam == "rand3":
        gen = ["rand3", str(seed), str(n)]
    elif fam == "parity":
        # A connected random graph of V vertices has about 1.43 V edges, one variable each.
        gen = ["parity", str(seed), str(max(2, round(n / 1.433))), "sat"]
    else:
        raise SystemExit("memory.py: unknown family %s" % fam)
    path = os.path.join(folder, "%s-%d.cnf" % (fam, n))
    if not os.path.exists(path):
        with open(path, "w") as f:
            subprocess.run([args.cnfgen] + gen, stdout=f, check=True)
    return path


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def compare(args, tmp):
    cases = []
    if args.shared > 0:
        rows = benchrun.read_manifest(args.bench)
        rows.sort(key=lambda r: -int(r["clauses"]))
        for r in rows[:args.shared]:
            cases.append((r["name"].replace(".cnf.gz", ""),
                          os.path.join(args.bench, "cnf", r["name"]), 0))
    for fam in [f for f in args.families.split(",") if f]:
        for n in [int(float(s)) for s in args.sizes.split(",") if s]:
            cases.append(("%s %d" % (fam, n), (fam, n), args.conflicts))

    def one(case):
        name, src, limit = case
        path = generate(args, src[0], src[1], 1, tmp) if isinstance(src, tuple) else src
        nv, nc = header(path)
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            res = list(pool.map(lambda cmd: run_one(cmd, args.timeout),
                                commands(args, path, limit)))
        return name, nv, nc, limit, res

    print("%-22s %9s %9s %6s | %9s %9s %9s | %7s %7s | %7s %7s %7s" %
          ("case", "vars", "clauses", "limit", "orvale MB", "kissat MB", "cadical MB",
           "o/k", "o/c", "o s", "k s", "c s"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, nv, nc, limit, (o, k, c) in pool.map(one, cases):
            print("%-22s %9d %9d %6s | %9.1f %9.1f %9.1f | %7s %7s | %7.1f %7.1f %7.1f" %
                  (name, nv, nc, limit or "-", o["mb"], k["mb"], c["mb"], ratio(o["mb"], k["mb"]),
                   ratio(o["mb"], c["mb"]), o["cpu"], k["cpu"], c["cpu"]), flush=True)
            for who, r in (("orvale", o), ("kissat", k), ("cadical", c)):
                if r["rc"] not in (0, 10, 20):
                    print("   %s ended with exit code %d" % (who, r["rc"]))
    return 0


# The lines of orvale's output that end a phase, and the phase they end.
PHASE_END = [
    (re.compile(r"^c \|  Parse time:"), "reading"),
    (re.compile(r"^c \|  Simplification time:"), "preprocessing"),
    (re.compile(r"^c LS_\w+ res\(\d+th\)"), "local search"),
]


def phases(args, tmp):
    path = args.phases
    if args.generate:
        gen = args.generate.split()
        path = os.path.join(tmp, "phases.cnf")
        t0 = time.time()
        with open(path, "w") as f:
            subprocess.run([args.cnfgen] + gen, stdout=f, check=True)
        print("generated %s in %.1f s (%.0f MB)" % (" ".join(gen), time.time() - t0,
                                                    os.path.getsize(path) / 1e6))
    if not path:
        raise SystemExit("memory.py: --phases needs a FILE or --generate")
    nv, nc = header(path)
    print("formula: %d variables, %d clauses" % (nv, nc))
    cmd = ["stdbuf", "-oL", args.orvale] + shlex.split(args.orvale_opts) + [path]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    state = {"rss": 0, "hwm": 0, "max": 0}
    lock = threading.Lock()

    def sample():
        while proc.poll() is None:
            try:
                with open("/proc/%d/status" % proc.pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            rss = int(line.split()[1]) / 1000.0
                        elif line.startswith("VmHWM:"):
                            hwm = int(line.split()[1]) / 1000.0
                with lock:
                    state["rss"], state["hwm"] = rss, hwm
                    state["max"] = max(state["max"], rss)
            except (OSError, UnboundLocalError):
                pass
            time.sleep(0.02)

    t = threading.Thread(target=sample, daemon=True)
    t.start()
    rows = []
    t_phase = time.time()
    answer = None
    for line in proc.stdout:
        if line.startswith("s "):
            answer = line.strip()
        for rx, name in PHASE_END:
            if rx.match(line):
                time.sleep(0.05)  # one more sample
                with lock:
                    rows.append((name, state["max"], state["hwm"], time.time() - t_phase))
                    state["max"] = state["rss"]
                t_phase = time.time()
    proc.wait()
    with lock:
        rows.append(("search and the rest", state["max"], state["hwm"], time.time() - t_phase))
    print("%-22s %12s %12s %9s" % ("phase", "max RSS MB", "HWM MB", "seconds"))
    for name, mx, hwm, secs in rows:
        print("%-22s %12.1f %12.1f %9.1f" % (name, mx, hwm, secs))
    print("answer: %s, exit code %d" % (answer, proc.returncode))
    return 0


def main(argv):
    args = parse_args(argv)
    if args.tmp:
        os.makedirs(args.tmp, exist_ok=True)
        return phases(args, args.tmp) if args.phases is not None else compare(args, args.tmp)
    with tempfile.TemporaryDirectory() as tmp:
        return phases(args, tmp) if args.phases is not None else compare(args, tmp)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
