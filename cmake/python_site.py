"""Where `cmake --install` puts the Python module for an install prefix, as the interpreter that
runs this sees it.  Prints two lines: the directory, then "searched" when it is a site-packages
directory of that prefix on the interpreter's own path (the prefix's, or the user base's for a
prefix such as ~/.local), or "not-searched" when the prefix has none and the directory is the
interpreter's standard purelib under the prefix, which `import` finds through PYTHONPATH only.

usage: python3 python_site.py PREFIX
"""

import os
import site
import sys
import sysconfig


def below(path, prefix):
    """path relative to prefix when it is a lib directory of it ("lib/..." or "lib64/..."),
    else None (e.g. /usr/local/lib/... is not a lib directory of /usr)."""
    rel = os.path.relpath(os.path.realpath(path), os.path.realpath(prefix))
    return rel if rel.split(os.sep)[0] in ("lib", "lib64") else None


def main():
    prefix = sys.argv[1]
    candidates = list(site.getsitepackages()) if hasattr(site, "getsitepackages") else []
    if site.ENABLE_USER_SITE:
        candidates.append(site.getusersitepackages())
    for c in candidates:
        rel = below(c, prefix)
        if rel is not None:
            print(os.path.join(prefix, rel))
            print("searched")
            return 0
    purelib = sysconfig.get_path("purelib", "posix_prefix" if os.name == "posix" else None,
                                 vars={"base": prefix, "platbase": prefix})
    print(purelib)
    print("not-searched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
