"""Orvale SAT solver for Python: PySAT's solver interface over the library liborvale (ctypes,
standard library only), and cube-and-conquer on a Dask cluster (orvale.cube).

A PySAT program switches with its import::

    from orvale import Solver
    with Solver(bootstrap_with=[[1, 2], [-1, 2]]) as s:
        print(s.solve(assumptions=[-2]), s.get_core())   # False [-2]

The modules, one a job:
    solver    the Solver class
    binding   the ctypes binding: where liborvale.so is found, the C functions
    locate    where the library and the solver binary are (installed, or a source tree)
    card      cardinality constraints as clauses (Solver.add_atmost)
    drup      binary DRUP proofs and their text form (Solver.get_proof, the cube proofs)
    sigint    Ctrl-C during a solve
    errors    the package's exceptions
    cube      cube-and-conquer: `python3 -m orvale.cube FILE ...`

The library is looked for at $ORVALE_LIBRARY (a file), beside the package (where
`cmake --install` links it), and in the source tree's build/release directory.
"""

from .binding import MAX_VAR, library_path, signature
from .errors import BinaryError, CubeError, LibraryNotFoundError, OrvaleError
from .solver import Solver

__all__ = ["Solver", "OrvaleError", "LibraryNotFoundError", "CubeError", "BinaryError",
           "library_path", "signature", "MAX_VAR"]
