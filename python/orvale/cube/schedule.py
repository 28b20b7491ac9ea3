"""Scheduling on Dask: the cubes (and the whole formula beside them) as tasks on a cluster, the
first satisfiable answer stopping the others, a dead worker's cubes rerun, and the cluster a
run starts for itself.

A worker that dies has its cubes rerun on another by the engine itself.  As soon as one cube
is satisfiable every other running task is interrupted (through a Dask Event its tasks watch)
and the rest are cancelled.
"""

import signal
import sys
import time
import uuid

from ..locate import IMPORT_DIR
from .proof import broken_chains
from .tasks import (WATCH_INTERVAL, release_worker_solver, solve_cube, solve_cube_binary,
                    solve_cube_reusing, solve_whole)

# Seconds a stopped run waits for its running tasks to end.
STOP_SECONDS = 10

# The signals a terminal sends to every process of its foreground group (Ctrl-C, a hang-up).
# The workers of a run's own cluster are started with them blocked, and so are the solver
# processes the workers start: the run stops them all itself when such a signal reaches it.
GROUP_SIGNALS = {signal.SIGINT, signal.SIGHUP}


def tasks_by_value():
    """Makes the package's functions travel to the workers by value, so that a worker needs no
    import of the package to run the binary's tasks (the library's import it themselves)."""
    import cloudpickle
    cloudpickle.register_pickle_by_value(sys.modules["orvale"])


def conquer(client, formula, cubes, want_proof, binary=None, python_dir=IMPORT_DIR,
            progress=None, on_result=None, reuse=True, whole=None, scratch=None):
    """Solves every cube of the formula (declared variables, clauses) on the cluster of
    `client`, with the library (one solver per worker for all its cubes with reuse, one per
    cube without; the workers import the package from python_dir), or with the solver binary
    at `binary` when given; with `whole` (a solver binary), one task solves the whole formula
    with it beside the cubes (tasks.solve_whole), ahead of them in the queue, and takes a
    worker's slot for as long as it runs.  Returns (verdict, model, proofs, by): by is "whole"
    when the whole formula's solve answered first, proofs then its refutation (bytes, None
    without want_proof); otherwise by is "cubes", and the answer is True with the first model
    found, False with the proof parts of all cubes (in the order of `cubes`; None entries
    without want_proof), None when some cube stayed undecided.  on_result(i, result) is called
    for every finished cube, in the order they finish; progress.update(refuted) too.  The tasks
    make their files in scratch (None: the workers' temporary directory)."""
    from distributed import Event, as_completed

    tasks_by_value()
    stop_name = "orvale-stop-" + uuid.uuid4().hex
    stop = Event(stop_name, client=client)
    if binary is not None or whole is not None:
        [full] = client.scatter([formula], broadcast=True, hash=False)
    if binary is not None:
        shared = full
        task, where = solve_cube_binary, binary
    else:
        [shared] = client.scatter([formula[1]], broadcast=True, hash=False)
        task, where = (solve_cube_reusing if reuse else solve_cube), python_dir
    proofs = [None] * len(cubes)
    unknown = False
    futures = []
    pending = as_completed()
    whole_key = None
    if whole is not None:
        whole_key = "whole-" + stop_name
        wf = client.submit(solve_whole, full, want_proof, whole, stop_name, scratch,
                           key=whole_key, priority=100, pure=False)
        futures.append(wf)
        pending.add(wf)
    try:
        todo = list(range(len(cubes)))
        rounds = 0
        while todo:
            round_futures = [client.submit(task, shared, cubes[i], want_proof, where, stop_name,
                                           scratch, key="cube-%d-%d-%s" % (i, rounds, stop_name),
                                           pure=False)
                             for i in todo]
            index = {f.key: i for f, i in zip(round_futures, todo)}
            futures.extend(round_futures)
            for f in round_futures:
                pending.add(f)
            left = len(round_futures)
            for fut in pending:
                if fut.key == whole_key:
                    try:
                        r = fut.result()
                    except Exception as e:  # the cubes still decide
                        sys.stderr.write("c the whole formula's solve failed: %r\n" % e)
                        continue
                    if r["verdict"] is not None:
                        return r["verdict"], r["model"], r["proof"], "whole"
                    continue  # stopped or failed: the cubes decide
                r = fut.result()
                i = index[fut.key]
                left -= 1
                if on_result is not None:
                    on_result(i, r)
                if progress is not None:
                    progress.update(r["verdict"] is False)
                if r["verdict"] is True:
                    return True, r["model"], None, "cubes"
                if r["verdict"] is None:
                    unknown = True
                proofs[i] = r["proof"]
                if left == 0:
                    break
            todo = []
            if want_proof and not unknown and task is solve_cube_reusing:
                # A worker that died after it answered a cube and before the client got the
                # answer takes a part of its chain with it: the cubes answered later on that
                # chain are solved again, each by a solver of its own.
                todo = broken_chains(proofs)
                task = solve_cube
                if progress is not None and todo:
                    progress.total += len(todo)
            rounds += 1
    finally:
        # Whatever answered, the tasks still running (the whole formula's solve, cubes after
        # a model) are interrupted, and those still queued cancelled.
        stop.set()
        running = [f for f in futures if not f.done()]
        client.cancel(futures)
        if running:
            # The solves end once their watchers see the stop; until then a task holds its
            # worker's thread, and its files.  A cluster closed before would leave them to
            # the nanny, which kills the worker some 3 s later.
            wait_idle(client, STOP_SECONDS)
        if task is not solve_cube_binary:
            try:
                client.run(release_worker_solver, stop_name)
            except Exception:  # a worker gone with its solver
                pass
    if unknown:
        return None, None, None, "cubes"
    return False, None, proofs, "cubes"


def running_tasks(dask_worker):
    """The number of tasks that hold a thread of this worker, cancelled ones still running
    included (0 where the engine does not tell)."""
    tasks = getattr(getattr(dask_worker, "state", None), "all_running_tasks", None)
    return len(tasks) if tasks is not None else 0


def wait_idle(client, seconds):
    """Waits until no worker of the cluster runs a task, at most `seconds`."""
    deadline = time.time() + seconds
    while True:
        try:
            busy = sum(client.run(running_tasks).values())
        except Exception:  # the cluster is going away
            return
        if busy == 0 or time.time() > deadline:
            return
        time.sleep(WATCH_INTERVAL / 2)


def one_cube_per_thread():
    """Makes the schedulers created from now on in this process hand a worker a task only when
    one of its threads is free.  By default a scheduler sends a one-thread worker two tasks, and
    a cube then waits behind another's solve, which may take minutes, while a worker is idle."""
    import dask
    dask.config.set({"distributed.scheduler.worker-saturation": 1.0})


def start_local_cluster(workers, directory):
    """(cluster, client): a LocalCluster of `workers` processes of one thread each, its files in
    directory, whose workers (and the solver processes they start) have GROUP_SIGNALS blocked;
    one cube per thread (one_cube_per_thread)."""
    from distributed import Client, LocalCluster
    one_cube_per_thread()
    # multiprocessing's resource tracker, started first here: started by the cluster's thread,
    # it would unblock SIGINT there for the workers started after it.
    from multiprocessing import resource_tracker
    resource_tracker.ensure_running()
    # The cluster's thread starts the workers, and they inherit its mask; here the signals
    # only wait until it is set back.
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, GROUP_SIGNALS)
    try:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0", local_directory=directory)
        try:
            client = Client(cluster)
        except BaseException:
            cluster.close()
            raise
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
    return cluster, client


def library_available():
    """True when the package's Solver loads its library here (the library backend can run)."""
    try:
        from ..solver import Solver
        with Solver() as s:
            s.add_clause([1])
        return True
    except Exception:
        return False
