"""The ctypes binding of liborvale (include/ipasir.h and include/orvale.h): the library found and
loaded once per process, with the argument and result types of every function the package
calls."""

import ctypes
import os
import threading

from . import locate
from .errors import LibraryNotFoundError

# Largest variable index a literal may name (ORVALE_MAX_VAR).
MAX_VAR = (1 << 29) - 1

_vp, _i, _ll, _cp = ctypes.c_void_p, ctypes.c_int, ctypes.c_longlong, ctypes.c_char_p
SIGNATURES = {
    "ipasir_signature": (_cp, []),
    "ipasir_init": (_vp, []),
    "ipasir_release": (None, [_vp]),
    "ipasir_add": (None, [_vp, _i]),
    "ipasir_assume": (None, [_vp, _i]),
    "ipasir_solve": (_i, [_vp]),
    "ipasir_val": (_i, [_vp, _i]),
    "ipasir_failed": (_i, [_vp, _i]),
    "orvale_set_option": (_i, [_vp, _cp, _cp]),
    "orvale_trace_proof": (_i, [_vp, _cp]),
    "orvale_set_conflict_limit": (_i, [_vp, _ll]),
    "orvale_set_decision_limit": (_i, [_vp, _ll]),
    "orvale_set_propagation_limit": (_i, [_vp, _ll]),
    "orvale_propagate": (_i, [_vp, _i]),
    "orvale_propagated": (ctypes.c_long, [_vp, ctypes.POINTER(_i), ctypes.c_long]),
    "orvale_set_phase": (_i, [_vp, _i]),
    "orvale_refuted": (_i, [_vp]),
    "orvale_model": (ctypes.c_long, [_vp, ctypes.POINTER(_i), ctypes.c_long]),
    "orvale_interrupt": (None, [_vp]),
    "orvale_clear_interrupt": (None, [_vp]),
    "orvale_nof_vars": (_i, [_vp]),
    "orvale_nof_clauses": (_ll, [_vp]),
    "orvale_statistic": (_ll, [_vp, _cp]),
    "orvale_last_error": (_cp, [_vp]),
}


def library_path():
    """The path of the shared library the package loads: $ORVALE_LIBRARY when set, else the
    link beside the package (an install's), else the source tree's build/release.
    LibraryNotFoundError when there is none."""
    tried = []
    for p in locate.library_candidates():
        p = os.path.normpath(p)
        tried.append(p)
        if os.path.isfile(p):
            return p
    hint = "set ORVALE_LIBRARY"
    if locate.source_tree() is not None:
        hint = "build it with scripts/build, or " + hint
    raise LibraryNotFoundError("liborvale.so not found (tried: %s); %s" % (", ".join(tried), hint))


_lib = None
_lock = threading.Lock()


def load():
    """The library, loaded at the first call (LibraryNotFoundError, or OSError when the file
    does not load)."""
    global _lib
    with _lock:
        if _lib is None:
            lib = ctypes.CDLL(library_path())
            for name, (res, args) in SIGNATURES.items():
                f = getattr(lib, name)
                f.restype = res
                f.argtypes = args
            _lib = lib
        return _lib


def check_lit(lit, what):
    """TypeError or ValueError unless lit is a literal the library takes."""
    if isinstance(lit, bool) or not isinstance(lit, int):
        raise TypeError("%s must be an int, not %r" % (what, lit))
    if lit == 0 or abs(lit) > MAX_VAR:
        raise ValueError("%s %d is 0 or out of range (|lit| <= %d)" % (what, lit, MAX_VAR))


def signature():
    """The library's name and version ("orvale-X.Y.Z")."""
    return load().ipasir_signature().decode()
