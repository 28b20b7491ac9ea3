#!/usr/bin/env python3
"""scripts/cube-and-conquer on a local Dask cluster of two workers.

Every formula of the table is solved through the script (as a command, on the test's cluster
given by --scheduler) with each backend that can run here: the binary always, the library when
it loads, with one solver per worker (the default) and with a new solver for every cube.  The
verdict must agree with cadical; a model must satisfy the input (modelcheck); a refutation comes
with --proof, which drupcheck must accept; each case must also take the path it is meant for
(solved by the splitter, or by the cubes).  One run goes through the script's own LocalCluster.
Then, for each backend, a worker is killed (SIGKILL) while it works on cubes: the engine reruns
them elsewhere, every cube is still answered, and the verdict and the proof stay right; and a
satisfiable cube stops the others: both workers are free soon after the answer, although the
other cubes would keep them busy for many minutes.  Last, the solvers the library backend keeps
per worker: at most one chain of proof parts per worker, a combined proof accepted in any cube
order, and a chain with a lost part detected.  And the whole-formula solve beside the cubes:
with cubes that never answer, it alone decides (a model checked, its proof accepted) and the
workers are freed after; when it fails, the cubes decide.  The cube-path cases run with
--no-whole, which must leave it out; the script's own cluster runs it by default.

Needs Dask (Debian python3-distributed): run under an interpreter that has it; when the one
given does not, /usr/bin/python3 is tried; without it the test is skipped (exit 77).
"""

import argparse
import importlib.machinery
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "scripts", "cube-and-conquer")


def ensure_dask():
    try:
        import distributed  # noqa: F401
        return
    except ImportError:
        pass
    debian = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(debian) and os.path.exists(debian):
        r = subprocess.run([debian, "-c", "import distributed"], stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            os.execv(debian, [debian] + sys.argv)
    print("cube-and-conquer test: SKIPPED: Dask is not installed (Debian package "
          "python3-distributed; scripts/test installs it when run as root)")
    sys.exit(SKIP)


def load_script():
    """The script as a module, for its functions."""
    return importlib.machinery.SourceFileLoader("cube_and_conquer", SCRIPT).load_module()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


# name, cnfgen arguments, split depth, what solves it: "split" (the splitter alone), "probe"
# (the whole formula's local search before the cubes) or "cubes" (the cubes, with the probe
# off for the satisfiable formula that the probe would solve).
CASES = [
    ("php5", ["php", "2", "5"], 3, "cubes"),
    ("rand3-unsat", ["rand3", "5", "90", "5.0"], 3, "cubes"),
    ("rand3-sat", ["rand3", "11", "150", "3.9"], 4, "cubes"),
    ("rand3-easy", ["rand3", "11", "150", "3.9"], 4, "probe"),
    ("php3", ["php", "4", "3"], 10, "split"),
    ("xor", ["parity", "6", "60", "xor"], 10, "split"),
]


class Checker:
    def __init__(self, tools, work):
        self.tools = tools
        self.work = work
        self.failures = []

    def verdict(self, tag, cnf, code, stdout, proof):
        """The answer (exit code, standard output, proof file) against cadical and the
        checkers."""
        c = run(["cadical", "-q", cnf])
        expected = {10: 10, 20: 20}.get(c.returncode)
        if expected is None:
            self.failures.append("%s: cadical failed: %s" % (tag, c.stderr))
            return
        if code != expected:
            self.failures.append("%s: exit %d, cadical says %d" % (tag, code, expected))
            return
        line = "s SATISFIABLE" if code == 10 else "s UNSATISFIABLE"
        if line not in stdout.splitlines():
            self.failures.append("%s: no %r line" % (tag, line))
        if code == 10:
            out = os.path.join(self.work, "answer.txt")
            with open(out, "w") as f:
                f.write(stdout)
            m = run([os.path.join(self.tools, "modelcheck"), cnf, out])
            if m.returncode != 0:
                self.failures.append("%s: model rejected: %s" % (tag, (m.stdout + m.stderr)[-300:]))
        elif proof is not None:
            d = run([os.path.join(self.tools, "drupcheck"), cnf, proof])
            if d.returncode != 0:
                self.failures.append("%s: proof rejected: %s" % (tag, d.stderr.strip()[-300:]))


def script_cases(check, orvale, address, backends, cnfs):
    variants = [(b, []) for b in backends]
    if "library" in backends:
        variants.append(("library", ["--no-reuse"]))
    for backend, extra in variants:
        for name, _, depth, path in CASES:
            if extra and path != "cubes":
                continue
            tag = "%s/%s" % (name, " ".join([backend] + extra))
            proof = os.path.join(check.work, name + ".drup")
            t = time.time()
            probe = ["--no-probe"] if name == "rand3-sat" else []
            # The cube path itself: no whole-formula solve, which would decide these small
            # formulas at once (whole_cases tests it).
            r = run([sys.executable, SCRIPT, cnfs[name], "--scheduler", address,
                     "--backend", backend, "--depth", str(depth), "--proof", proof,
                     "--orvale", orvale, "--no-progress", "--no-whole"] + extra + probe)
            if os.environ.get("CUBE_TEST_VERBOSE"):
                print("%s: %.1f s" % (tag, time.time() - t))
            if r.returncode not in (10, 20):
                check.failures.append("%s: exit %d: %s" % (tag, r.returncode, r.stderr[-500:]))
                continue
            lines = r.stdout.splitlines()
            for by in ("split", "probe", "cubes"):
                solved = "c solved by the %s" % ("splitter" if by == "split" else by) in lines
                if solved != (path == by):
                    check.failures.append("%s: meant to be solved by the %s" % (tag, path))
            if path == "cubes":
                how = backend
                if backend == "library":
                    how += (", a new solver for every cube" if extra
                            else ", one solver per worker")
                if "c solving the cubes with the %s\n" % how not in r.stdout:
                    check.failures.append("%s: the cubes were not solved with the %s"
                                          % (tag, how))
                if any(l.startswith("c and the whole formula") for l in lines):
                    check.failures.append("%s: a whole-formula solve despite --no-whole" % tag)
            check.verdict(tag, cnfs[name], r.returncode, r.stdout,
                          proof if r.returncode == 20 else None)


def plain_clauses(path):
    """The clauses of a plain DIMACS file this test wrote."""
    clauses, cur = [], []
    with open(path) as f:
        for line in f:
            if line.startswith(("c", "p")):
                continue
            for t in line.split():
                if t == "0":
                    clauses.append(cur)
                    cur = []
                else:
                    cur.append(int(t))
    return clauses


def v_variables(stdout):
    return sorted(abs(int(t)) for l in stdout.splitlines() if l.startswith("v ")
                  for t in l.split()[1:] if t != "0")


def reading_cases(check, orvale, address, cnfs):
    """The script solves the formula the binary reads, whatever bytes FILE holds: compressed
    formats its own decoder would have read otherwise (.lzma, a zstd frame with a long window),
    and streams followed by padding or by other data, which the binary reads by its own rule.
    Each input goes through the script and through `orvale FILE`: the exit codes must agree.
    A model must satisfy the first part (the only part a satisfiable reading can have read:
    every later part is unsatisfiable or the same formula) and give the variables the binary's
    model line gives; a refutation must hold for every part together, its proof accepted; an
    error must carry the binary's message, with no verdict."""
    sat, unsat = cnfs["rand3-sat"], cnfs["php5"]

    def data(path):
        with open(path, "rb") as f:
            return f.read()

    def packed(path, *tool):
        return subprocess.run(list(tool), input=data(path), stdout=subprocess.PIPE,
                              check=True).stdout

    declared = os.path.join(check.work, "declared.cnf")
    with open(declared, "w") as f:  # the header declares 50 variables no clause uses
        f.write(data(sat).decode().replace("p cnf 150 ", "p cnf 200 "))
    lzma = ("xz", "--format=lzma", "-c")
    # name, tools it needs, the bytes of FILE, the plain parts, --no-probe (the cube path)
    cases = [
        ("lzma", ["xz"], lambda: packed(sat, *lzma), [sat], False),
        ("lzma-unsat-cubes", ["xz"], lambda: packed(unsat, *lzma), [unsat], True),
        ("lzma-twice", ["xz"], lambda: packed(sat, *lzma) * 2, [sat], False),
        ("zstd-long-window", ["zstd"], lambda: packed(sat, "zstd", "-q", "--long=31", "-c"),
         [sat], True),
        ("gzip-padding-gzip", ["gzip"],
         lambda: packed(sat, "gzip", "-c") + bytes(8) + packed(unsat, "gzip", "-c"),
         [sat, unsat], False),
        ("xz-padding", ["xz"], lambda: packed(sat, "xz", "-c") + bytes(8), [sat], True),
        ("gzip-then-xz", ["gzip", "xz"],
         lambda: packed(sat, "gzip", "-c") + packed(unsat, "xz", "-c"), [sat, unsat], False),
        ("xz-then-plain", ["xz"], lambda: packed(sat, "xz", "-c") + data(unsat),
         [sat, unsat], True),
        ("declared-variables", [], lambda: data(declared), [declared], True),
    ]
    ran = 0
    for name, tools, make, parts, cubes in cases:
        tag = "reading/%s" % name
        missing = [t for t in tools if shutil.which(t) is None]
        if missing:
            print("cube-and-conquer test: %s skipped: %s not found" % (tag, " ".join(missing)))
            continue
        ran += 1
        path = os.path.join(check.work, "reading-" + name)
        with open(path, "wb") as f:
            f.write(make())
        proof = os.path.join(check.work, "reading.drup")
        b = run([orvale, "-verb=0", path])
        r = run([sys.executable, SCRIPT, path, "--scheduler", address, "--depth", "3",
                 "--proof", proof, "--orvale", orvale, "--no-progress", "--no-whole"]
                + (["--no-probe"] if cubes else []))
        if "Traceback" in r.stderr:
            check.failures.append("%s: a traceback: %s" % (tag, r.stderr[-500:]))
        if r.returncode != b.returncode:
            check.failures.append("%s: exit %d, the binary's %d: %s"
                                  % (tag, r.returncode, b.returncode, r.stderr[-300:]))
            continue
        if r.returncode == 10:
            check.verdict(tag, parts[0], 10, r.stdout, None)
            if v_variables(r.stdout) != v_variables(b.stdout):
                check.failures.append("%s: the model line has other variables than the "
                                      "binary's" % tag)
        elif r.returncode == 20:
            together = os.path.join(check.work, "reading-together.cnf")
            clauses = [c for p in parts for c in plain_clauses(p)]
            with open(together, "w") as f:
                f.write("p cnf %d %d\n" % (max(abs(l) for c in clauses for l in c),
                                           len(clauses)))
                f.write("".join(" ".join(map(str, c)) + " 0\n" for c in clauses))
            check.verdict(tag, together, 20, r.stdout, proof)
        else:
            said = [l for l in b.stderr.splitlines() if "ERROR" in l]
            if not said or said[0] not in r.stderr:
                check.failures.append("%s: not the binary's error %r: %s"
                                      % (tag, said, r.stderr[-300:]))
            if any(l.startswith("s ") for l in r.stdout.splitlines()):
                check.failures.append("%s: a verdict after an error" % tag)
    return ran


def own_cluster_case(check, orvale, cnfs):
    """The default path: the script starts a LocalCluster of its own, splits to the depth of
    two workers (3), solves the cubes with the binary and the whole formula beside them; the
    answer (of either) and its proof must be right."""
    proof = os.path.join(check.work, "own.drup")
    r = run([sys.executable, SCRIPT, cnfs["php5"], "--workers", "2",
             "--proof", proof, "--orvale", orvale])
    if "cubes: " not in r.stderr or "left" not in r.stderr:
        check.failures.append("own cluster: no progress line: %s" % r.stderr[-300:])
    lines = r.stdout.splitlines()
    for line in ("c split depth 3", "c solving the cubes with the binary",
                 "c and the whole formula with the plain solver on one worker"):
        if line not in lines:
            check.failures.append("own cluster: no line %r: %s" % (line, r.stdout[-300:]))
    if not any(l in lines for l in ("c solved by the cubes", "c solved by the whole-formula solve")):
        check.failures.append("own cluster: no line naming who answered: %s" % r.stdout[-300:])
    check.verdict("own cluster", cnfs["php5"], r.returncode, r.stdout, proof)


def split_with_proof(check, cc, orvale, cnf, depth, name, tag):
    """Splits cnf to depth with a proof: (split proof path, cubes, nvars, clauses), or None
    (a failure recorded) when the split does not end with cubes written."""
    icnf = os.path.join(check.work, name + ".icnf")
    split_proof = os.path.join(check.work, name + "-split.drup")
    r = run([orvale, "-cube=" + icnf, "-cube-depth=%d" % depth, "-drup-file=" + split_proof, cnf])
    if r.returncode != 0:
        check.failures.append("%s: the split ended with %d" % (tag, r.returncode))
        return None
    nvars, formula = cc.read_formula(orvale, cnf, check.work)
    return split_proof, cc.read_cubes(icnf), nvars, formula


def kill_case(check, cc, client, orvale, backend, cnf, depth):
    """A worker is killed while it holds cubes; the answer and the proof must stay right."""
    from distributed import wait  # noqa: F401

    tag = "killed worker/%s" % backend
    split = split_with_proof(check, cc, orvale, cnf, depth, "kill", tag)
    if split is None:
        return
    split_proof, cubes, nvars, formula = split
    killed = []
    finished = []

    def on_result(i, result):
        finished.append(i)
        if killed:
            return
        busy = [addr for addr, keys in client.processing().items() if keys]
        if not busy:
            return
        pids = client.run(os.getpid, workers=[busy[0]])
        os.kill(pids[busy[0]], signal.SIGKILL)
        killed.append(busy[0])

    verdict, model, proofs, _ = cc.conquer(client, (nvars, formula), cubes, True,
                                           binary=orvale if backend == "binary" else None,
                                           on_result=on_result)
    if not killed:
        check.failures.append("%s: no worker was busy after the first cube" % tag)
    if verdict is not False:
        check.failures.append("%s: verdict %s, expected unsatisfiable" % (tag, verdict))
        return
    if sorted(set(finished)) != list(range(len(cubes))):
        check.failures.append("%s: %d of %d cubes answered" % (tag, len(set(finished)), len(cubes)))
    proof = os.path.join(check.work, "kill.drup")
    with open(proof, "wb") as out:
        cc.write_combined_proof(out, formula, split_proof, proofs, cubes)
    check.verdict(tag, cnf, 20, "s UNSATISFIABLE\n", proof)


def stop_case(check, cc, client, orvale, backend, tools, work):
    """A satisfiable cube stops the others: the formula is PHP(13 pigeons, 12 holes) with a
    fresh variable y added to every clause; the cube [y] is satisfied at once, the cubes with
    -y are pigeonhole formulas of 12 pigeons that no solver refutes within minutes.  The answer
    must come, and then both workers must be free (their one thread no longer solving) within
    30 s, which they cannot be unless the running hard cube was interrupted and the queued
    one cancelled."""
    import threading

    tag = "stop on SAT/%s" % backend
    php = os.path.join(work, "php12.cnf")
    with open(php, "w") as f:
        subprocess.run([os.path.join(tools, "cnfgen"), "php", "1", "12"], stdout=f, check=True)
    nvars, clauses = cc.read_formula(orvale, php, work)
    y = nvars + 1
    formula = (y, [c + [y] for c in clauses])
    cubes = [[-y, 1], [y], [-y, -1]]
    result = {}

    def solve():
        try:
            result["answer"] = cc.conquer(client, formula, cubes, False,
                                          binary=orvale if backend == "binary" else None)
        except Exception as e:  # reported below
            result["error"] = e

    t = threading.Thread(target=solve, daemon=True)
    t.start()
    t.join(120)
    if t.is_alive():
        check.failures.append("%s: no answer within 120 s" % tag)
        return
    if "error" in result:
        check.failures.append("%s: %r" % (tag, result["error"]))
        return
    verdict, model, _, _ = result["answer"]
    if verdict is not True:
        check.failures.append("%s: verdict %s, expected satisfiable" % (tag, verdict))
        return
    bad = cc.falsified_clause(formula[1], model)
    if bad is not None:
        check.failures.append("%s: the model falsifies %s" % (tag, bad))
    workers_free(check, client, tag)


def workers_free(check, client, tag):
    """Every worker must run a new task within 30 s (none is still held by a stopped run)."""
    from distributed import wait

    workers = list(client.scheduler_info()["workers"])
    probes = [client.submit(os.getpid, workers=[w], allow_other_workers=False, pure=False)
              for w in workers]
    try:
        wait(probes, timeout=30)
    except TimeoutError:
        busy = sum(1 for f in probes if not f.done())
        check.failures.append("%s: %d of %d workers still busy 30 s after the answer"
                              % (tag, busy, len(workers)))


def whole_cases(check, cc, client, orvale, cnfs):
    """The whole-formula solve beside the cubes.  The cubes go to a stand-in solver that never
    answers (it sleeps for a minute, unless it is stopped, and exits without a verdict), so only the whole formula's solve can decide: a
    satisfiable formula must come back with a model of the formula, an unsatisfiable one with
    the solve's own proof, which drupcheck must accept; then both workers must be free (the
    cube's stand-in stopped, the queued cubes cancelled).  A whole-formula solve that fails
    (its binary exits with an error) leaves the decision to the cubes, solved for real."""
    sleeper = os.path.join(check.work, "never-answers")
    with open(sleeper, "w") as f:
        f.write("#!/bin/sh\nexec sleep 60\n")
    os.chmod(sleeper, 0o755)
    failing = os.path.join(check.work, "fails")
    with open(failing, "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    os.chmod(failing, 0o755)
    for name, cubes_by, whole_by, expect in (("rand3-sat", sleeper, orvale, "whole"),
                                            ("php5", sleeper, orvale, "whole"),
                                            ("php5", orvale, failing, "cubes")):
        tag = "whole/%s/%s" % (name, expect)
        split = split_with_proof(check, cc, orvale, cnfs[name], 1, "whole", tag)
        if split is None:
            continue
        split_proof, cubes, nvars, formula = split
        verdict, model, proofs, by = cc.conquer(client, (nvars, formula), cubes, True,
                                                binary=cubes_by, whole=whole_by)
        if by != expect:
            check.failures.append("%s: answered by the %s" % (tag, by))
            continue
        proof = os.path.join(check.work, "whole.drup")
        if verdict is True:
            out = "s SATISFIABLE\n" + "\n".join(cc.model_lines(nvars, model)) + "\n"
            check.verdict(tag, cnfs[name], 10, out, None)
        elif verdict is False:
            with open(proof, "wb") as f:
                if by == "whole":
                    cc.write_whole_proof(f, formula, proofs)
                else:
                    cc.write_combined_proof(f, formula, split_proof, proofs, cubes)
            check.verdict(tag, cnfs[name], 20, "s UNSATISFIABLE\n", proof)
        else:
            check.failures.append("%s: no answer" % tag)
        workers_free(check, client, tag)


def reuse_case(check, cc, client, orvale, cnf, depth):
    """The library backend keeps one solver per worker: the proof parts of the cubes come
    from at most two chains (two workers), some chain holds several parts, and the combined
    proof is accepted, also with the cubes listed in another order (the parts of a chain are
    put in their order of solving).  A chain that lost a part (a worker died after answering,
    before the answer arrived) makes its later cubes unproved: broken_chains names exactly
    those."""
    tag = "reuse"
    split = split_with_proof(check, cc, orvale, cnf, depth, "reuse", tag)
    if split is None:
        return
    split_proof, cubes, nvars, formula = split
    verdict, _, proofs, _ = cc.conquer(client, (nvars, formula), cubes, True)
    if verdict is not False:
        check.failures.append("%s: verdict %s, expected unsatisfiable" % (tag, verdict))
        return
    chains = {}
    for i, (chain, seq, _) in enumerate(proofs):
        chains.setdefault(chain, []).append((seq, i))
    longest = max(len(v) for v in chains.values())
    if len(chains) > 2 or longest < 2:
        check.failures.append("%s: %d cubes in %d chains (longest %d): no solver reused"
                              % (tag, len(cubes), len(chains), longest))
    for name, order in (("solved", list(range(len(cubes)))),
                        ("reversed", list(range(len(cubes)))[::-1])):
        proof = os.path.join(check.work, "reuse-%s.drup" % name)
        with open(proof, "wb") as out:
            cc.write_combined_proof(out, formula, split_proof, [proofs[i] for i in order],
                                    [cubes[i] for i in order])
        check.verdict("%s/%s" % (tag, name), cnf, 20, "s UNSATISFIABLE\n", proof)
    parts = sorted(max(chains.values(), key=len))
    lost = parts[0][1]
    expected = sorted(i for _, i in parts[1:])
    damaged = list(proofs)
    damaged[lost] = None
    if sorted(cc.broken_chains(damaged)) != expected:
        check.failures.append("%s: broken_chains names %s, expected %s"
                              % (tag, sorted(cc.broken_chains(damaged)), expected))
    if cc.broken_chains(proofs):
        check.failures.append("%s: broken chains in a whole set of parts" % tag)


def main():
    ensure_dask()
    p = argparse.ArgumentParser()
    p.add_argument("--orvale", required=True)
    p.add_argument("--tools", required=True)
    args = p.parse_args()
    if shutil.which("cadical") is None:
        print("cube-and-conquer test: SKIPPED: cadical not found in PATH")
        return SKIP
    import logging
    from distributed import Client, LocalCluster

    cc = load_script()
    backends = ["binary"]
    if cc.library_available():
        backends.append("library")
    else:
        print("cube-and-conquer test: the library does not load here; only the binary backend "
              "is tested")
    orvale = os.path.abspath(args.orvale)
    work = tempfile.mkdtemp(prefix="orvale-cc-test-")
    check = Checker(args.tools, work)
    start = time.time()
    read = 0
    try:
        cnfs = {}
        for name, gen, _, _ in CASES:
            cnfs[name] = os.path.join(work, name + ".cnf")
            with open(cnfs[name], "w") as f:
                subprocess.run([os.path.join(args.tools, "cnfgen")] + gen, stdout=f, check=True)
        cc.one_cube_per_thread()  # as the script's own cluster: no cube waits behind another

        def local_cluster():
            return LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                dashboard_address=":0", silence_logs=logging.CRITICAL)

        with local_cluster() as cluster:
            script_cases(check, orvale, cluster.scheduler_address, backends, cnfs)
            read = reading_cases(check, orvale, cluster.scheduler_address, cnfs)
        # A cluster of its own for each killing, so that every one starts with two workers.
        for backend in backends:
            with local_cluster() as cluster, Client(cluster) as client:
                kill_case(check, cc, client, orvale, backend, cnfs["php5"], 4)
            with local_cluster() as cluster, Client(cluster) as client:
                stop_case(check, cc, client, orvale, backend, args.tools, work)
        if "library" in backends:
            with local_cluster() as cluster, Client(cluster) as client:
                reuse_case(check, cc, client, orvale, cnfs["php5"], 4)
        with local_cluster() as cluster, Client(cluster) as client:
            whole_cases(check, cc, client, orvale, cnfs)
        own_cluster_case(check, orvale, cnfs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in check.failures:
        print("FAIL", f)
    print("cube-and-conquer test: %d cases with %s, %d failures, %.0f s"
          % ((len(CASES) + 2) * len(backends) + 4 + ("library" in backends) + read,
             " and ".join(backends),
             len(check.failures), time.time() - start))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
