"""Where the package finds its native parts: the library liborvale.so and the solver binary.

The package is used from one of two places:
  - installed (`cmake --install`): the install links the library (liborvale.so) and the solver
    binary (orvale) into the package's directory;
  - a source tree: python/orvale/ of a checkout, whose build is build/release (scripts/build
    makes it).
$ORVALE_LIBRARY and $ORVALE_BINARY name other files and come first.
"""

import os
import shutil

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
# The directory to put on sys.path for `import orvale` (python/ of a source tree, or the
# site-packages directory of an install).
IMPORT_DIR = os.path.dirname(PACKAGE_DIR)


def source_tree():
    """The root of the source tree the package sits in (python/orvale/ of it), or None when it
    is installed."""
    root = os.path.dirname(IMPORT_DIR)
    if (os.path.basename(IMPORT_DIR) == "python"
            and os.path.isfile(os.path.join(root, "CMakeLists.txt"))
            and os.path.isfile(os.path.join(root, "scripts", "build"))):
        return root
    return None


def tree_build():
    """The source tree's release build directory, or None when installed."""
    root = source_tree()
    return os.path.join(root, "build", "release") if root is not None else None


def library_candidates():
    """The paths the library is looked for at, in order."""
    env = os.environ.get("ORVALE_LIBRARY")
    if env:
        return [env]
    paths = [os.path.join(PACKAGE_DIR, "liborvale.so")]
    build = tree_build()
    if build is not None:
        paths.append(os.path.join(build, "liborvale.so"))
    return paths


def default_binary():
    """(path, build): the solver binary when none is named, and whether scripts/build must
    build it first (the source tree's build/release/orvale).  $ORVALE_BINARY first; then the
    source tree's build; then the link an install put beside the package; then `orvale` on the
    PATH.  None for the path when there is none of these."""
    env = os.environ.get("ORVALE_BINARY")
    if env:
        return env, False
    build = tree_build()
    if build is not None:
        return os.path.join(build, "orvale"), True
    beside = os.path.join(PACKAGE_DIR, "orvale")
    if os.access(beside, os.X_OK) and not os.path.isdir(beside):
        return beside, False
    return shutil.which("orvale"), False


def build_script():
    """scripts/build of the source tree (None when installed)."""
    root = source_tree()
    return os.path.join(root, "scripts", "build") if root is not None else None
