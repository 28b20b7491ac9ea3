"""Cube-and-conquer: split a formula into cubes with the solver's look-ahead (Heule, Kullmann,
Wieringa & Biere, HVC 2011) and solve the cubes on a Dask cluster.

    python3 -m orvale.cube FILE [--workers N | --scheduler ADDRESS] [--depth D] [--free F]
                           [--proof PROOF] [--orvale BINARY] [--backend binary|library|auto]
                           [--no-reuse] [--no-probe] [--no-whole] [--no-progress]

(scripts/cube-and-conquer of the source tree runs the same.)  The modules, one a job:
    formula    the formula as the solver binary reads FILE; the text of models
    split      the split into cubes and the probe (commands of the binary); the split's depth
    tasks      the tasks on the workers: a cube's solve (library or binary), the whole formula's
    schedule   the tasks on Dask: the first answer stops the rest, dead workers' cubes rerun
    proof      one DRUP refutation of FILE from the proofs of the parts
    check      every printed model checked against the formula
    run        one run from FILE to its answer, and everything it starts
    cli        the command line: arguments, outputs, signals, exit codes

The cluster is a Dask LocalCluster of this machine's cores (--workers, one thread each), or the
cluster of the scheduler at --scheduler (started elsewhere with `dask scheduler` and
`dask worker`; the workers must find the solver binary at the path given by --orvale, or, for
the library backend, import this package and load the library: set PYTHONPATH and
ORVALE_LIBRARY there).  With two or more worker threads, one of them solves the whole formula
with the plain solver beside the cubes (--no-whole leaves it out), and the first answer
decides; before the cubes, a probe gives the whole formula one local search at the full budget.
The binary backend is the default: on the hard benchmarks it was the faster, as the units let
its preprocessing shrink the formula of every cube.

Needs Dask (Debian python3-distributed) to conquer; the other parts need the standard library
only.
"""

from ..errors import BinaryError, CubeError
from .check import checked, falsified_clause
from .cli import main, parse_args
from .formula import (model_lines, model_of, read_cubes, read_formula, read_icnf,
                      reading_command, summary_variables)
from .proof import broken_chains, write_combined_proof, write_formula_lemmas, write_whole_proof
from .schedule import conquer, library_available, one_cube_per_thread, start_local_cluster
from .split import default_depth, probe_command, split_command

__all__ = ["main", "parse_args", "conquer", "library_available", "one_cube_per_thread",
           "start_local_cluster", "read_formula", "read_icnf", "read_cubes", "reading_command",
           "summary_variables", "model_of", "model_lines", "falsified_clause", "checked",
           "write_formula_lemmas", "write_whole_proof", "write_combined_proof", "broken_chains",
           "default_depth", "split_command", "probe_command", "CubeError", "BinaryError"]
