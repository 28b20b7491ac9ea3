#!/bin/bash
# Installs the build tree into a temporary prefix and uses the result as a user would: the
# README's C program built through pkg-config (shared, and static with --static) and through
# find_package(Orvale) (both targets), and the README's Python program run with the installed
# module.  Every program must print the README's output.
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
ex=$src/examples/library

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
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc=${CC:-cc}
expected="10 2"
# Sanitizer builds need the sanitizer runtime in every program linked with the library.
extra=${ORVALE_TEST_LDFLAGS:-}
# shellcheck disable=SC2046
$cc -o "$tmp/hello_pc" "$ex/hello.c" $(pkg-config --cflags --libs orvale) $extra
check "pkg-config, shared" env LD_LIBRARY_PATH="$libdir" "$tmp/hello_pc"
# shellcheck disable=SC2046
$cc -o "$tmp/hello_pc_static" "$ex/hello.c" $(pkg-config --static --cflags orvale) \
    "$libdir/liborvale.a" $(pkg-config --static --libs-only-l orvale | sed 's/-lorvale//') $extra
check "pkg-config, static" "$tmp/hello_pc_static"

cmake -S "$ex" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; exit 1; }
cmake --build "$tmp/cmake-build" >>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; exit 1; }
check "find_package, shared" "$tmp/cmake-build/hello"
check "find_package, static" "$tmp/cmake-build/hello_static"

# The installed module finds the installed library by itself (no ORVALE_LIBRARY).
expected=$'True [-1, 2]\nFalse [-2]'
pydir=$(dirname "$(find "$prefix" -name orvale.py | head -1)")
check "python module" env -u ORVALE_LIBRARY PYTHONPATH="$pydir" "${PYTHON:-python3}" "$ex/hello.py"
echo "5 passed, 0 failed"
