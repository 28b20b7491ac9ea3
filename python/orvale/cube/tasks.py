"""The tasks that run on the workers: the solve of one cube (by the library under the cube as
assumptions, with a solver of its own or the one the worker keeps, or by the solver binary with
the cube as unit clauses), and the solve of the whole formula beside the cubes.

The tasks travel to the workers by value (schedule.conquer registers the package with
cloudpickle), so that a worker needs no import of this package to run the binary's tasks; the
library's tasks import the package (the Solver class) from the directory they are given.  Each
task watches the run's stop event and ends its solve when it is set.  Every task returns
{"verdict": True/False/None, "model": [...] or None, "proof": (chain, seq, bytes) or None,
"seconds": wall-clock seconds}.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

from .formula import model_of
from .proof import widened_cube_proof

# The budget of the local search that starts a cube's solve, per literal of the formula (the
# solver's -ls-first-scale).  With the solver's fixed budget that run costs most of a second
# on every cube, and it seldom pays: most cubes are unsatisfiable.  A formula whose local
# search finds a model at once is left to the probe (split.probe_command), which runs it once
# on the whole formula.  One unit per literal keeps a token run.
LS_FIRST_SCALE = 1

# Seconds between two looks of a task at its run's stop event.
WATCH_INTERVAL = 0.25

# The solver a worker process keeps for the cubes of one run (solve_cube_reusing).
WORKER_SOLVER = "_orvale_cube_solver"


def stop_watcher(stop_name, interrupt):
    """Starts a thread that calls interrupt() once the run's stop event is set; returns the
    function that ends the watch (None outside a worker, where there is nothing to watch)."""
    try:
        from distributed import Event, get_client
        stop = Event(stop_name, client=get_client())
    except (ImportError, ValueError):  # not in a worker
        return None
    done = threading.Event()

    def watch():
        while not done.wait(WATCH_INTERVAL):
            try:
                if stop.is_set():
                    interrupt()
                    return
            except Exception:  # the client is closing: the run is over anyway
                return

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()

    def end():
        done.set()
        watcher.join()
    return end


def import_solver(import_dir):
    """The package's Solver class on a worker, imported from import_dir."""
    if import_dir not in sys.path:
        sys.path.insert(0, import_dir)
    from orvale import Solver
    return Solver


def solve_cube(formula, cube, want_proof, import_dir, stop_name, scratch=None):
    """Solves the formula (its clauses) under the cube with a solver of its own; its proof is
    (a new chain, 0, bytes).  Its proof file is made in scratch (the system's temporary
    directory when None), as are the files of every task below."""
    start = time.time()
    Solver = import_solver(import_dir)
    proof_path = None
    if want_proof:
        fd, proof_path = tempfile.mkstemp(prefix="orvale-cube-", suffix=".drup", dir=scratch)
        os.close(fd)
    try:
        with Solver(bootstrap_with=formula, proof=proof_path,
                    **{"ls-first-scale": LS_FIRST_SCALE}) as s:
            end = stop_watcher(stop_name, s.interrupt)
            verdict = s.solve_limited(assumptions=list(cube), expect_interrupt=True)
            if end is not None:
                end()
            model = s.get_model() if verdict is True else None
        proof = None
        if proof_path is not None and verdict is False:
            with open(proof_path, "rb") as f:
                proof = (uuid.uuid4().hex, 0, f.read())
        return {"verdict": verdict, "model": model, "proof": proof,
                "seconds": time.time() - start}
    finally:
        if proof_path is not None:
            os.unlink(proof_path)


def worker_solver(formula, want_proof, import_dir, run, scratch=None):
    """This worker's solver for the run `run`, made and loaded with the formula at its first
    cube (a solver of an earlier run is released then)."""
    Solver = import_solver(import_dir)
    from distributed import get_worker
    worker = get_worker()
    state = getattr(worker, WORKER_SOLVER, None)
    if state is not None and state["run"] == run:
        return state
    release_worker_solver()
    proof_path = None
    if want_proof:
        fd, proof_path = tempfile.mkstemp(prefix="orvale-cube-", suffix=".drup", dir=scratch)
        os.close(fd)
    try:
        solver = Solver(bootstrap_with=formula, proof=proof_path,
                        **{"ls-first-scale": LS_FIRST_SCALE})
    except BaseException:
        if proof_path is not None:
            os.unlink(proof_path)
        raise
    state = {"run": run, "solver": solver, "chain": uuid.uuid4().hex, "seq": 0,
             "proof_path": proof_path, "offset": 0, "lock": threading.Lock(), "busy": False,
             "released": False}
    setattr(worker, WORKER_SOLVER, state)
    return state


def release_worker_solver(run=None, dask_worker=None):
    """Releases this worker's solver (of the run `run` only, when given) and its proof file;
    runs in a task, or on every worker by Client.run (which passes dask_worker).  A solver in
    the middle of a solve (an interrupted one, at the end of a run) is released by its task
    when the solve returns."""
    from distributed import get_worker
    worker = dask_worker if dask_worker is not None else get_worker()
    state = getattr(worker, WORKER_SOLVER, None)
    if state is None or (run is not None and state["run"] != run):
        return
    setattr(worker, WORKER_SOLVER, None)
    with state["lock"]:
        state["released"] = True
        if state["busy"]:
            return
    free_solver(state)


def free_solver(state):
    state["solver"].delete()
    if state["proof_path"] is not None:
        try:
            os.unlink(state["proof_path"])
        except OSError:
            pass


def solve_cube_reusing(formula, cube, want_proof, import_dir, stop_name, scratch=None):
    """solve_cube with the one solver this worker keeps for the run: the formula is loaded
    once, and the clauses learnt on one cube stay for the next.  Its proof spans all solves
    (every lemma is implied by F and the lemmas before it); the task returns the part written
    during this solve as (chain, seq, bytes): the worker's solver, and the place of this part
    in its proof.  The parts of one chain, in seq order with the negation of each cube after
    its part, are that proof with those negations in the places where unit propagation
    implies them; proof.write_combined_proof puts them together, and schedule.conquer reruns a
    cube whose chain lost an earlier part (a worker that died after it answered)."""
    start = time.time()
    from distributed import Event, get_client
    if Event(stop_name, client=get_client()).is_set():  # started as the run ends
        return {"verdict": None, "model": None, "proof": None, "seconds": 0.0}
    state = worker_solver(formula, want_proof, import_dir, stop_name, scratch)
    with state["lock"]:
        state["busy"] = True
    try:
        s = state["solver"]
        end = stop_watcher(stop_name, s.interrupt)
        verdict = s.solve_limited(assumptions=list(cube), expect_interrupt=True)
        if end is not None:
            end()
        model = s.get_model() if verdict is True else None
        seq = state["seq"]
        state["seq"] += 1
        proof = None
        if state["proof_path"] is not None:
            with open(state["proof_path"], "rb") as f:
                f.seek(state["offset"])
                data = f.read()
            state["offset"] += len(data)
            if verdict is False:
                proof = (state["chain"], seq, data)
    finally:
        with state["lock"]:
            state["busy"] = False
            released = state["released"]
        if released:
            free_solver(state)
    return {"verdict": verdict, "model": model, "proof": proof,
            "seconds": time.time() - start}


def die_with_parent():
    """In the child of a worker, before the solver starts: on Linux the solver process is
    killed when the worker dies, instead of running on as an orphan (elsewhere, nothing)."""
    try:
        import ctypes
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, 9)
    except Exception:
        pass


def run_binary(formula, cube, options, want_proof, binary, stop_name, scratch=None):
    """The solver binary with `options` on the formula (declared variables, clauses) plus the
    cube's literals as unit clauses, stopped when the run's stop event is set: (verdict, model,
    proof bytes or None)."""
    nvars, clauses = formula
    tmp = tempfile.mkdtemp(prefix="orvale-cube-", dir=scratch)
    try:
        cnf = os.path.join(tmp, "cube.cnf")
        proof_path = os.path.join(tmp, "cube.drup")
        with open(cnf, "w") as f:
            f.write("p cnf %d %d\n" % (nvars, len(clauses) + len(cube)))
            f.write("".join(" ".join(map(str, c)) + " 0\n" for c in clauses))
            f.write("".join("%d 0\n" % l for l in cube))
        cmd = [binary, "-verb=0"] + list(options) + [cnf]
        if want_proof:
            cmd.insert(1, "-drup-file=" + proof_path)
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                universal_newlines=True, preexec_fn=die_with_parent)
        end = stop_watcher(stop_name, proc.terminate)
        out, _ = proc.communicate()
        if end is not None:
            end()
        verdict, model, proof = None, None, None
        if proc.returncode == 10:
            verdict, model = True, model_of(out)
        elif proc.returncode == 20:
            verdict = False
            if want_proof:
                with open(proof_path, "rb") as f:
                    proof = f.read()
        return verdict, model, proof
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def solve_cube_binary(formula, cube, want_proof, binary, stop_name, scratch=None):
    """solve_cube by the solver binary, for workers without the library: the formula with the
    cube's literals as unit clauses; its proof made a proof on F (proof.widened_cube_proof)."""
    start = time.time()
    verdict, model, data = run_binary(formula, cube, ["-ls-first-scale=%d" % LS_FIRST_SCALE],
                                      want_proof, binary, stop_name, scratch)
    proof = None
    if data is not None:
        proof = (uuid.uuid4().hex, 0, widened_cube_proof(data, cube))
    return {"verdict": verdict, "model": model, "proof": proof,
            "seconds": time.time() - start}


def solve_whole(formula, want_proof, binary, stop_name, scratch=None):
    """The whole formula by the solver binary with its default options (the formula as the
    binary read FILE, written out with its units applied), beside the cubes: it decides the
    formulas that the plain search finds easy and the split makes hard (a model outside the few
    cubes a search reaches early, say).  Its proof, when unsatisfiable, is a refutation of F by
    itself, deletions included."""
    start = time.time()
    verdict, model, proof = run_binary(formula, [], [], want_proof, binary, stop_name, scratch)
    return {"verdict": verdict, "model": model, "proof": proof,
            "seconds": time.time() - start}
