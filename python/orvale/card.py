"""Cardinality constraints as clauses: the sequential counter of Sinz (CP 2005).

atmost(lits, k, new_var) gives clauses over the literals and fresh variables that are
satisfiable together with exactly the assignments in which at most k of the literals are true.
Register s(i, j) ("at least j of the first i literals are true", 1 <= j <= k) is implied by
its causes:

    x1 -> s(1,1);   s(i-1,j) -> s(i,j);   xi & s(i-1,j-1) -> s(i,j);   xi & s(i-1,k) -> false

so the encoding takes n*k fresh variables and about 2nk clauses, and unit propagation on it
does all that the constraint implies (it is arc-consistent: once k literals are true, every
other one is propagated false).  A literal listed twice counts twice; weights count a literal
as that many copies.
"""


def expand_weights(lits, weights):
    """The literals with each repeated as often as its weight (positive ints) says."""
    if not weights:
        return list(lits)
    if len(weights) != len(lits):
        raise ValueError("%d weights for %d literals" % (len(weights), len(lits)))
    out = []
    for l, w in zip(lits, weights):
        if isinstance(w, bool) or not isinstance(w, int) or w < 1:
            raise ValueError("a weight must be a positive int, not %r" % (w,))
        out.extend([l] * w)
    return out


def atmost(lits, k, new_var):
    """Clauses of sum(lits) <= k; new_var() returns a fresh variable each call.  k < 0 gives
    the empty clause, k >= len(lits) no clause."""
    n = len(lits)
    if k < 0:
        return [[]]
    if k >= n:
        return []
    if k == 0:
        return [[-l] for l in lits]
    clauses = []
    prev = None  # s(i-1, 1..k)
    for i, x in enumerate(lits):
        last = i == n - 1
        if prev is not None:
            clauses.append([-x, -prev[k - 1]])  # xi & s(i-1,k) -> false
        if last:
            break
        cur = [new_var() for _ in range(k)]
        clauses.append([-x, cur[0]])
        if prev is None:
            clauses.extend([-cur[j]] for j in range(1, k))  # s(1,j) false for j > 1
        else:
            for j in range(k):
                clauses.append([-prev[j], cur[j]])
                if j > 0:
                    clauses.append([-x, -prev[j - 1], cur[j]])
        prev = cur
    return clauses
