"""One cube-and-conquer run from FILE to its answer, and everything it starts: the binary's
processes (the reading of the formula, the probe, the split), the cluster it starts or joins,
its temporary directory; so that every way out (an answer, an error, a signal) stops them all
(Run.stop) and removes the files (Run.remove).

Each cube is solved on the ORIGINAL formula F (formula.py): by the solver binary with the
cube's literals as unit clauses (backend "binary", a process per cube), or by the library under
the cube's literals as assumptions (backend "library": one solver per worker, loaded with F
once and kept from cube to cube with what it learnt; no_reuse makes a new one for every cube).
That is sound: every model of F satisfies F' (preprocessing keeps only clauses implied by F),
so the cubes, which cover every model of F', cover every model of F; and a model found under a
cube is a model of F itself, printed after it has been checked against F's clauses.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from ..errors import BinaryError, CubeError
from .check import checked
from .formula import model_of, read_cubes, read_icnf, reading_command, summary_variables
from .proof import copy_proof, write_combined_proof, write_whole_proof
from .schedule import STOP_SECONDS, conquer, library_available, start_local_cluster
from .split import SPLIT_REPORT, default_depth, probe_command, split_command


class Answer:
    """The verdict of the run (True, False, None), with the variables of the model line and
    the model for True, and the writer of the proof (a function of the open file) for False."""

    def __init__(self, verdict, nvars=0, model=None, proof=None):
        self.verdict = verdict
        self.nvars = nvars
        self.model = model
        self.proof = proof


class Progress:
    """cubes done / refuted / left on standard error: a bar redrawn in place on a terminal,
    otherwise a line at most every few seconds and at the end."""

    def __init__(self, total, enabled, stream=None):
        self.total = total
        self.done = 0
        self.refuted = 0
        self.enabled = enabled
        self.stream = stream if stream is not None else sys.stderr
        self.tty = enabled and self.stream.isatty()
        self.last = 0.0

    def update(self, refuted):
        self.done += 1
        if refuted:
            self.refuted += 1
        self.show(final=self.done == self.total)

    def show(self, final=False):
        if not self.enabled:
            return
        left = self.total - self.done
        text = "cubes: %d done, %d refuted, %d left" % (self.done, self.refuted, left)
        if self.tty:
            width = 30
            fill = width * self.done // max(self.total, 1)
            self.stream.write("\r[%s%s] %s" % ("#" * fill, "." * (width - fill), text))
            if final:
                self.stream.write("\n")
        else:
            now = time.time()
            if not final and now - self.last < 5:
                return
            self.last = now
            self.stream.write("c %s\n" % text)
        self.stream.flush()


class Run:
    """The work of one run (args: the parsed command line, cli.parse_args) and everything it
    starts.  signals: the run's cli.Signals, which hold a signal back while a process or the
    cluster starts, so that the winding down knows of everything started."""

    def __init__(self, args, signals):
        self.args = args
        self.signals = signals
        self.tmpdir = tempfile.mkdtemp(prefix="orvale-cc-")
        self.children = []
        self.client = None
        self.cluster = None
        self.t0 = time.time()

    def path(self, name):
        return os.path.join(self.tmpdir, name)

    def start(self, cmd, **kw):
        """Starts a process of the run; finish() waits for it.  Its standard output and error
        are read as text unless kw says otherwise."""
        opts = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        opts.update(kw)
        with self.signals.held():
            p = subprocess.Popen(cmd, **opts)
            p.own_group = bool(kw.get("start_new_session"))
            self.children.append(p)
        return p

    def finish(self, p):
        """(exit code, standard output, standard error) of a process of the run."""
        out, err = p.communicate()
        self.children.remove(p)
        return p.returncode, out or "", err or ""

    def build(self, script):
        """Builds the solver and the library of the source tree (its scripts/build) when they
        are missing or out of date; its messages go to standard error.  In a session of its
        own, so that the winding down of an interrupted run stops the whole build."""
        p = self.start([script], stdout=sys.stderr, stderr=sys.stderr, start_new_session=True)
        code, _, _ = self.finish(p)
        if code != 0:
            raise CubeError("building %s failed (scripts/build)" % self.args.orvale)
        if not os.access(self.args.orvale, os.X_OK):
            raise CubeError("scripts/build left no solver binary at %s" % self.args.orvale)

    @staticmethod
    def kill(p, sig):
        """Ends a process of the run: the whole session of one started in its own (the build)
        by sig, any other at once."""
        try:
            if p.own_group:
                os.killpg(p.pid, sig)
            else:
                p.kill()
        except OSError:
            pass

    def stop(self):
        """Stops every process of the run and closes the cluster (the run's own one: its
        workers end), each step whatever the others did."""
        for p in self.children:
            self.kill(p, signal.SIGTERM)
        for p in self.children:
            try:
                p.communicate(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.kill(p, signal.SIGKILL)
                p.communicate()
        self.children = []
        for part in ("client", "cluster"):
            if getattr(self, part) is not None:
                try:
                    getattr(self, part).close()
                except Exception:
                    pass
                setattr(self, part, None)

    def remove(self):
        """Removes the run's temporary directory: the binary's outputs, the cluster's worker
        directories and the files of the tasks that ran on it."""
        for _ in range(10):
            shutil.rmtree(self.tmpdir, ignore_errors=True)
            if not os.path.exists(self.tmpdir):
                return
            time.sleep(0.1)  # a process that was killed last may still be writing

    def solve(self):
        """The run up to its answer."""
        args = self.args
        print("c cube-and-conquer on %s" % args.file)
        sys.stdout.flush()
        if args.scheduler:
            from distributed import Client
            with self.signals.held():
                self.client = Client(args.scheduler)
        threads = (sum(self.client.nthreads().values()) if self.client is not None
                   else args.workers)
        if args.depth is None:
            args.depth = default_depth(threads)
        whole = None
        if threads >= 2 and not args.no_whole:
            whole = os.path.abspath(args.orvale)
        print("c split depth %d" % args.depth)
        want_proof = args.proof is not None
        proofs = {n: self.path(n + ".drup") if want_proof else None
                  for n in ("reading", "probe", "split")}
        # The formula, the probe and the split come from three runs of the binary side by side.
        reading = self.start(reading_command(args.orvale, args.file, self.path("formula.icnf"),
                                             self.path("formula.json"), proofs["reading"]))
        probe = None
        if not args.no_probe:
            probe = self.start(probe_command(args.orvale, args.file, proofs["probe"]),
                               stderr=subprocess.DEVNULL)
        icnf = self.path("cubes.icnf")
        splitter = self.start(split_command(args.orvale, args.file, icnf, args.depth, args.free,
                                            proofs["split"]))

        code, out, err = self.finish(reading)
        if code not in (0, 10, 20):
            raise BinaryError(code, out, err)
        nvars = summary_variables(self.path("formula.json"))
        if code != 0:
            print("c solved by the units of the formula")
            if code == 10:
                return Answer(True, nvars, model_of(out))
            return Answer(False, proof=copy_proof(proofs["reading"]))
        clauses = read_icnf(self.path("formula.icnf"))[0]

        code, out, err = self.finish(splitter)
        if code not in (0, 10, 20):
            raise BinaryError(code, out, err)
        for l in out.splitlines():
            if l.startswith(SPLIT_REPORT):
                print(l)
        print("c split: %.2f s" % (time.time() - self.t0))
        if code == 10:
            model = checked(clauses, model_of(out), "the splitter's model")
            print("c solved by the splitter")
            return Answer(True, nvars, model)
        if code == 20:
            print("c solved by the splitter")
            split_proof = proofs["split"]
            return Answer(False, proof=lambda f: write_combined_proof(f, [], split_proof, [], []))
        if probe is not None:
            code, out, _ = self.finish(probe)
            if code in (10, 20):
                print("c solved by the probe")
                if code == 10:
                    return Answer(True, nvars, checked(clauses, model_of(out), "the probe's model"))
                return Answer(False, proof=copy_proof(proofs["probe"]))
        cubes = read_cubes(icnf)
        print("c %d cubes" % len(cubes))
        sys.stdout.flush()

        backend = args.backend
        if backend == "auto":
            backend = "library" if library_available() else "binary"
        elif backend == "library" and not library_available():
            raise CubeError("the library does not load (build liborvale.so or set "
                            "ORVALE_LIBRARY)")
        binary = os.path.abspath(args.orvale) if backend == "binary" else None
        print("c solving the cubes with the %s%s" % (backend, "" if backend == "binary" else
              (", a new solver for every cube" if args.no_reuse else ", one solver per worker")))
        if whole is not None:
            print("c and the whole formula with the plain solver on one worker")
        scratch = None
        if self.client is None:
            scratch = self.path("work")
            os.mkdir(scratch)
            with self.signals.held():
                self.cluster, self.client = start_local_cluster(args.workers, self.path("dask"))
        progress = Progress(len(cubes), not args.no_progress)
        progress.show()
        seconds = []
        verdict, model, parts, by = conquer(
            self.client, (nvars, clauses), cubes, want_proof, binary=binary,
            progress=progress, reuse=not args.no_reuse, whole=whole, scratch=scratch,
            on_result=lambda i, r: seconds.append(r["seconds"]))
        print("c conquer: %.2f s in all" % (time.time() - self.t0))
        if seconds:
            print("c cube solves: %d, %.2f s in all, %.2f s the longest"
                  % (len(seconds), sum(seconds), max(seconds)))
        if verdict is None:
            return Answer(None)
        who = "whole-formula solve" if by == "whole" else "cubes"
        print("c solved by the %s" % who)
        if verdict is True:
            return Answer(True, nvars, checked(clauses, model, "the model of the " + who))
        if by == "whole":
            return Answer(False, proof=lambda f: write_whole_proof(f, clauses, parts))
        split_proof = proofs["split"]
        return Answer(False, proof=lambda f: write_combined_proof(f, clauses, split_proof,
                                                                   parts, cubes))
