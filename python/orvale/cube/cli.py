"""The command line of cube-and-conquer (`python3 -m orvale.cube`, scripts/cube-and-conquer):

    python3 -m orvale.cube FILE [--workers N | --scheduler ADDRESS] [--depth D] [--free F]
                           [--proof PROOF] [--orvale BINARY] [--backend binary|library|auto]
                           [--no-reuse] [--no-probe] [--no-whole] [--no-progress]

Output and exit codes are the solver's: "s SATISFIABLE" and "v" lines (exit 10),
"s UNSATISFIABLE" (20), "s UNKNOWN" (0: some cube stayed undecided); errors exit 1 (options,
files, outputs, a build or a cluster that fails) or with the binary's own code (3: malformed
input).  Comment lines go to standard output, the progress bar (cubes done / refuted / left) to
standard error.  SIGINT, SIGTERM and SIGHUP end the run as they end the binary's: everything
the run started is stopped and removed (its processes, the cluster it started, its temporary
files), then "s UNKNOWN" and exit code 0.

Outputs are checked before anything runs, by the binary's rules: a proof that is FILE (the
same path, or the same file through symbolic or hard links) or the file that the text goes to
is refused, and the proof file is opened (created or emptied) at the start, so that a path
that cannot be written is an error before any work; a proof that cannot be written in full at
the end is an error too (exit 1, after the verdict line).

Without --orvale (or ORVALE_BINARY) the solver is the source tree's build/release/orvale, which
scripts/build builds first (with the library) when it is missing or out of date; an installed
package takes the binary the install linked beside it, else `orvale` on the PATH.
"""

import argparse
import contextlib
import os
import signal
import stat
import sys

from .. import locate
from ..errors import BinaryError, CubeError, ProofFormatError
from .formula import model_lines
from .run import Answer, Run


class Interrupted(BaseException):
    """The first SIGINT, SIGTERM or SIGHUP of the run, raised in the main thread (Signals).  Not
    an Exception, so that no handler of errors takes it for one."""


class Signals:
    """SIGINT, SIGTERM and SIGHUP end the run as they end the binary's: the first one raises
    Interrupted in the main thread, and the run winds down, stops and removes what it started
    and answers "s UNKNOWN".  Within held() (while a process or the cluster starts, so that the
    winding down knows of everything started) the exception waits for the end of the section;
    after stop() (the run is winding down, or has its answer) signals are only noted."""

    NAMES = {signal.SIGINT: "SIGINT", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "SIGHUP"}

    def __init__(self):
        self.received = None
        self.holds = 0
        self.stopped = False

    def install(self):
        for sig in self.NAMES:
            signal.signal(sig, self.handler)

    def handler(self, sig, frame):
        if self.received is None:
            self.received = sig
        self.deliver()

    def deliver(self):
        if self.received is not None and self.holds == 0 and not self.stopped:
            self.stopped = True
            raise Interrupted()

    @contextlib.contextmanager
    def held(self):
        self.holds += 1
        try:
            yield
        finally:
            self.holds -= 1
        self.deliver()

    def stop(self):
        self.stopped = True

    def name(self):
        return self.NAMES.get(self.received, "signal %s" % self.received)


class ArgumentParser(argparse.ArgumentParser):
    """A command line error exits with code 1, as the solver's do."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, "%s: error: %s\n" % (self.prog, message))


def parse_args(argv, prog="cube-and-conquer"):
    """The command line, checked: a usage error exits with code 1; FILE that cannot be read
    (or is no regular file) and a solver binary that is not there are CubeErrors."""
    p = ArgumentParser(
        prog=prog,
        description="Split FILE into cubes with orvale's look-ahead and solve them on a Dask "
                    "cluster (a LocalCluster of this machine by default).")
    p.add_argument("file", metavar="FILE", help="DIMACS CNF, plain or compressed")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                   help="workers of the local cluster, one thread each (default: the cores)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="use the running cluster of this scheduler instead of a local one")
    p.add_argument("--depth", type=int,
                   help="most literals in a cube (default: 2 + log2 of the workers, rounded "
                        "up: about 4 cubes per worker)")
    p.add_argument("--free", type=int, default=0,
                   help="a cube ends once at most this many variables are free (default 0)")
    p.add_argument("--proof", metavar="PROOF",
                   help="write a binary DRUP refutation of FILE here when it is unsatisfiable")
    p.add_argument("--orvale",
                   help="the solver binary (default: $ORVALE_BINARY, else the source tree's "
                        "build/release/orvale, built first when missing or out of date, or "
                        "the installed one)")
    p.add_argument("--backend", choices=("binary", "library", "auto"), default="binary",
                   help="how a worker solves a cube: the binary with the cube as unit clauses "
                        "(the default), or the library under assumptions (auto: the library "
                        "when it loads here)")
    p.add_argument("--no-reuse", action="store_true",
                   help="library backend: a new solver for every cube (default: one solver "
                        "per worker, which keeps what it learns from cube to cube)")
    p.add_argument("--no-probe", action="store_true",
                   help="no probe: do not try the whole formula's local search first")
    p.add_argument("--no-whole", action="store_true",
                   help="no whole-formula solve: with 2 or more worker threads, one of them "
                        "solves the whole formula with the plain solver (default options) "
                        "beside the cubes, and the first answer decides; this gives every "
                        "thread to the cubes")
    p.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = p.parse_args(argv)
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if args.depth is not None and not 1 <= args.depth <= 64:
        p.error("--depth must be between 1 and 64")
    if args.free < 0:
        p.error("--free must not be negative")
    # The binary reads FILE three times (the formula, the probe, the split): a regular file.
    try:
        st = os.stat(args.file)
    except OSError as e:
        raise CubeError("cannot read %s: %s" % (args.file, e.strerror))
    if stat.S_ISDIR(st.st_mode):
        raise CubeError("%s is a directory" % args.file)
    if not stat.S_ISREG(st.st_mode):
        raise CubeError("%s is not a regular file (the run reads it more than once)" % args.file)
    if not os.access(args.file, os.R_OK):
        raise CubeError("cannot read %s: Permission denied" % args.file)
    args.build = None  # scripts/build, when the binary is the source tree's
    if args.orvale is None:
        args.orvale, build = locate.default_binary()
        if args.orvale is None:
            raise CubeError("no solver binary: none installed beside the package nor on the "
                            "PATH; give --orvale or ORVALE_BINARY")
        if build:
            args.build = locate.build_script()
    if args.build is None and not os.access(args.orvale, os.X_OK):
        raise CubeError("no solver binary at %s" % args.orvale)
    return args


def same_file(a, b):
    return a.st_dev == b.st_dev and a.st_ino == b.st_ino


def open_proof(args):
    """The proof file, opened (created or emptied) before any work, as the binary opens its
    outputs; None without --proof.  Refused first, by the binary's rules: the proof may not be
    FILE (the same path, or the same file through symbolic or hard links), nor the file that
    standard output or standard error writes to (the text would mix with it; a character
    device such as /dev/null may be shared)."""
    if args.proof is None:
        return None
    try:
        st = os.stat(args.proof)
    except OSError:
        st = None  # not there yet (or not reachable: the open below says why)
    if st is not None:
        if same_file(st, os.stat(args.file)):
            raise CubeError('the proof file "%s" is the input file "%s"; refusing to overwrite '
                            'it' % (args.proof, args.file))
        for fd, name in ((1, "standard output"), (2, "standard error")):
            with contextlib.suppress(OSError):
                if same_file(st, os.fstat(fd)) and not stat.S_ISCHR(st.st_mode):
                    raise CubeError('the proof file "%s" is the %s, which has the text; '
                                    'refusing to write both to it' % (args.proof, name))
    try:
        return open(args.proof, "wb")
    except OSError as e:
        raise CubeError("could not open the proof file %s for writing: %s"
                        % (args.proof, e.strerror))


def error(message):
    sys.stderr.write("cube-and-conquer: ERROR: %s\n" % message)


def report_binary_error(e):
    """The binary's own messages: its standard error, and its "c ERROR" lines."""
    sys.stderr.write(e.stderr)
    sys.stdout.write("".join(l + "\n" for l in e.stdout.splitlines()
                             if l.startswith("c ERROR")))


def give(answer, proof_out, proof_name):
    """Writes the proof of an unsatisfiable answer, then prints the answer as the solver does;
    the exit code (1 when the proof could not be written in full, as the binary's)."""
    failed = None
    if answer.verdict is False and proof_out is not None:
        try:
            answer.proof(proof_out)
            proof_out.close()
        except OSError as e:
            failed = e.strerror or str(e)
        except ProofFormatError as e:
            failed = "a part of it is no binary DRUP: %s" % e
    if answer.verdict is True:
        print("s SATISFIABLE")
        print("\n".join(model_lines(answer.nvars, answer.model)))
        code = 10
    elif answer.verdict is False:
        print("s UNSATISFIABLE")
        code = 20
    else:
        print("s UNKNOWN")
        code = 0
    sys.stdout.flush()
    if failed is not None:
        error("writing the proof to %s failed (%s): the proof is incomplete"
              % (proof_name, failed))
        return 1
    return code


def main(argv, prog="cube-and-conquer"):
    """The whole run of the command line argv; the exit code."""
    try:
        args = parse_args(argv, prog)
        proof_out = open_proof(args)
    except CubeError as e:
        error(e)
        return 1
    signals = Signals()
    run = None
    try:
        outcome = None
        try:
            signals.install()
            with signals.held():
                run = Run(args, signals)
            if args.build is not None:
                run.build(args.build)
            outcome = run.solve()
        except Interrupted:
            pass
        except CubeError as e:
            outcome = e
        finally:
            # From here on a signal only waits for the run to end (or for its answer).
            signals.stop()
            if run is not None:
                run.stop()
        if signals.received is not None and not isinstance(outcome, Answer):
            print("c interrupted by %s" % signals.name())
            print("s UNKNOWN")
            return 0
        if isinstance(outcome, BinaryError):
            report_binary_error(outcome)
            return outcome.code
        if isinstance(outcome, CubeError):
            error(outcome)
            return 1
        return give(outcome, proof_out, args.proof)
    finally:
        if proof_out is not None:
            with contextlib.suppress(OSError):
                proof_out.close()
        if run is not None:
            run.remove()
