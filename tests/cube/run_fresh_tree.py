#!/usr/bin/env python3
"""The README's routes in a fresh copy of the source tree: the files a clone has (those git
tracks, or would track), without any build, in a temporary folder.

  1. `scripts/cube-and-conquer FILE`, the first command there: it builds build/release (the
     solver and the library) itself and solves FILE, its proof accepted;
  2. after a source file changed, the next run rebuilds the solver before it solves;
  3. `scripts/solve FILE` (the quick start) builds the library too, also when only the library
     is missing;
  4. the Python module from the tree (`PYTHONPATH=python`) loads that library: the README's
     Python example prints what the README says;
  5. `scripts/cube-and-conquer FILE --backend library` solves the cubes with it.

One full build of the solver and the library (CMAKE_BUILD_PARALLEL_LEVEL, default 2 jobs), then
relinks only.  Needs Dask (Debian python3-distributed), as run_conquer.py; skipped without it.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_conquer  # noqa: E402

REPO = run_conquer.REPO
HELLO_OUTPUT = "True [-1, 2]\nFalse [-2]\n"


def tree_files(repo):
    """The files of a clone: those git tracks or would track (ignored ones left out); outside
    a git checkout, every file but the build directories."""
    git = shutil.which("git")
    if git and os.path.exists(os.path.join(repo, ".git")):  # a directory, or a worktree's file
        r = subprocess.run([git, "-C", repo, "ls-files", "-z", "--cached", "--others",
                            "--exclude-standard"], stdout=subprocess.PIPE, check=True)
        return [f for f in r.stdout.decode().split("\0")
                if f and os.path.lexists(os.path.join(repo, f))]
    files = []
    for d, dirs, fs in os.walk(repo):
        dirs[:] = [x for x in dirs if x != ".git" and not x.startswith("build")]
        files += [os.path.relpath(os.path.join(d, f), repo) for f in fs]
    return files


def copy_tree(repo, dest):
    for rel in tree_files(repo):
        src, dst = os.path.join(repo, rel), os.path.join(dest, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        if os.path.islink(src):
            os.symlink(os.readlink(src), dst)
        else:
            shutil.copy2(src, dst)


def main():
    run_conquer.ensure_dask()
    p = argparse.ArgumentParser()
    p.add_argument("--tools", required=True)
    args = p.parse_args()
    drupcheck = os.path.join(args.tools, "drupcheck")
    work = tempfile.mkdtemp(prefix="orvale-fresh-")
    failures = []
    start = time.time()

    def fail(step, message):
        failures.append("%s: %s" % (step, message))

    env = {k: v for k, v in os.environ.items() if k not in ("ORVALE_BINARY", "ORVALE_LIBRARY")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    try:
        tree = os.path.join(work, "orvale")
        copy_tree(REPO, tree)
        if os.path.exists(os.path.join(tree, "build")):
            fail("copy", "the copy has a build directory")
        binary = os.path.join(tree, "build", "release", "orvale")
        php6, queens8 = "examples/php6.cnf", "examples/queens8.cnf"
        proof = os.path.join(work, "php6.drup")

        def run(step, cmd, code):
            r = subprocess.run(cmd, cwd=tree, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True, timeout=1800)
            if r.returncode != code:
                fail(step, "%s: exit %d, expected %d: %s"
                     % (" ".join(cmd), r.returncode, code, (r.stdout + r.stderr)[-800:]))
            return r

        def solve_php6(step, extra=()):
            r = run(step, ["scripts/cube-and-conquer", php6, "--workers", "2", "--no-progress",
                           "--proof", proof] + list(extra), 20)
            if r.returncode == 20:
                d = subprocess.run([drupcheck, os.path.join(tree, php6), proof],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   universal_newlines=True)
                if d.returncode != 0:
                    fail(step, "proof rejected: %s" % d.stderr[-300:])
            return r

        step = "1 cube-and-conquer in the fresh tree"
        solve_php6(step)
        if not os.access(binary, os.X_OK):
            fail(step, "no solver binary was built")

        step = "2 a source changed"
        if os.path.exists(binary):
            built = os.stat(binary).st_mtime_ns
            time.sleep(1.1)  # a changed file gets a later time stamp than the build's
            with open(os.path.join(tree, "utils", "crand.cc"), "a") as f:
                f.write("// changed by the fresh-tree test\n")
            solve_php6(step)
            if os.stat(binary).st_mtime_ns <= built:
                fail(step, "the solver was not rebuilt")

        step = "3 scripts/solve builds the library"
        lib = os.path.join(tree, "build", "release")
        for name in os.listdir(lib) if os.path.isdir(lib) else []:
            if name.startswith("liborvale.so"):
                os.unlink(os.path.join(lib, name))
        r = run(step, ["scripts/solve", queens8], 10)
        if "s SATISFIABLE" not in r.stdout.splitlines():
            fail(step, "no s SATISFIABLE line")
        if not os.path.exists(os.path.join(lib, "liborvale.so")):
            fail(step, "no build/release/liborvale.so after it")

        step = "4 the Python module from the tree"
        # The README's command: PYTHONPATH=python python3 examples/library/hello.py
        penv = dict(env, PYTHONPATH="python")
        python = shutil.which("python3") or sys.executable
        r = subprocess.run([python, "examples/library/hello.py"], cwd=tree, env=penv,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True)
        if r.returncode != 0 or r.stdout != HELLO_OUTPUT:
            fail(step, "exit %d, printed %r (expected %r): %s"
                 % (r.returncode, r.stdout, HELLO_OUTPUT, r.stderr[-300:]))

        step = "5 cube-and-conquer with the library"
        r = solve_php6(step, ["--backend", "library", "--no-probe", "--no-whole"])
        if "c solving the cubes with the library, one solver per worker" not in r.stdout:
            fail(step, "the cubes were not solved with the library: %s" % r.stdout[-300:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("fresh tree: 5 steps, %d failures, %.0f s" % (len(failures), time.time() - start))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
