"""Helpers shared by the counts checker (counts.py) and the speed comparison (speed.py).

Running a solver: run_limited() starts a command with a CPU-time limit (RLIMIT_CPU: the soft
limit sends SIGXCPU, on which orvale prints its statistics and "s UNKNOWN"; the hard limit five
seconds later kills it) and a wall-clock backstop, and returns the exit status and the child's
own CPU seconds (user + system, from os.wait4), so a loaded machine does not count against it.

Reading orvale's output: parse_counts() takes the last "c conflicts : N", "c decisions : N" and
"c propagations : N" lines of its statistics and sums the "steps= N" of its local search lines;
verdict() combines the exit code with the "s" line.
"""

import math
import os
import re
import resource
import signal
import subprocess
import threading
import time

SKIP = 77  # exit code of a check that cannot run here (no benchmark folder)
# The search counts: the engine's conflicts, decisions and propagations, and ls_steps, the flips
# of all local search runs together (a formula the local search solves has no conflicts at all).
COUNT_FIELDS = ("conflicts", "decisions", "propagations", "ls_steps")
_COUNT_RE = {f: re.compile(r"^c %s\s*:\s*(\d+)" % f, re.M) for f in COUNT_FIELDS[:3]}
_LS_STEPS = re.compile(r"^c LS_\w+ res\(.*,steps= *(\d+)", re.M)
_S_LINE = re.compile(r"^s (SATISFIABLE|UNSATISFIABLE|UNKNOWN|INDETERMINATE)\s*$", re.M)
_S_VERDICT = {"SATISFIABLE": "SAT", "UNSATISFIABLE": "UNSAT", "UNKNOWN": "UNKNOWN",
              "INDETERMINATE": "UNKNOWN"}


def repo_root():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def argument_parser(doc):
    """The parser both scripts start from: the docstring's first line as description, the rest
    as epilog, and the benchmark folder option."""
    import argparse
    p = argparse.ArgumentParser(description=doc.split("\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n".join(doc.split("\n")[2:]))
    p.add_argument("--bench", default=default_bench_dir(),
                   help="benchmark folder with manifest.tsv and cnf/ "
                   "(default: $ORVALE_BENCH_DIR or ../shared/bench beside the repository)")
    return p


def default_bench_dir():
    env = os.environ.get("ORVALE_BENCH_DIR")
    if env:
        return env
    return os.path.normpath(os.path.join(repo_root(), "..", "shared", "bench"))


def read_manifest(bench):
    """The rows of BENCH/manifest.tsv as dicts, in file order."""
    rows = []
    with open(os.path.join(bench, "manifest.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            if line.strip():
                rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    return rows


def select(rows, tiers, instances, key="name"):
    """Rows whose tier is in TIERS ("all" matches any) or, when INSTANCES is non-empty, whose
    name (column KEY) equals one of them or equals it plus ".cnf.gz".  Unknown instance names raise
    ValueError, so a typo is not a silently empty check."""
    if instances:
        by_name = {r[key]: r for r in rows}
        out = []
        for i in instances:
            r = by_name.get(i) or by_name.get(i + ".cnf.gz") or by_name.get(i + ".cnf")
            if r is None:
                raise ValueError("instance %s is not in the list" % i)
            out.append(r)
        return out
    return [r for r in rows if "all" in tiers or r.get("tier") in tiers]


def run_limited(cmd, cpu_limit, out_path, err_path=None, wall_limit=None):
    """Run CMD with stdout to OUT_PATH (stderr to ERR_PATH or discarded).  Returns a dict with
    rc (exit code, or minus the signal number), cpu (user+sys seconds of the child), wall,
    and wall_killed (True when the wall-clock backstop fired)."""
    if wall_limit is None:
        wall_limit = max(3 * cpu_limit, cpu_limit + 60)
    t0 = time.time()
    with open(out_path, "wb") as out, open(err_path or os.devnull, "wb") as err:
        # A new session, so the wall-clock kill takes the whole process group.  The CPU limit is
        # set from here (no preexec_fn, which is unsafe beside threads); the child's first
        # instants before it count against the limit all the same.
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    soft = max(1, int(math.ceil(cpu_limit)))
    try:
        resource.prlimit(proc.pid, resource.RLIMIT_CPU, (soft, soft + 5))
    except (ProcessLookupError, PermissionError):
        pass  # already gone
    killed = []

    def backstop():
        killed.append(True)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
    timer = threading.Timer(wall_limit, backstop)
    timer.start()
    try:
        _, status, ru = os.wait4(proc.pid, 0)
    finally:
        timer.cancel()
    proc.returncode = 0  # reaped here; keep Popen from waiting again
    rc = os.waitstatus_to_exitcode(status)
    return {"rc": rc, "cpu": ru.ru_utime + ru.ru_stime, "wall": time.time() - t0,
            "wall_killed": bool(killed)}


def parse_counts(text):
    """{field: int or None} from the last statistics lines of orvale's output; ls_steps sums the
    steps of every local search line (0 when there is none)."""
    counts = {}
    for f, rx in _COUNT_RE.items():
        m = rx.findall(text)
        counts[f] = int(m[-1]) if m else None
    counts["ls_steps"] = sum(int(x) for x in _LS_STEPS.findall(text))
    return counts


def verdict(run, text, cpu_limit):
    """SAT, UNSAT, UNKNOWN (stopped by the CPU limit or the wall backstop) or ERROR: ... for
    the result RUN of run_limited() and the output TEXT."""
    rc = run["rc"]
    m = _S_LINE.findall(text)
    s = _S_VERDICT[m[-1]] if m else None
    if rc == 10 and s == "SAT":
        return "SAT"
    if rc == 20 and s == "UNSAT":
        return "UNSAT"
    if rc in (10, 20):
        return "ERROR: exit code %d with s line %s" % (rc, s)
    if rc == 0 and s == "UNKNOWN":
        return "UNKNOWN"
    if run["wall_killed"] or (rc in (-signal.SIGXCPU, -signal.SIGKILL)
                              and run["cpu"] >= cpu_limit - 0.5):
        return "UNKNOWN"
    return "ERROR: exit code %d%s" % (rc, ", s line " + s if s else ", no s line")
