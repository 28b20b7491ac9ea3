#!/usr/bin/env python3
"""The Python examples of the README, run as written: in the section "## Python", every
```python block that is followed by a ```text block is run by this interpreter (in an empty
directory, with the environment as it is: the installed package, or PYTHONPATH), and must print
exactly that text.

usage: readme_python.py README.md
Prints one line per example; exit 1 when one prints something else, or when there is none.
"""

import os
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"```python\n(.*?)```\n\n```text\n(.*?)```", re.S)


def examples(readme):
    with open(readme) as f:
        text = f.read()
    start = text.index("\n## Python\n")
    end = text.find("\n## ", start + 1)
    return BLOCK.findall(text[start:end if end >= 0 else len(text)])


def main():
    found = examples(sys.argv[1])
    if not found:
        print("FAIL: no Python example with its output in the README's Python section")
        return 1
    failed = 0
    # The examples run in an empty directory: a relative PYTHONPATH (PYTHONPATH=python from the
    # tree) is taken from here.
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) if p else p
                                            for p in env["PYTHONPATH"].split(os.pathsep))
    with tempfile.TemporaryDirectory() as d:
        for n, (code, expected) in enumerate(found, 1):
            r = subprocess.run([sys.executable, "-c", code], cwd=d, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True, timeout=120, env=env)
            if r.returncode != 0 or r.stdout != expected:
                failed += 1
                print("FAIL example %d: exit %d, printed %r, the README says %r: %s"
                      % (n, r.returncode, r.stdout, expected, r.stderr[-500:]))
            else:
                print("ok   README Python example %d" % n)
    print("%d passed, %d failed" % (len(found) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
