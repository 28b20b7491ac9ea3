#!/usr/bin/env python3
"""Resource limits, signals and full file systems, on real orvale processes.

    run_limits.py --orvale BIN [--tools DIR] [-k SUBSTRING ...] [--keep]

Each case starts the solver, drives it into one phase (reading, preprocessing or search) and
then lets a limit strike or sends SIGINT there, and checks the outcome:

  * memory limit (-mem-lim) too small for the formula: "c Out of memory", "s UNKNOWN", exit 0,
    and the process's peak virtual size stays within the limit (the peak is printed); limits
    from 1 MB up, below what the process holds at start, end the same way (INDET in the result
    file), never with a crash;
  * CPU limit or SIGINT while reading: the interrupt lines, exit 1, no verdict, and "INDET" in
    the result file in place of what an earlier run left there;
  * CPU limit or SIGINT during preprocessing or search: statistics, "s UNKNOWN", exit 0 and
    "INDET" in the result file;
  * once the signal (SIGINT, or SIGXCPU at the CPU limit) arrives, the run ends within 0.2 s of
    CPU time of the process in every phase: CPU time rather than wall time, so that a loaded
    machine does not turn a prompt end into a failure;
  * SIGTERM and SIGHUP act like SIGINT in every phase (reading, preprocessing, local search,
    search);
  * the wall-clock limit (-wall-lim) ends preprocessing, the local search and the search like
    the CPU limit, at the time it names, and the JSON summary (-json) says so;
  * no run leaves a temporary file of the result file behind;
  * standard output closed under the solver (a reader that stops, like head): the run still
    completes its result file and proof and ends with the exit code of its verdict; a proof on
    that standard output is reported as incomplete (exit 1);
  * a FIFO as result file receives the result;
  * a result or proof file on a full device (/dev/full, and a small tmpfs when mounting one
    works) is reported on standard error by name and turns the exit code into 1, after the
    verdict has been printed.

The phase is known from the solver's own progress lines on standard output, which is line
buffered: "Problem Statistics" is printed before reading, "Parse time" after it, "Simplification
time" after preprocessing and "LS_normal" once the search has started.  The formulas come from
the cnfgen tool (--tools) when it is there, else from a slower generator in this script.

Prints one line per case and the closing line "N passed, N failed" (", N skipped" when cases
were skipped); exits 1 when any case fails.
"""

import argparse
import json
import math
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

SAT3 = "p cnf 3 2\n1 -2 0\n2 3 0\n"
UNSAT2 = "p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n"

STATS_LINE = "c conflicts             :"
INTERRUPTED = "c *** INTERRUPTED ***"


class Skip(Exception):
    pass


class Fail(Exception):
    pass


def expect(cond, msg):
    if not cond:
        raise Fail(msg)


# ---- formulas ---------------------------------------------------------------------------------

class Formulas:
    def __init__(self, tmp, tools):
        self.tmp, self.cnfgen = tmp, None
        if tools:
            exe = os.path.join(tools, "cnfgen")
            if os.access(exe, os.X_OK):
                self.cnfgen = exe
        self.cache = {}

    def _gen(self, name, args, fallback):
        if name in self.cache:
            return self.cache[name]
        path = os.path.join(self.tmp, name)
        if self.cnfgen:
            with open(path, "wb") as f:
                subprocess.run([self.cnfgen] + args, stdout=f, check=True)
        else:
            with open(path, "w") as f:
                fallback(f)
        self.cache[name] = path
        return path

    def rand3(self, n):
        """Random 3-SAT at ratio 4.26: long to read and preprocess when n is large."""
        def py(f):
            r = random.Random(n)
            m = int(round(4.26 * n))
            f.write("p cnf %d %d\n" % (n, m))
            for _ in range(m):
                vs = r.sample(range(1, n + 1), 3)
                f.write("%d %d %d 0\n" % tuple(v if r.random() < 0.5 else -v for v in vs))
        return self._gen("rand3-%d.cnf" % n, ["rand3", "1", str(n), "4.26"], py)

    def rand3_easy(self, n):
        """Random 3-SAT at ratio 3.5: satisfiable and quickly solved, but not small."""
        def py(f):
            r = random.Random(n)
            m = int(round(3.5 * n))
            f.write("p cnf %d %d\n" % (n, m))
            for _ in range(m):
                vs = r.sample(range(1, n + 1), 3)
                f.write("%d %d %d 0\n" % tuple(v if r.random() < 0.5 else -v for v in vs))
        return self._gen("rand3-easy-%d.cnf" % n, ["rand3", "1", str(n), "3.5"], py)

    def php(self, holes):
        """Pigeonhole: n+1 pigeons into n holes, exponential for resolution, so for CDCL."""
        def py(f):
            p, h = holes + 1, holes
            v = lambda i, j: i * h + j + 1
            cl = [[v(i, j) for j in range(h)] for i in range(p)]
            cl += [[-v(i, j), -v(k, j)] for j in range(h) for i in range(p)
                   for k in range(i + 1, p)]
            f.write("p cnf %d %d\n" % (p * h, len(cl)))
            for c in cl:
                f.write(" ".join(map(str, c + [0])) + "\n")
        return self._gen("php-%d.cnf" % holes, ["php", "1", str(holes)], py)

    def text(self, name, content):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(content)
        return path


# ---- one solver process -----------------------------------------------------------------------

class Proc:
    """A running solver: output collected by threads, memory sampled from /proc, the exit status
    and resource use taken with wait4."""

    def __init__(self, argv, cwd, stdin=None):
        self.start = time.monotonic()
        self.p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE if stdin else
                                  subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.out, self.err = [], []
        self.lock = threading.Condition()
        self.vm_peak = self.vm_hwm = 0
        self.done = False
        self.threads = [threading.Thread(target=self._read, args=(self.p.stdout, self.out)),
                        threading.Thread(target=self._read, args=(self.p.stderr, self.err)),
                        threading.Thread(target=self._sample)]
        if stdin:
            self.threads.append(threading.Thread(target=self._feed, args=(stdin,)))
        for t in self.threads:
            t.daemon = True
            t.start()

    def _read(self, stream, sink):
        for raw in iter(stream.readline, b""):
            with self.lock:
                sink.append((time.monotonic(), raw.decode("latin-1")))
                self.lock.notify_all()

    def _sample(self):
        path = "/proc/%d/status" % self.p.pid
        while not self.done:
            try:
                with open(path) as f:
                    text = f.read()
            except OSError:
                return
            if "State:\tZ" in text:
                return
            for key in ("VmPeak", "VmHWM"):
                m = re.search(r"^%s:\s+(\d+) kB" % key, text, re.M)
                if m:
                    kb = int(m.group(1))
                    if key == "VmPeak":
                        self.vm_peak = max(self.vm_peak, kb)
                    else:
                        self.vm_hwm = max(self.vm_hwm, kb)
            time.sleep(0.01)

    def _feed(self, chunks):
        try:
            for c in chunks:
                self.p.stdin.write(c)
            self.p.stdin.close()
        except (BrokenPipeError, ValueError, OSError):
            pass

    def cpu_now(self):
        """CPU seconds (user and system) the process has used so far: from the scheduler's
        nanosecond count where the kernel has it (the same count that wait4 reports at the end),
        else from the clock ticks of /proc/PID/stat."""
        try:
            with open("/proc/%d/schedstat" % self.p.pid) as f:
                return int(f.read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            pass
        with open("/proc/%d/stat" % self.p.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def signal(self, sig):
        """Sends sig; returns the process's CPU seconds at that moment."""
        cpu = self.cpu_now()
        self.p.send_signal(sig)
        return cpu

    def wait_for(self, pattern, timeout):
        """Waits until a line of standard output contains pattern; returns its time or None."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for t, line in self.out:
                    if pattern in line:
                        return t
                left = deadline - time.monotonic()
                if left <= 0 or self.p.poll() is not None:
                    for t, line in self.out:
                        if pattern in line:
                            return t
                    return None
                self.lock.wait(min(left, 0.05))

    def finish(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            pid, status, ru = os.wait4(self.p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                self.p.kill()
                pid, status, ru = os.wait4(self.p.pid, 0)
                self.p.returncode = -9
                self.done = True
                raise Fail("no end within %.0f s; killed" % timeout)
            time.sleep(0.01)
        self.end = time.monotonic()
        self.done = True
        self.p.returncode = os.waitstatus_to_exitcode(status)
        self.cpu = ru.ru_utime + ru.ru_stime
        self.utime = ru.ru_utime
        self.maxrss_kb = ru.ru_maxrss
        for t in self.threads[:2]:
            t.join(5)
        self.stdout = "".join(l for _, l in self.out)
        self.stderr = "".join(l for _, l in self.err)
        return self.p.returncode

    def tail(self):
        lines = (self.stdout + self.stderr).strip().splitlines()
        return "\n      ".join(lines[-6:])


def sanitized(orvale):
    with open(orvale, "rb") as f:
        return b"__asan_init" in f.read()


def check_common(pr, code):
    expect(pr.p.returncode >= 0, "killed by signal %d" % -pr.p.returncode)
    expect(not re.search(r"Sanitizer|runtime error:", pr.stderr), "sanitizer report")
    expect(pr.p.returncode == code, "exit code %d, expected %d" % (pr.p.returncode, code))


def check_unknown(pr, result, ended_by):
    check_common(pr, 0)
    verdicts = re.findall(r"^s (\S+)", pr.stdout, re.M)
    expect(verdicts == ["UNKNOWN"], "s lines %s, expected UNKNOWN" % verdicts)
    expect(STATS_LINE in pr.stdout, "no statistics")
    check_ended_by(pr, ended_by)
    with open(result) as f:
        res = f.read()
    expect(res == "INDET\n", "result file %r, expected INDET" % res[:40])


def check_no_leftovers(d, allowed):
    """Only the files a run names may be in its directory afterwards."""
    extra = sorted(set(os.listdir(d)) - set(allowed))
    expect(not extra, "left behind: %s" % extra)


def stale(d):
    # An answer left by an earlier run, which the run must replace.
    with open(os.path.join(d, "res"), "w") as f:
        f.write("SAT\n1 2 3 0\n")


def check_interrupted_reading(pr, ended_by):
    check_common(pr, 1)
    expect(not re.search(r"^s ", pr.stdout, re.M), "a verdict after an interrupted reading")
    expect(pr.stdout.count(INTERRUPTED) == 2,
           "%d interrupt lines, expected 2 (around the statistics)" % pr.stdout.count(INTERRUPTED))
    expect(STATS_LINE in pr.stdout, "no statistics")
    check_ended_by(pr, ended_by)


def check_ended_by(pr, line):
    """One comment line names what ended the run."""
    got = re.findall(r"^c Ended by .*$", pr.stdout, re.M)
    expect(got == [line], "lines naming the end %s, expected [%r]" % (got, line))


# CPU seconds a run may spend between the signal (SIGINT, or SIGXCPU at the CPU limit) and its
# end, in every phase.  CPU time rather than wall time: a loaded machine stretches the wall-clock
# delay but not the work done.  The wall-clock bound only catches a run that does not end.
MAX_CPU_AFTER_SIGNAL = 0.2
MAX_WALL_AFTER_SIGNAL = 15.0


def check_signal_delay(pr, sent, cpu_at_signal):
    cpu = pr.cpu - cpu_at_signal
    wall = pr.end - sent
    expect(cpu <= MAX_CPU_AFTER_SIGNAL, "%.3f s of CPU time after the signal (at most %.1f s)"
           % (cpu, MAX_CPU_AFTER_SIGNAL))
    expect(wall <= MAX_WALL_AFTER_SIGNAL, "ended %.2f s after the signal" % wall)
    return "%.3f s CPU, %.2f s wall after SIGINT" % (cpu, wall)


def check_cpu(pr, limit, slack=MAX_CPU_AFTER_SIGNAL):
    # The kernel's count for the limit and the rusage of wait4 can differ by a few percent on a
    # loaded machine; an early end beyond that is a fault.
    expect(pr.cpu >= limit * 0.9, "ended after %.2f s of CPU time, before the limit %d s"
           % (pr.cpu, limit))
    expect(pr.cpu <= limit + slack, "%.2f s of CPU time, limit %d s (at most %.1f s more)"
           % (pr.cpu, limit, slack))


def parse_time(pr):
    m = re.search(r"Parse time:\s+([\d.]+) s", pr.stdout)
    return float(m.group(1)) if m else None


def endless_units():
    # Each clause "1 0" is satisfied once the first was read, so the solver keeps nothing of it:
    # the stream costs CPU time to read but no memory.
    block = b"p cnf 1 1\n" + b"1 0\n" * 250000
    while True:
        yield block


def held_open():
    yield b"p cnf 3 2\n1 -2 0\n"
    time.sleep(30)  # the pipe stays open: the solver waits in read()


# ---- cases ------------------------------------------------------------------------------------

class Ctx:
    def __init__(self, orvale, formulas, tmp):
        self.orvale, self.f, self.tmp = orvale, formulas, tmp
        self.parse_cpu = None  # CPU seconds to read the preprocessing formula, once measured
        self.n = 0
        self.last = None

    def run(self, args, stdin=None, setup=None):
        self.n += 1
        d = os.path.join(self.tmp, "run%d" % self.n)
        os.mkdir(d)
        if setup:
            setup(d)
        self.last = Proc([self.orvale] + args, d, stdin)
        return self.last, d


PRE_VARS = 300000  # random 3-SAT: about 0.3 s reading, 1.7 s preprocessing (release, idle core)


def case_memory_limit(c):
    if sanitized(c.orvale):
        raise Skip("an address-space limit cannot work under AddressSanitizer")
    limit = 150
    pr, d = c.run(["-mem-lim=%d" % limit, "-json=sum.json", c.f.rand3(PRE_VARS), "res"])
    pr.finish(60)
    check_common(pr, 0)
    expect("c Out of memory" in pr.stdout, "no 'c Out of memory'")
    with open(os.path.join(d, "sum.json")) as f:
        summary = json.load(f)
    expect(summary.get("ended_by") == "out-of-memory" and summary.get("exit_code") == 0,
           "summary: ended_by %r, exit_code %r" % (summary.get("ended_by"),
                                                   summary.get("exit_code")))
    verdicts = re.findall(r"^s (\S+)", pr.stdout, re.M)
    expect(verdicts == ["UNKNOWN"], "s lines %s, expected UNKNOWN" % verdicts)
    expect(pr.vm_peak <= limit * 1024, "VmPeak %d kB above the limit of %d MB"
           % (pr.vm_peak, limit))
    return ("limit %d MB: VmPeak %.1f MB, VmHWM %.1f MB, ru_maxrss %.1f MB (sampled every 10 ms)"
            % (limit, pr.vm_peak / 1024, pr.vm_hwm / 1024, pr.maxrss_kb / 1024))


def case_memory_enough(c):
    # A limit the run fits in must not get in its way.
    if sanitized(c.orvale):
        raise Skip("an address-space limit cannot work under AddressSanitizer")
    limit = 300
    pr, d = c.run(["-mem-lim=%d" % limit, c.f.php(7), "res"])
    pr.finish(60)
    expect("Out of memory" not in pr.stdout, "out of memory under %d MB" % limit)
    check_common(pr, 20)
    return "VmPeak %.1f MB under a limit of %d MB" % (pr.vm_peak / 1024, limit)


# Limits from below what the process already uses at start to well above what the run needs.
SMALL_LIMITS = list(range(1, 17)) + [24, 32, 64, 256]


def case_small_memory_limits(c):
    """Every limit ends either with the verdict or with the documented out-of-memory ending,
    whichever phase the allocation fails in (reading, preprocessing, search, the local search),
    never with a crash; and the largest limit is enough."""
    if sanitized(c.orvale):
        raise Skip("an address-space limit cannot work under AddressSanitizer")
    runs = [("small", c.f.text("sat3.cnf", SAT3), [], None, 10),
            ("medium", c.f.rand3_easy(20000), [], None, 10),
            ("medium, no preprocessing", c.f.rand3_easy(20000), ["-no-pre"], None, 10),
            ("medium, with a proof", c.f.php(8), ["-drup-file=proof"], None, 20),
            ("medium, on standard input", None, [], c.f.rand3_easy(20000), 10)]
    tally = {}
    for what, path, opts, stdin_path, verdict in runs:
        for limit in SMALL_LIMITS:
            args = ["-mem-lim=%d" % limit] + opts
            stdin = None
            if stdin_path is None:
                args += [path, "res"]
            else:
                with open(stdin_path, "rb") as f:
                    stdin = [f.read()]
            pr, d = c.run(args, stdin=stdin)
            pr.finish(120)
            where = "%s formula, -mem-lim=%d" % (what, limit)
            expect(pr.p.returncode >= 0, "%s: killed by signal %d" % (where, -pr.p.returncode))
            expect(not re.search(r"Sanitizer|runtime error:", pr.stderr), "sanitizer report")
            verdicts = re.findall(r"^s (\S+)", pr.stdout, re.M)
            res_path = os.path.join(d, "res")
            res = open(res_path).read() if os.path.exists(res_path) else None
            if pr.p.returncode == 0:
                expect("c Out of memory" in pr.stdout, "%s: exit 0 without 'c Out of memory'" % where)
                expect(verdicts == ["UNKNOWN"], "%s: s lines %s" % (where, verdicts))
                expect(stdin is not None or res == "INDET\n",
                       "%s: result file %r, expected INDET" % (where, res))
            else:
                expect(pr.p.returncode == verdict, "%s: exit code %d, expected 0 or %d"
                       % (where, pr.p.returncode, verdict))
                word = {10: "SATISFIABLE", 20: "UNSATISFIABLE"}[verdict]
                expect(verdicts == [word], "%s: s lines %s" % (where, verdicts))
                expect(stdin is not None or res.startswith({10: "SAT\n", 20: "UNSAT\n"}[verdict]),
                       "%s: result file %r" % (where, (res or "")[:20]))
            tally.setdefault(what, []).append(pr.p.returncode)
        expect(tally[what][-1] == verdict, "%s formula: out of memory under %d MB"
               % (what, SMALL_LIMITS[-1]))
    summary = []
    for w, codes in tally.items():
        oom = [l for l, r in zip(SMALL_LIMITS, codes) if r == 0]
        summary.append("%s: out of memory up to %s MB" % (w, max(oom) if oom else "none"))
    return "; ".join(summary)


def case_cpu_reading(c):
    pr, d = c.run(["-cpu-lim=1"], stdin=endless_units())
    pr.finish(30)
    check_interrupted_reading(pr, "c Ended by the CPU-time limit (-cpu-lim=1)")
    expect("Parse time" not in pr.stdout, "the reading ended before the limit")
    # The pipe makes this run spend much of its time in the kernel, and a loaded machine delivers
    # SIGXCPU late: 0.2-0.7 s of CPU time past the limit on two busy cores.  That lag is the
    # kernel's, so it only has a loose bound here (a solver deaf to the signal reads on until the
    # wall-clock bound of finish() ends it); the solver's own part, from the handler (which
    # prints its user CPU time) to the end, is held to the common bound.
    check_cpu(pr, 1, slack=2.0)
    m = re.search(r"CPU time\s+:\s+([\d.]+) s", pr.stdout)
    expect(m is not None, "no CPU time in the interrupt's statistics")
    wind_down = pr.utime - float(m.group(1))
    expect(wind_down <= MAX_CPU_AFTER_SIGNAL, "%.3f s of user CPU time after the handler started"
           % wind_down)
    return "%.2f s CPU, %.3f s past the limit, %.3f s after the handler" % (pr.cpu, pr.cpu - 1,
                                                                           wind_down)


def case_sigint_reading(c):
    pr, d = c.run([], stdin=held_open())
    expect(pr.wait_for("Problem Statistics", 10) is not None, "no reading banner")
    time.sleep(0.3)
    sent = time.monotonic()
    cpu = pr.signal(signal.SIGINT)
    pr.finish(30)
    check_interrupted_reading(pr, "c Ended by SIGINT")
    return check_signal_delay(pr, sent, cpu)


def case_sigint_preprocessing(c):
    pr, d = c.run([c.f.rand3(PRE_VARS), "res"])
    parsed = pr.wait_for("Parse time", 60)
    expect(parsed is not None, "the reading did not end")
    c.parse_cpu = pr.cpu_now()
    time.sleep(0.5)
    sent = time.monotonic()
    cpu = pr.signal(signal.SIGINT)
    pr.finish(30)
    simplified = pr.wait_for("Simplification time", 0)
    expect(simplified is not None and simplified >= sent,
           "preprocessing ended before the signal: the formula is too easy for this machine")
    check_unknown(pr, os.path.join(d, "res"), "c Ended by SIGINT")
    return check_signal_delay(pr, sent, cpu)


def case_cpu_preprocessing(c):
    # The limit counts user and system time from the start; put it a second after the CPU time
    # the reading took (measured by the SIGINT case, or here).
    if c.parse_cpu is None:
        pr, d = c.run([c.f.rand3(PRE_VARS)])
        expect(pr.wait_for("Parse time", 60) is not None, "the reading did not end")
        c.parse_cpu = pr.cpu_now()
        pr.p.kill()
        pr.finish(60)
    # A quarter more than the measured reading: a loaded machine makes the same work cost more
    # CPU time from one run to the next (caches and memory bandwidth are shared).
    limit = int(math.ceil(c.parse_cpu * 1.25 + 1.0))
    pr, d = c.run(["-cpu-lim=%d" % limit, c.f.rand3(PRE_VARS), "res"])
    pr.finish(60)
    check_unknown(pr, os.path.join(d, "res"),
                  "c Ended by the CPU-time limit (-cpu-lim=%d)" % limit)
    # On two busy cores this run has ended up to 0.24 s of CPU time past the limit: SIGXCPU comes
    # late, and the exit of a 250 MB process costs system time.  How soon preprocessing heeds an
    # interrupt is measured exactly by the SIGINT case; here the bound is looser.
    check_cpu(pr, limit, slack=1.0)
    pt = parse_time(pr)
    expect(pt is not None, "the limit struck while reading")
    m = re.search(r"Simplification time:\s+([\d.]+) s", pr.stdout)
    expect(m is not None, "no simplification time")
    return "limit %d s: %.2f s CPU (%.3f s past it), preprocessing stopped after %s s" % (
        limit, pr.cpu, pr.cpu - limit, m.group(1))


def case_sigint_search(c):
    pr, d = c.run([c.f.php(11), "res"])
    started = pr.wait_for("LS_normal", 60)
    expect(started is not None, "the search did not start")
    time.sleep(0.7)
    sent = time.monotonic()
    cpu = pr.signal(signal.SIGINT)
    pr.finish(30)
    check_unknown(pr, os.path.join(d, "res"), "c Ended by SIGINT")
    delay = check_signal_delay(pr, sent, cpu)
    conflicts = re.search(r"c conflicts\s+:\s+(\d+)", pr.stdout)
    expect(conflicts and int(conflicts.group(1)) > 0, "no conflicts: the search had not run")
    return "%s, %s conflicts" % (delay, conflicts.group(1))


def case_cpu_search(c):
    limit = 2
    pr, d = c.run(["-cpu-lim=%d" % limit, c.f.php(11), "res"])
    pr.finish(30)
    check_unknown(pr, os.path.join(d, "res"),
                  "c Ended by the CPU-time limit (-cpu-lim=%d)" % limit)
    check_cpu(pr, limit)
    expect("LS_normal" in pr.stdout, "the limit struck before the search")
    return "%.2f s CPU, %.3f s past the limit" % (pr.cpu, pr.cpu - limit)


def signal_reading(sig):
    def case(c):
        pr, d = c.run(["/dev/stdin", "res"], stdin=held_open(), setup=stale)
        expect(pr.wait_for("Problem Statistics", 10) is not None, "no reading banner")
        time.sleep(0.3)
        sent = time.monotonic()
        cpu = pr.signal(sig)
        pr.finish(30)
        check_interrupted_reading(pr, "c Ended by %s" % sig.name)
        with open(os.path.join(d, "res")) as f:
            res = f.read()
        expect(res == "INDET\n", "result file %r, expected INDET" % res[:40])
        check_no_leftovers(d, ["res"])
        return check_signal_delay(pr, sent, cpu)
    return case


def signal_preprocessing(sig):
    def case(c):
        pr, d = c.run([c.f.rand3(PRE_VARS), "res"], setup=stale)
        expect(pr.wait_for("Parse time", 60) is not None, "the reading did not end")
        time.sleep(0.5)
        sent = time.monotonic()
        cpu = pr.signal(sig)
        pr.finish(30)
        simplified = pr.wait_for("Simplification time", 0)
        expect(simplified is not None and simplified >= sent,
               "preprocessing ended before the signal: the formula is too easy for this machine")
        check_unknown(pr, os.path.join(d, "res"), "c Ended by %s" % sig.name)
        check_no_leftovers(d, ["res"])
        return check_signal_delay(pr, sent, cpu)
    return case


def signal_local_search(sig):
    # The first local search on php(7) runs for most of a second before any conflict, with the
    # fixed first budget (-ls-first-scale=0; the default scales it down on a formula this small).
    def case(c):
        pr, d = c.run(["-ls-first-scale=0", c.f.php(7), "res"], setup=stale)
        expect(pr.wait_for("Simplification time", 30) is not None, "preprocessing did not end")
        time.sleep(0.15)
        sent = time.monotonic()
        cpu = pr.signal(sig)
        pr.finish(30)
        check_unknown(pr, os.path.join(d, "res"), "c Ended by %s" % sig.name)
        expect("c LS_normal" in pr.stdout, "no local search ran")
        expect(re.search(r"^c conflicts\s+:\s+0\s", pr.stdout, re.M),
               "conflicts counted: the signal came after the local search")
        check_no_leftovers(d, ["res"])
        return check_signal_delay(pr, sent, cpu)
    return case


def signal_search(sig):
    def case(c):
        pr, d = c.run([c.f.php(11), "res"], setup=stale)
        expect(pr.wait_for("LS_normal", 60) is not None, "the search did not start")
        time.sleep(0.5)
        sent = time.monotonic()
        cpu = pr.signal(sig)
        pr.finish(30)
        check_unknown(pr, os.path.join(d, "res"), "c Ended by %s" % sig.name)
        check_no_leftovers(d, ["res"])
        delay = check_signal_delay(pr, sent, cpu)
        conflicts = re.search(r"c conflicts\s+:\s+(\d+)", pr.stdout)
        expect(conflicts and int(conflicts.group(1)) > 0, "no conflicts: the search had not run")
        return "%s, %s conflicts" % (delay, conflicts.group(1))
    return case


def check_wall(pr, limit, d):
    """A run ended by the wall-clock limit: at the limit, and its summary says so."""
    elapsed = pr.end - pr.start
    expect(elapsed >= limit - 0.05, "ended after %.2f s, before the wall-clock limit %d s"
           % (elapsed, limit))
    expect(elapsed <= limit + MAX_WALL_AFTER_SIGNAL, "ended %.2f s after the wall-clock limit"
           % (elapsed - limit))
    with open(os.path.join(d, "sum.json")) as f:
        summary = json.load(f)
    expect(summary.get("ended_by") == "wall-lim" and summary.get("verdict") == "UNKNOWN",
           "summary: ended_by %r, verdict %r" % (summary.get("ended_by"), summary.get("verdict")))
    check_no_leftovers(d, ["res", "sum.json"])
    return elapsed


def placed_limit(attempt, tries=3):
    """For the wall-clock limits placed inside a phase that a first run measured: attempt()
    runs the pair and returns (True, message) when the limit struck inside the phase, or
    (False, where it struck).  The load of the machine can change between the two runs and move
    the phase away from the limit; such a miss says nothing about the solver, so the pair is run
    again, and only `tries` misses in a row fail.  Every other check fails at once."""
    misses = []
    for _ in range(tries):
        hit, msg = attempt()
        if hit:
            return msg + (" (missed before: %s)" % "; ".join(misses) if misses else "")
        misses.append(msg)
    raise Fail("%d misses: %s" % (tries, "; ".join(misses)))


def case_wall_preprocessing(c):
    if sanitized(c.orvale):
        raise Skip("the phases' timing assumes an uninstrumented build")
    # A first run measures when the reading ends and preprocessing ends; the limit is the first
    # whole second inside that span, with a margin on each side.
    cnf = c.f.rand3(PRE_VARS)

    def attempt():
        pr, d = c.run([cnf])
        parsed = pr.wait_for("Parse time", 60)
        simplified = pr.wait_for("Simplification time", 120)
        pr.p.kill()
        pr.finish(60)
        expect(parsed is not None and simplified is not None, "the preprocessing did not end")
        start, end = parsed - pr.start, simplified - pr.start
        limit = int(math.ceil(start + 0.3))
        if limit > end - 0.3:
            raise Skip("preprocessing ran from %.2f s to %.2f s here: no whole second falls "
                       "inside it with a margin" % (start, end))
        pr, d = c.run(["-wall-lim=%d" % limit, "-json=sum.json", cnf, "res"], setup=stale)
        pr.finish(60)
        check_unknown(pr, os.path.join(d, "res"),
                      "c Ended by the wall-clock limit (-wall-lim=%d)" % limit)
        elapsed = check_wall(pr, limit, d)
        span = "preprocessing from %.2f s to %.2f s; limit %d s" % (start, end, limit)
        if parse_time(pr) is None:
            return False, span + ": the limit struck while reading"
        # Preprocessing reports its time also when the limit stops it: what counts is when.
        simplified = pr.wait_for("Simplification time", 0)
        if simplified is not None and simplified - pr.start < limit:
            return False, span + ": preprocessing ended before the limit"
        return True, "%s: ended after %.2f s" % (span, elapsed)

    return placed_limit(attempt)


LS_VARS = 600000  # random 3-SAT without preprocessing: the first local search run builds its
                  # instance and runs for about a second, right after a short reading


def fed_then_held(path, hold, info):
    """The file through the pipe, which then stays open until hold seconds after the feeding
    began; info["closed"] gets the moment it closed."""
    began = time.monotonic()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            yield block
    delay = began + hold - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    info["closed"] = time.monotonic()


def case_wall_local_search(c):
    if sanitized(c.orvale):
        raise Skip("the phases' timing assumes an uninstrumented build")
    # The first local search starts (the search table's header) and ends (its LS_normal line)
    # a fixed time after the end of the input, and the wall-clock limit is a whole second.  So
    # the formula comes through a pipe held open as long as it takes to put the middle of the
    # local search on a whole second: a first run measures the two offsets from the end of the
    # input, the second holds the pipe open accordingly.
    cnf = c.f.rand3(LS_VARS)

    def attempt():
        info = {}
        pr, d = c.run(["-no-pre", "/dev/stdin"], stdin=fed_then_held(cnf, 0, info))
        header = pr.wait_for("Search Statistics", 120)
        done = pr.wait_for("c LS_normal", 120)
        pr.p.kill()
        pr.finish(60)
        expect(header is not None and done is not None, "the first local search did not run")
        expect("closed" in info, "the input was not fed whole")
        fed, first, last = info["closed"] - pr.start, header - info["closed"], done - info["closed"]
        if last - first < 0.5:
            raise Skip("the first local search took only %.2f s here: too short to place a "
                       "limit inside it" % (last - first))
        middle = (first + last) / 2
        limit = int(math.ceil(fed + 0.3 + middle))
        info = {}
        pr, d = c.run(["-no-pre", "-wall-lim=%d" % limit, "-json=sum.json", "/dev/stdin", "res"],
                      stdin=fed_then_held(cnf, limit - middle, info), setup=stale)
        pr.finish(60)
        check_unknown(pr, os.path.join(d, "res"),
                      "c Ended by the wall-clock limit (-wall-lim=%d)" % limit)
        elapsed = check_wall(pr, limit, d)
        span = ("local search %.2f s to %.2f s after the input; input closed at %.2f s, "
                "limit %d s" % (first, last, info.get("closed", pr.start) - pr.start, limit))
        # The limit may strike while the local search still builds its instance (no LS_normal
        # line then) or while it flips: either way after the reading and before any conflict.
        if "Search Statistics" not in pr.stdout:
            return False, span + ": the limit struck before the local search"
        if not re.search(r"^c conflicts\s+:\s+0\s", pr.stdout, re.M):
            return False, span + ": conflicts counted, the limit came after the local search"
        return True, "%s: ended after %.2f s" % (span, elapsed)

    return placed_limit(attempt)


def case_wall_search(c):
    if sanitized(c.orvale):
        raise Skip("the phases' timing assumes an uninstrumented build")
    pr, d = c.run(["-wall-lim=2", "-json=sum.json", c.f.php(11), "res"], setup=stale)
    pr.finish(60)
    check_unknown(pr, os.path.join(d, "res"),
                  "c Ended by the wall-clock limit (-wall-lim=2)")
    conflicts = re.search(r"c conflicts\s+:\s+(\d+)", pr.stdout)
    expect(conflicts and int(conflicts.group(1)) > 0, "no conflicts: the search had not run")
    elapsed = check_wall(pr, 2, d)
    return "ended after %.2f s, %s conflicts" % (elapsed, conflicts.group(1))


def units_formula(c, n):
    return c.f.text("units-%d.cnf" % n, "p cnf %d %d\n" % (n, n) +
                    "".join("%d 0\n" % (-i if i % 3 else i) for i in range(1, n + 1)))


def units_model(n):
    return " ".join(str(-i if i % 3 else i) for i in range(1, n + 1)) + " 0\n"


def case_stdout_closed_under_model(c):
    # "orvale big.cnf res | head -n 1": the model (1.3 MB of v lines) meets a closed pipe.
    n = 200000
    cnf = units_formula(c, n)
    d = os.path.join(c.tmp, "pipe%d" % c.n)
    c.n += 1
    os.mkdir(d)
    stale(d)
    p = subprocess.Popen([c.orvale, "-drup-file=proof", cnf, "res"], cwd=d,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    first = p.stdout.readline()
    p.stdout.close()
    try:
        err = p.communicate(timeout=60)[1].decode("latin-1")
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise Fail("no end within 60 s after standard output was closed")
    expect(first.startswith(b"c "), "first line %r" % first[:40])
    expect(p.returncode == 10, "exit code %d, expected 10 (the verdict)" % p.returncode)
    expect(not re.search(r"Sanitizer|runtime error:", err), "sanitizer report")
    with open(os.path.join(d, "res")) as f:
        res = f.read()
    expect(res == "SAT\n" + units_model(n), "result file %r..., expected SAT and the model"
           % res[:40])
    expect(os.path.exists(os.path.join(d, "proof")), "no proof file")
    check_no_leftovers(d, ["res", "proof"])
    return "exit 10, result file of %d bytes" % len(res)


def case_proof_on_closed_stdout(c):
    # -drup with nobody reading: the proof is lost and said to be, the result file is complete.
    d = os.path.join(c.tmp, "pipe%d" % c.n)
    c.n += 1
    os.mkdir(d)
    r, w = os.pipe()
    os.close(r)
    try:
        p = subprocess.run([c.orvale, "-drup", c.f.php(7), "res"], cwd=d,
                           stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.PIPE,
                           timeout=60)
    finally:
        os.close(w)
    err = p.stderr.decode("latin-1")
    expect(p.returncode == 1, "exit code %d, expected 1 (proof incomplete)" % p.returncode)
    expect("s UNSATISFIABLE" in err, "no verdict on standard error")
    expect("Writing the proof to stdout failed" in err, "the lost proof is not reported")
    with open(os.path.join(d, "res")) as f:
        res = f.read()
    expect(res == "UNSAT\n", "result file %r, expected UNSAT" % res[:40])
    check_no_leftovers(d, ["res"])
    return err.strip().splitlines()[-1][:90]


def case_result_fifo(c):
    d = os.path.join(c.tmp, "fifo%d" % c.n)
    c.n += 1
    os.mkdir(d)
    fifo = os.path.join(d, "res")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.daemon = True
    reader.start()
    p = subprocess.run([c.orvale, c.f.text("sat.cnf", SAT3), "res"], cwd=d,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=60)
    reader.join(10)
    expect(p.returncode == 10, "exit code %d, expected 10" % p.returncode)
    expect(got and re.fullmatch(rb"SAT\n(-?\d+ )+0\n", got[0]),
           "the FIFO got %r" % (got[0][:60] if got else None))
    expect(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
    check_no_leftovers(d, ["res"])
    return "the FIFO got %r" % got[0]


def fifo_dir(c):
    d = os.path.join(c.tmp, "fifo%d" % c.n)
    c.n += 1
    os.mkdir(d)
    os.mkfifo(os.path.join(d, "out"))
    return d


def fifo_reader(path, delay):
    """Reads the FIFO whole in a thread that opens it after delay seconds."""
    got = []

    def read():
        time.sleep(delay)
        with open(path, "rb") as f:
            got.append(f.read())
    t = threading.Thread(target=read)
    t.daemon = True
    t.start()
    return t, got


def fifo_outputs(c):
    # Each output that is a FIFO is opened at the end, and a reader that comes late, a second
    # after the run has its answer, still gets the whole output.
    outs = [("result", lambda: ["sat.cnf", "out"], b"SAT\n1 -2 3 0\n", 10),
            ("JSON", lambda: ["-json=out", "sat.cnf"], None, 10),
            ("DIMACS", lambda: ["-no-pre", "-dimacs=out", "sat.cnf"],
             b"p cnf 3 2\n1 -2 0\n2 3 0\n", 0)]
    seen = []
    for what, args, want, code in outs:
        d = fifo_dir(c)
        c.f.text("sat.cnf", SAT3)
        shutil.copy(os.path.join(c.tmp, "sat.cnf"), d)
        t, got = fifo_reader(os.path.join(d, "out"), 1.0)
        p = subprocess.run([c.orvale] + args(), cwd=d, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        t.join(10)
        expect(p.returncode == code, "%s: exit code %d, expected %d" % (what, p.returncode, code))
        expect(got, "%s: the reader got nothing" % what)
        if want is None:
            summary = json.loads(got[0].decode())
            expect(summary.get("verdict") == "SATISFIABLE" and summary.get("exit_code") == 10,
                   "JSON: the FIFO got %r" % got[0][:80])
        else:
            expect(got[0] == want, "%s: the FIFO got %r" % (what, got[0][:80]))
        expect(stat.S_ISFIFO(os.lstat(os.path.join(d, "out")).st_mode), "the FIFO was replaced")
        check_no_leftovers(d, ["out", "sat.cnf"])
        seen.append(what)
    return "a reader 1 s late got the whole %s" % ", ".join(seen)


def fifo_without_reader(c):
    # No reader ever comes: the run waits at the end with the interrupt signals free, and each
    # of SIGTERM, SIGINT and SIGHUP ends it, with an error naming the output and exit code 1.
    runs = [("result", ["sat.cnf", "out"], "s SATISFIABLE", signal.SIGTERM,
             "ERROR! Writing the result file out failed: interrupted while waiting for its reader"),
            ("JSON", ["-json=out", "sat.cnf"], "s SATISFIABLE", signal.SIGINT,
             "ERROR! Writing the JSON summary failed."),
            ("DIMACS", ["-dimacs=out", "sat.cnf"], "Writing DIMACS", signal.SIGHUP,
             "could not open file out")]
    done = []
    for what, args, ready, sig, message in runs:
        d = fifo_dir(c)
        c.f.text("sat.cnf", SAT3)
        shutil.copy(os.path.join(c.tmp, "sat.cnf"), d)
        pr = Proc([c.orvale] + args, d)
        c.last = pr
        pr.wait_for(ready, 10)
        time.sleep(0.3)
        pr.signal(sig)
        pr.finish(15)
        check_common(pr, 1)
        expect(message in pr.stderr, "%s: standard error lacks %r" % (what, message))
        expect(stat.S_ISFIFO(os.lstat(os.path.join(d, "out")).st_mode), "the FIFO was replaced")
        check_no_leftovers(d, ["out", "sat.cnf"])
        done.append("%s by %s" % (what, sig.name))
    return "ended: " + ", ".join(done)


def fifo_stalled_reader(c):
    # A reader that opens the FIFO and never reads: a model of 1.3 MB does not fit in the pipe,
    # and SIGTERM must still end the run.
    n = 200000
    cnf = units_formula(c, n)
    d = fifo_dir(c)
    fifo = os.path.join(d, "out")
    def hold():
        with open(fifo, "rb"):
            time.sleep(30)
    holder = threading.Thread(target=hold)
    holder.daemon = True
    holder.start()
    pr = Proc([c.orvale, "-no-model", cnf, "out"], d)
    c.last = pr
    expect(pr.wait_for("s SATISFIABLE", 30) is not None, "no verdict")
    time.sleep(0.5)
    pr.signal(signal.SIGTERM)
    pr.finish(15)
    check_common(pr, 1)
    expect("Writing the result file out failed" in pr.stderr, "the lost result is not reported")
    check_no_leftovers(d, ["out"])
    return pr.stderr.strip().splitlines()[-1][:90]


def full_device_case(c, args, verdict, name):
    pr, d = c.run(args)
    pr.finish(60)
    check_common(pr, 1)
    verdicts = re.findall(r"^s (\S+)", pr.stdout, re.M)
    expect(verdicts == [verdict], "s lines %s, expected %s first" % (verdicts, verdict))
    expect(name in pr.stderr, "standard error does not name %s" % name)
    return pr.stderr.strip().splitlines()[-1][:90]


def case_result_dev_full(c):
    return full_device_case(c, [c.f.text("sat.cnf", SAT3), "/dev/full"], "SATISFIABLE",
                            "/dev/full")


def case_result_dev_full_presolved(c):
    return full_device_case(c, [c.f.text("unsat.cnf", UNSAT2), "/dev/full"], "UNSATISFIABLE",
                            "/dev/full")


def case_proof_dev_full(c):
    return full_device_case(c, ["-drup-file=/dev/full", c.f.php(7)], "UNSATISFIABLE",
                            "/dev/full")


def case_proof_dev_full_presolved(c):
    return full_device_case(c, ["-drup-file=/dev/full", c.f.text("unsat.cnf", UNSAT2)],
                            "UNSATISFIABLE", "/dev/full")


class SmallFs:
    def __init__(self, tmp):
        self.dir = tempfile.mkdtemp(prefix="small-fs-", dir=tmp)

    def __enter__(self):
        if os.geteuid() != 0 or shutil.which("mount") is None:
            raise Skip("mounting a tmpfs needs root (the /dev/full cases cover the same path)")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.dir],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise Skip("cannot mount a tmpfs here: %s" % r.stdout.decode().strip())
        return self.dir

    def __exit__(self, *exc):
        subprocess.run(["umount", self.dir])


def case_proof_small_fs(c):
    with SmallFs(c.tmp) as fs:
        proof = os.path.join(fs, "proof")
        msg = full_device_case(c, ["-drup-file=" + proof, c.f.php(8)], "UNSATISFIABLE", proof)
        size = os.path.getsize(proof)
    return "%s (%d bytes written)" % (msg, size)


def case_result_small_fs(c):
    n = 200000  # a model line of about 1.3 MB
    cnf = c.f.text("units.cnf", "p cnf %d %d\n" % (n, n) +
                   "".join("%d 0\n" % (-i if i % 3 else i) for i in range(1, n + 1)))
    with SmallFs(c.tmp) as fs:
        res = os.path.join(fs, "res")
        with open(res, "w") as f:
            f.write("SAT\n1 0\n")
        msg = full_device_case(c, [cnf, res], "SATISFIABLE", res)
        # The temporary file is gone and the earlier answer is still there.
        check_no_leftovers(fs, ["res"])
        with open(res) as f:
            expect(f.read() == "SAT\n1 0\n", "the earlier result file was damaged")
        return msg


CASES = [
    ("memory limit too small for the formula", case_memory_limit),
    ("memory limit large enough", case_memory_enough),
    ("memory limits from 1 MB up", case_small_memory_limits),
    ("CPU limit while reading", case_cpu_reading),
    ("SIGINT while reading", case_sigint_reading),
    ("SIGINT during preprocessing", case_sigint_preprocessing),
    ("CPU limit during preprocessing", case_cpu_preprocessing),
    ("SIGINT during search", case_sigint_search),
    ("CPU limit during search", case_cpu_search),
    ("SIGTERM while reading", signal_reading(signal.SIGTERM)),
    ("SIGHUP while reading", signal_reading(signal.SIGHUP)),
    ("SIGTERM during preprocessing", signal_preprocessing(signal.SIGTERM)),
    ("SIGHUP during the local search", signal_local_search(signal.SIGHUP)),
    ("SIGTERM during the local search", signal_local_search(signal.SIGTERM)),
    ("SIGTERM during search", signal_search(signal.SIGTERM)),
    ("SIGHUP during search", signal_search(signal.SIGHUP)),
    ("wall-clock limit during preprocessing", case_wall_preprocessing),
    ("wall-clock limit during the local search", case_wall_local_search),
    ("wall-clock limit during search", case_wall_search),
    ("standard output closed under the model", case_stdout_closed_under_model),
    ("proof on a closed standard output", case_proof_on_closed_stdout),
    ("result file on a FIFO", case_result_fifo),
    ("result, JSON and DIMACS FIFOs with a late reader", fifo_outputs),
    ("result, JSON and DIMACS FIFOs without a reader, then a signal", fifo_without_reader),
    ("result FIFO with a reader that never reads, then SIGTERM", fifo_stalled_reader),
    ("result file on /dev/full", case_result_dev_full),
    ("result file on /dev/full, solved by preprocessing", case_result_dev_full_presolved),
    ("proof file on /dev/full", case_proof_dev_full),
    ("proof file on /dev/full, solved by preprocessing", case_proof_dev_full_presolved),
    ("proof file on a full 64 KB tmpfs", case_proof_small_fs),
    ("result file on a full 64 KB tmpfs", case_result_small_fs),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--orvale", required=True)
    ap.add_argument("--tools", help="directory of the test tools (cnfgen)")
    ap.add_argument("-k", action="append", default=[])
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="orvale-limits-")
    c = Ctx(os.path.abspath(a.orvale), Formulas(tmp, a.tools), tmp)
    counts = {"pass": 0, "fail": 0, "skip": 0}
    start = time.monotonic()
    try:
        for name, fn in CASES:
            if a.k and not any(k in name for k in a.k):
                continue
            t0 = time.monotonic()
            try:
                info = fn(c)
                status, msg = "pass", info or ""
            except Skip as e:
                status, msg = "skip", str(e)
            except Fail as e:
                status, msg = "fail", str(e)
                if c.last is not None and hasattr(c.last, "stdout"):
                    msg += "\n      output ends:\n      " + c.last.tail()
            except Exception as e:  # a broken check is a failure, not a crash of the runner
                status, msg = "fail", "%s: %s" % (type(e).__name__, e)
            counts[status] += 1
            label = {"pass": "ok  ", "fail": "FAIL", "skip": "skip"}[status]
            print("%s %s (%.1f s)%s" % (label, name, time.monotonic() - t0,
                                        (": " + msg) if msg else ""))
            sys.stdout.flush()
    finally:
        if a.keep:
            print("kept %s" % tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    print("total %.1f s" % (time.monotonic() - start))
    line = "%d passed, %d failed" % (counts["pass"], counts["fail"])
    if counts["skip"]:
        line += ", %d skipped" % counts["skip"]
    print(line)
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
