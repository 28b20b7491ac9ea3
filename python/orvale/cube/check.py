"""Model checking: every model the run prints is checked against the clauses of its formula
first, whoever found it (the splitter, the probe, a cube's solve, the whole formula's)."""

from ..errors import CubeError


def falsified_clause(clauses, model):
    """The first clause of `clauses` that the model (signed literals) does not satisfy, None
    when it satisfies them all."""
    true = set(l for l in model if l != 0)
    for c in clauses:
        if not any(l in true for l in c):
            return c
    return None


def checked(clauses, model, what):
    """The model, once it satisfies every clause (CubeError naming `what` otherwise)."""
    bad = falsified_clause(clauses, model)
    if bad is not None:
        raise CubeError("%s falsifies the clause %s" % (what, bad))
    return model
