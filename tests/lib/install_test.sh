#!/bin/bash
# Installs the build tree into a temporary prefix and uses the result as a user would: the
# README's C program built through pkg-config (shared, with the run-time path the README gives
# or with LD_LIBRARY_PATH, and static with --static) and through find_package(Orvale) (both
# targets), and the README's Python programs run with the installed package, which must be
# where the interpreter looks (the prefix is made the interpreter's user base, as ~/.local is)
# and load the installed library (and find the installed binary) by itself; installed again over
# itself and over the earlier single-module layout; and scripts/install, the README's one
# command.  Every program must print the README's output.
# usage: install_test.sh BUILD_DIR SOURCE_DIR      (PYTHON: the interpreter the build found)
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
ex=$src/examples/library

python=${PYTHON:-python3}
# The prefix is the interpreter's user base here, as ~/.local is by default.
export PYTHONUSERBASE=$prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
libdir=$prefix/lib
[ -d "$prefix/lib64" ] && libdir=$prefix/lib64
for f in include/ipasir.h include/orvale.h; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
[ -f "$libdir/liborvale.so" ] && [ -f "$libdir/liborvale.a" ] || { echo "FAIL: libraries"; exit 1; }

check() {  # name, command...
    local name=$1; shift
    local out
    if ! out=$("$@" 2>&1); then echo "FAIL: $name: $out"; exit 1; fi
    if [ "$out" != "$expected" ]; then
        echo "FAIL: $name printed '$out', expected '$expected'"; exit 1
    fi
    echo "ok   $name"
    passed=$((passed + 1))
}
passed=0

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc=${CC:-cc}
expected="10 2"
# Sanitizer builds need the sanitizer runtime in every program linked with the library.
extra=${ORVALE_TEST_LDFLAGS:-}
# The README's command for a prefix outside the linker's search path: the library's directory
# as the program's run-time path.
# shellcheck disable=SC2046
$cc -o "$tmp/hello_pc" "$ex/hello.c" $(pkg-config --cflags --libs orvale) \
    -Wl,-rpath,"$(pkg-config --variable=libdir orvale)" $extra
check "pkg-config, shared, run-time path" env -u LD_LIBRARY_PATH "$tmp/hello_pc"
# shellcheck disable=SC2046
$cc -o "$tmp/hello_pc_env" "$ex/hello.c" $(pkg-config --cflags --libs orvale) $extra
check "pkg-config, shared, LD_LIBRARY_PATH" env LD_LIBRARY_PATH="$libdir" "$tmp/hello_pc_env"
# shellcheck disable=SC2046
$cc -o "$tmp/hello_pc_static" "$ex/hello.c" $(pkg-config --static --cflags orvale) \
    "$libdir/liborvale.a" $(pkg-config --static --libs-only-l orvale | sed 's/-lorvale//') $extra
check "pkg-config, static" "$tmp/hello_pc_static"

cmake -S "$ex" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; exit 1; }
cmake --build "$tmp/cmake-build" >>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; exit 1; }
check "find_package, shared" "$tmp/cmake-build/hello"
check "find_package, static" "$tmp/cmake-build/hello_static"

# The package is where the interpreter looks for the prefix (its user site-packages here), not
# under another interpreter's or version's name, and finds the installed library by itself (a
# link inside it; no ORVALE_LIBRARY, no PYTHONPATH), and the installed solver binary for
# `python3 -m orvale.cube` (a link too).
site=$("$python" -c 'import site; print(site.getusersitepackages() if site.ENABLE_USER_SITE else "")')
if [ -z "$site" ]; then
    echo "FAIL: $python has no user site-packages, where the package is to be tested"; exit 1
fi
for f in __init__.py solver.py cube/__main__.py cube/schedule.py; do
    [ -f "$site/orvale/$f" ] || { echo "FAIL: orvale/$f not in $site: $(find "$prefix" -name '*.py' | head)"; exit 1; }
done
[ ! -e "$site/orvale.py" ] || { echo "FAIL: the single-module layout is installed too"; exit 1; }
[ -z "$(find "$prefix" -name __pycache__)" ] || { echo "FAIL: __pycache__ installed"; exit 1; }
[ -z "$(find "$prefix" -path '*python3/site-packages*')" ] || { echo "FAIL: a lib/python3 directory"; exit 1; }
clean=(env -u ORVALE_LIBRARY -u ORVALE_BINARY -u PYTHONPATH)
expected=$(readlink -f "$libdir/liborvale.so")
check "python package loads the installed library" "${clean[@]}" \
    "$python" -c 'import orvale, os; print(os.path.realpath(orvale.library_path()))'
expected=$(readlink -f "$prefix/bin/orvale")
check "python package finds the installed binary" "${clean[@]}" \
    "$python" -c 'import os; from orvale import locate; print(os.path.realpath(locate.default_binary()[0]))'
expected=$'True [-1, 2]\nFalse [-2]'
check "python package" "${clean[@]}" "$python" "$ex/hello.py"
# The README's Python examples, each as written, print what the README says.
if ! out=$("${clean[@]}" "$python" "$src/tests/lib/readme_python.py" "$src/README.md" 2>&1); then
    echo "FAIL: the README's Python examples with the installed package: $out"; exit 1
fi
echo "ok   the README's Python examples with the installed package"
passed=$((passed + 1))
expected="usage: python3 -m orvale.cube"
check "python -m orvale.cube" "${clean[@]}" sh -c '"$1" -m orvale.cube --help | head -n 1 | cut -d" " -f1-4' sh "$python"
# A second install over the first, as after an update, and over the single-module layout of
# earlier versions (orvale.py with its link liborvale.so), which the package replaces.
touch "$site/orvale.py"
ln -s nowhere "$site/liborvale.so"
cmake --install "$build" --prefix "$prefix" >"$tmp/install2.log"
[ ! -e "$site/orvale.py" ] && [ ! -L "$site/liborvale.so" ] || { echo "FAIL: the earlier layout stayed"; exit 1; }
expected=$'True [-1, 2]\nFalse [-2]'
check "python package, installed again" "${clean[@]}" "$python" "$ex/hello.py"
# The documented command from the source tree: scripts/install PREFIX builds build/release and
# installs it (tested where the build under test is that build/release).
if [ "$(readlink -f "$build")" = "$(readlink -f "$src/build/release")" ]; then
    rm -rf "$prefix"
    "$src/scripts/install" "$prefix" >"$tmp/install3.log" 2>&1 || { cat "$tmp/install3.log"; exit 1; }
    check "scripts/install, then import" "${clean[@]}" "$python" "$ex/hello.py"
else
    echo "skip scripts/install: the build under test is not the source tree's build/release"
fi
echo "$passed passed, 0 failed"
