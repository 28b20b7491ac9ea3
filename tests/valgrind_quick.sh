#!/usr/bin/env bash
# Runs orvale under valgrind's memcheck on every instance of one tier of the shared benchmark set
# (default: quick) and reports each run that valgrind or the verdict finds wrong.
#
#   tests/valgrind_quick.sh [-j JOBS] [-t SECONDS] [-b BENCH_DIR] [-T TIER] [-k] [-- ORVALE OPTIONS]
#
#   -j  parallel runs (default 4)            -t  timeout per run in seconds (default 900)
#   -b  benchmark folder (default ../shared/bench beside the repository, or $ORVALE_BENCH_DIR)
#   -T  tier of manifest.tsv to run (quick, medium, hard; default quick)
#   -k  keep the valgrind logs of passing runs too (logs are in build/valgrind/logs)
#   options after -- go to every orvale run, e.g. -- -no-pre
#
# The binary is a release build with debug information (build/valgrind, RelWithDebInfo, no
# sanitizer), so valgrind sees the code that ships and can name source lines.  A run fails when
# memcheck reports any error (invalid read or write, use of uninitialised values, invalid free,
# definitely lost memory: valgrind's exit code 99), when the process dies, or when the verdict
# (exit code 10/20) disagrees with the manifest.  A run that reaches the timeout is counted
# apart: valgrind is 20-50 times slower, so a slow instance is not a fault.  Prints one line per
# instance and "N passed, N failed" (with ", N timed out" when some did); exits 1 when a run
# failed.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=4
timeout_s=900
bench=${ORVALE_BENCH_DIR:-$repo/../shared/bench}
tier=quick
keep=0
while getopts "j:t:b:T:kh" opt; do
    case $opt in
        j) jobs=$OPTARG ;;
        t) timeout_s=$OPTARG ;;
        b) bench=$OPTARG ;;
        T) tier=$OPTARG ;;
        k) keep=1 ;;
        *) sed -n '2,22p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
extra=("$@")

command -v valgrind >/dev/null 2>&1 || { echo "valgrind_quick.sh: valgrind is not installed" >&2; exit 1; }
manifest="$bench/manifest.tsv"
[ -f "$manifest" ] || { echo "valgrind_quick.sh: no $manifest" >&2; exit 1; }

build="$repo/build/valgrind"
echo "== building orvale (RelWithDebInfo) in $build"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_TESTS=OFF \
        && cmake --build "$build" --target orvale -j "$jobs"; } >"$build.log" 2>&1; then
    tail -n 40 "$build.log"
    echo "valgrind_quick.sh: the build failed (log: $build.log)" >&2
    exit 1
fi
orvale="$build/orvale"
logs="$build/logs"
rm -rf "$logs"
mkdir -p "$logs"

# One instance: prints "STATUS name detail" as its only line.
run_one() {
    local name=$1 expected=$2 log="$logs/$1.valgrind" out="$logs/$1.out" code want start
    case $expected in SAT) want=10 ;; UNSAT) want=20 ;; *) want= ;; esac
    start=$SECONDS
    timeout -s KILL "$timeout_s" valgrind --tool=memcheck --error-exitcode=99 \
        --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes \
        --log-file="$log" "$orvale" -verb=0 "${extra[@]}" "$bench/cnf/$name" >"$out" 2>&1
    code=$?
    local took=$((SECONDS - start))
    if [ "$code" -eq 137 ]; then
        echo "TIMEOUT $name after ${took} s"
    elif [ "$code" -eq 99 ]; then
        echo "FAIL $name: memcheck errors ($(grep -m1 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //'); log $log)"
    elif [ "$code" -ne 10 ] && [ "$code" -ne 20 ] && [ "$code" -ne 0 ]; then
        echo "FAIL $name: exit code $code (log $log)"
    elif [ -n "$want" ] && [ "$code" -ne 0 ] && [ "$code" -ne "$want" ]; then
        echo "FAIL $name: exit code $code, the manifest says $expected"
    else
        echo "ok $name (exit $code, ${took} s)"
        [ "$keep" -eq 1 ] || rm -f "$log" "$out"
    fi
}
export -f run_one
export orvale bench logs timeout_s keep
export extra_str="${extra[*]:-}"

# Instances of the tier, one "name expected" pair a line.
list=$(awk -F'\t' -v t="$tier" 'NR > 1 && $8 == t { print $1 " " $6 }' "$manifest")
count=$(printf '%s\n' "$list" | grep -c . || true)
[ "$count" -gt 0 ] || { echo "valgrind_quick.sh: no instance of tier $tier" >&2; exit 1; }
echo "== $count instances of tier $tier under valgrind, $jobs at a time, timeout $timeout_s s"

results=$(printf '%s\n' "$list" | xargs -P "$jobs" -L 1 bash -c \
    'extra=($extra_str); run_one "$0" "$1"')
printf '%s\n' "$results" | sort -k2

passed=$(printf '%s\n' "$results" | grep -c '^ok ' || true)
failed=$(printf '%s\n' "$results" | grep -c '^FAIL ' || true)
timedout=$(printf '%s\n' "$results" | grep -c '^TIMEOUT ' || true)
line="$passed passed, $failed failed"
[ "$timedout" -gt 0 ] && line="$line, $timedout timed out"
echo "$line"
[ "$failed" -eq 0 ]
