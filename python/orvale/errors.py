"""The package's exceptions.

OrvaleError is the base of all of them: catching it catches every error the package reports
itself.  Errors of the caller's values are Python's own (TypeError, ValueError), as are
MemoryError (the library ran out of memory) and NotImplementedError (a combination the solver
does not offer).
"""


class OrvaleError(RuntimeError):
    """An error reported by the library (a bad option, a proof file that cannot be written, a
    solver that was deleted, an internal fault, ...)."""


class LibraryNotFoundError(OrvaleError):
    """liborvale.so is neither at $ORVALE_LIBRARY, nor beside the package, nor in the source
    tree's build."""


class ProofFormatError(OrvaleError, ValueError):
    """Bytes that are not binary DRUP (a record cut off, an unknown operation)."""


class CubeError(OrvaleError):
    """An error that ends a cube-and-conquer run with its message and exit code 1 (options,
    files, outputs, a build or a cluster that fails)."""


class BinaryError(CubeError):
    """The solver binary ended with an error of its own (malformed or unreadable input, say):
    the run ends with its messages and its exit code."""

    def __init__(self, code, stdout, stderr):
        super().__init__("the solver binary ended with exit code %d" % code)
        self.code = code
        self.stdout = stdout
        self.stderr = stderr
