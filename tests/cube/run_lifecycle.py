#!/usr/bin/env python3
"""scripts/cube-and-conquer from the outside: its exit codes, its outputs checked before any
work, and its end on a signal.

  - Errors of the command line and of FILE (missing, a directory, a bad option value, an
    unknown option, a solver binary that is not there) exit 1 with a message, before anything
    runs: no text on standard output.
  - The proof: onto FILE through a symbolic or a hard link, or onto the file standard output
    writes to, is refused (exit 1, FILE unchanged, nothing on standard output); a directory
    that does not exist, or a directory as the proof, is an error before any work; /dev/full
    gets the verdict line, then an error and exit 1.
  - SIGINT to the whole process group (a Ctrl-C at the terminal), SIGTERM to the script alone
    (kill, timeout) and SIGHUP to the group (a hang-up), in the middle of the cubes' solves
    (with their partial proofs on disk; both backends) and of the split: "c interrupted by
    SIG...", "s UNKNOWN" and exit 0, no traceback and no warning of leaked semaphores on
    standard error, nothing left in its temporary directory (its own files, the workers'
    directories, the partial proofs) and no process of its session alive.

Needs Dask (Debian python3-distributed), as run_conquer.py; skipped without it (exit 77).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_conquer  # noqa: E402

SCRIPT = run_conquer.SCRIPT
SKIP = 77
run = run_conquer.run


class Cases:
    def __init__(self, orvale, tools, work):
        self.orvale = orvale
        self.tools = tools
        self.work = work
        self.failures = []
        self.count = 0

    def cnf(self, name, *gen):
        path = os.path.join(self.work, name + ".cnf")
        with open(path, "w") as f:
            subprocess.run([os.path.join(self.tools, "cnfgen")] + list(gen), stdout=f,
                           check=True)
        return path

    def script(self, args, **kw):
        return run([sys.executable, SCRIPT] + args, **kw)

    def fail(self, tag, message):
        self.failures.append("%s: %s" % (tag, message))


def error_cases(c, cnf):
    """Errors of the command line and of FILE: exit 1, a message, nothing else."""
    d = os.path.join(c.work, "a-directory")
    os.mkdir(d)
    solver = ["--orvale", c.orvale]
    cases = [
        ("missing file", [os.path.join(c.work, "missing.cnf")] + solver, "cannot read"),
        ("directory", [d] + solver, "is a directory"),
        ("depth 0", [cnf, "--depth", "0"] + solver, "--depth"),
        ("not a number", [cnf, "--workers", "two"] + solver, "--workers"),
        ("unknown option", [cnf, "--bogus"] + solver, "--bogus"),
        ("no solver binary", [cnf, "--orvale", os.path.join(c.work, "no-orvale")],
         "no solver binary"),
    ]
    for name, args, needle in cases:
        c.count += 1
        tag = "error/" + name
        r = c.script(args)
        if r.returncode != 1:
            c.fail(tag, "exit %d, expected 1: %s" % (r.returncode, r.stderr[-300:]))
        if needle not in r.stderr or "Traceback" in r.stderr:
            c.fail(tag, "no message about %r: %s" % (needle, r.stderr[-300:]))
        if r.stdout:
            c.fail(tag, "output before the error: %r" % r.stdout[:200])


def proof_cases(c, cnf):
    """The proof is checked and opened before any work; cnf is solved by the splitter alone
    (unsatisfiable), so the runs that get past the checks need no cluster."""
    link = os.path.join(c.work, "soft-link.drup")
    os.symlink(cnf, link)
    hard = os.path.join(c.work, "hard-link.drup")
    os.link(cnf, hard)
    text = os.path.join(c.work, "text.out")
    with open(cnf, "rb") as f:
        before = f.read()
    solve = [cnf, "--depth", "10", "--workers", "1", "--orvale", c.orvale, "--no-progress"]
    # name, --proof, standard output to the file `text`, exit, message, verdict line
    cases = [
        ("symbolic link to FILE", link, False, 1, "is the input file", None),
        ("hard link to FILE", hard, False, 1, "is the input file", None),
        ("the file of standard output", text, True, 1, "standard output", None),
        ("missing directory", os.path.join(c.work, "missing", "p.drup"), False, 1,
         "could not open the proof file", None),
        ("a directory", c.work, False, 1, "could not open the proof file", None),
        ("/dev/full", "/dev/full", False, 1, "writing the proof to /dev/full failed",
         "s UNSATISFIABLE"),
    ]
    for name, proof, to_text, code, needle, verdict in cases:
        if proof == "/dev/full" and not os.path.exists(proof):
            continue
        c.count += 1
        tag = "proof/" + name
        if to_text:
            with open(text, "w") as out:
                p = subprocess.run([sys.executable, SCRIPT] + solve + ["--proof", proof],
                                   stdout=out, stderr=subprocess.PIPE,
                                   universal_newlines=True)
            with open(text) as f:
                stdout = f.read()
            r = subprocess.CompletedProcess(p.args, p.returncode, stdout, p.stderr)
        else:
            r = c.script(solve + ["--proof", proof])
        if r.returncode != code:
            c.fail(tag, "exit %d, expected %d: %s" % (r.returncode, code, r.stderr[-300:]))
        if needle not in r.stderr or "Traceback" in r.stderr:
            c.fail(tag, "no message about %r: %s" % (needle, r.stderr[-300:]))
        lines = r.stdout.splitlines()
        if verdict is None and lines:
            c.fail(tag, "work done before the error: %r" % r.stdout[:200])
        if verdict is not None and verdict not in lines:
            c.fail(tag, "no %r line: %r" % (verdict, r.stdout[-300:]))
        with open(cnf, "rb") as f:
            if f.read() != before:
                c.fail(tag, "FILE was changed")
                with open(cnf, "wb") as g:
                    g.write(before)


# ---------------------------------------------------------------------------------------------
# Signals

def session_processes(sid):
    """The live processes of a session (zombies left out: they are gone but for their exit
    status, which the system collects), as (pid, command line)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if fields[0] == "Z" or int(fields[3]) != sid:
                continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile
        found.append((int(name), cmd))
    return found


def files_under(path):
    return [os.path.join(d, f) for d, _, fs in os.walk(path) for f in fs]


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def signal_case(c, tag, cnf, args, ready, sig, to_group):
    """Runs the script on cnf with args in a session of its own, with a temporary directory of
    its own; once ready(session id, temporary directory) holds, sends sig to the script (or to
    its whole group) and checks how the run ends."""
    c.count += 1
    tmp = tempfile.mkdtemp(prefix="tmp-", dir=c.work)
    env = dict(os.environ, TMPDIR=tmp)
    out_path, err_path = os.path.join(c.work, "sig.out"), os.path.join(c.work, "sig.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        p = subprocess.Popen([sys.executable, SCRIPT, cnf, "--orvale", c.orvale,
                              "--no-progress"] + args, stdout=out, stderr=err, env=env,
                             start_new_session=True)
    try:
        if not wait_for(lambda: p.poll() is not None or ready(p.pid, tmp), 120):
            c.fail(tag, "the run never got to the point of the signal")
        if p.poll() is not None:
            c.fail(tag, "the run ended (exit %d) before the signal" % p.returncode)
            return
        if to_group:
            os.killpg(p.pid, sig)
        else:
            p.send_signal(sig)
        try:
            code = p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            c.fail(tag, "the run did not end within 120 s of the signal")
            return
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        # Whatever the script left running is ended here, so that no test leaves it.
        gone = wait_for(lambda: not session_processes(p.pid), 30)
        left = session_processes(p.pid)
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    with open(out_path) as f:
        stdout = f.read()
    with open(err_path) as f:
        stderr = f.read()
    name = signal.Signals(sig).name
    lines = stdout.splitlines()
    if code != 0:
        c.fail(tag, "exit %d, expected 0: %s" % (code, stderr[-500:]))
    if [l for l in lines if l.startswith("s ")] != ["s UNKNOWN"] or lines[-1] != "s UNKNOWN":
        c.fail(tag, "not ended by s UNKNOWN: %r" % stdout[-300:])
    if "c interrupted by %s" % name not in lines:
        c.fail(tag, "no line naming %s: %r" % (name, stdout[-300:]))
    for bad in ("Traceback", "leaked", "KeyboardInterrupt"):
        if bad in stderr:
            c.fail(tag, "%r on standard error: %s" % (bad, stderr[-800:]))
    if not gone:
        c.fail(tag, "processes left running: %s" % [cmd[:100] for _, cmd in left])
    left_files = os.listdir(tmp)
    if left_files:
        c.fail(tag, "left in its temporary directory: %s" % files_under(tmp)[:10])


def signal_cases(c, backends):
    php = c.cnf("php12", "php", "1", "12")

    def solving(sid, tmp):
        """A cube is being solved: its proof, partial, is on disk, in the directory of the
        tasks (work/ in the run's temporary directory)."""
        return any(f.endswith(".drup") and "work" in os.path.relpath(f, tmp).split(os.sep)
                   for f in files_under(tmp))

    def splitting(sid, tmp):
        return any("-cube-depth=40" in cmd for _, cmd in session_processes(sid))

    conquer = ["--workers", "2", "--depth", "3", "--proof", os.path.join(c.work, "p.drup")]
    cases = [
        ("SIGINT to the group, cubes by the binary", ["--backend", "binary"] + conquer,
         solving, signal.SIGINT, True),
        ("SIGTERM to the script, cubes by the %s" % backends[-1],
         ["--backend", backends[-1]] + conquer, solving, signal.SIGTERM, False),
        ("SIGTERM to the script, in the split", ["--workers", "2", "--depth", "40"],
         splitting, signal.SIGTERM, False),
        ("SIGHUP to the group, in the split", ["--workers", "2", "--depth", "40"],
         splitting, signal.SIGHUP, True),
    ]
    for name, args, ready, sig, group in cases:
        signal_case(c, "signal/" + name, php, args, ready, sig, group)


def main():
    run_conquer.ensure_dask()
    p = argparse.ArgumentParser()
    p.add_argument("--orvale", required=True)
    p.add_argument("--tools", required=True)
    args = p.parse_args()
    cc = run_conquer.load_script()
    backends = ["binary"] + (["library"] if cc.library_available() else [])
    work = tempfile.mkdtemp(prefix="orvale-cc-life-")
    c = Cases(os.path.abspath(args.orvale), args.tools, work)
    start = time.time()
    try:
        error_cases(c, c.cnf("php3", "php", "4", "3"))
        proof_cases(c, c.cnf("php3", "php", "4", "3"))
        signal_cases(c, backends)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in c.failures:
        print("FAIL", f)
    print("cube-and-conquer lifecycle: %d cases, %d failures, %.0f s"
          % (c.count, len(c.failures), time.time() - start))
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
