"""Splitting: the commands of the solver binary that split FILE into cubes (Heule, Kullmann,
Wieringa & Biere, HVC 2011) and that probe it first, and the depth of the split."""


def split_command(binary, path, icnf, depth, free, proof=None):
    """The splitter: the binary in cube mode on path.  It preprocesses the formula into F',
    splits F' by look-ahead to `depth` literals (or `free` free variables) and writes F' and
    the cubes to icnf; with proof, the proof of the preprocessing, the failed literals and
    the refuted branches."""
    cmd = [binary, "-cube=" + icnf, "-cube-depth=%d" % depth, "-cube-free=%d" % free,
           "-verb=1"]
    if proof:
        cmd.append("-drup-file=" + proof)
    return cmd + [path]


def probe_command(binary, path, proof=None):
    """The probe: the solver on the whole formula with its first local search at the full
    budget, and a search of one conflict after it.  A formula that the local search satisfies
    at once (random k-SAT near the threshold, say) would be split into cubes whose solves give
    their local search only a token budget, and one of which holds the model: the cubes can
    take minutes over what the probe does in a second.  The whole-formula solve beside the cubes
    (tasks.solve_whole) finds such a model as fast, but only after the cluster has started: on
    the 5-SAT formula of the hard benchmarks 5.7-6.0 s with 2 workers against 0.2 s with the
    probe, which costs up to 0.5 s beside the split elsewhere, so it stays."""
    cmd = [binary, "-verb=0", "-conf-lim=1"]
    if proof:
        cmd.append("-drup-file=" + proof)
    return cmd + [path]


# The lines of the splitter's output that the run passes on.
SPLIT_REPORT = ("c cubes written", "c refuted leaves", "c failed literals", "c tree nodes")


def default_depth(workers):
    """The split depth for a cluster of `workers` threads: 2 + log2(workers) rounded up, about
    4 cubes per worker.  Chosen by measurement (hole10 and Urquhart-s4-b1 at depths 2 to 10
    with 4 workers): more cubes even the load out, but every cube repeats much of the work of
    the whole formula on these, so the total work grows with the number of cubes (on
    Urquhart-s4-b1 from 80 s at 4 cubes to 880 s at 256); a few cubes per worker did best."""
    return 2 + max(0, (workers - 1).bit_length())
