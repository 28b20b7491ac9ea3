#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#
#   fuzz/run.sh [SECONDS]         seconds per target (default: $FUZZ_SECONDS, else 30)
#
# Environment:
#   FUZZ_SECONDS   seconds per target when no argument is given
#   FUZZ_TARGETS   targets to run (default "fuzz_dimacs fuzz_solve"); they run at the same time
#   FUZZ_WORKERS   fuzzing processes per target (default 1); more than 1 uses libFuzzer's fork
#                  mode, which also keeps going after a crash and collects every artifact
#   FUZZ_BUILD     build directory (default build/fuzz)
#   FUZZ_SEED      libFuzzer's random seed (default: a new one every run); a fixed seed makes
#                  short runs, like the ctest entry's, repeat the same inputs
#
# The seed corpus fuzz/corpus/<name>/ is copied into $FUZZ_BUILD/corpus/<target>/, where the
# corpus grows from run to run; the files in the repository are never written.  Every file of
# fuzz/regressions/<name>/ is replayed once before fuzzing, and fuzz/<name>.dict, when it exists,
# is the target's dictionary of tokens.  Crashes, leaks, timeouts and
# sanitizer reports leave their input in $FUZZ_BUILD/artifacts/ and make the script exit 1.
# Exit code 77 means the toolchain cannot build libFuzzer targets (clang++-14 or its fuzzer
# runtime, Debian package libclang-rt-14-dev, is missing).
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-30}}
targets=${FUZZ_TARGETS:-"fuzz_dimacs fuzz_solve"}
workers=${FUZZ_WORKERS:-1}
build=${FUZZ_BUILD:-$repo/build/fuzz}
cxx=clang++-14

case $seconds in '' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a number" >&2; exit 2 ;; esac

# ---- can this machine build a fuzzer at all? ------------------------------------------------------
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz/run.sh: SKIPPED: $cxx is not installed" >&2
    exit 77
fi
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    >"$probe/log" 2>&1; then
    cat "$probe/log" >&2
    echo "fuzz/run.sh: SKIPPED: $cxx cannot link libFuzzer (install libclang-rt-14-dev)" >&2
    exit 77
fi

# ---- build ----------------------------------------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
log="$build.log"
mkdir -p "$build"
echo "== fuzz: building $targets in $build"
# Assertions stay on (no NDEBUG): an internal contract broken by an odd input is a finding too.
if ! { cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DORVALE_FUZZ=ON -DORVALE_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O2 -g" \
        && cmake --build "$build" -j "$jobs" --target $targets; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz/run.sh: the build failed (full log: $log)" >&2
    exit 1
fi

# ---- run ------------------------------------------------------------------------------------------
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
mkdir -p "$build/artifacts"

corpus_name() { echo "${1#fuzz_}"; }

run_target() {
    local t=$1 name bin corpus out regress rc=0
    name=$(corpus_name "$t")
    bin="$build/fuzz/$t"
    corpus="$build/corpus/$t"
    out="$build/$t.out"
    mkdir -p "$corpus"
    cp -n "$repo/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
    : >"$out"
    regress=("$repo/fuzz/regressions/$name/"*)
    if [ -e "${regress[0]}" ]; then
        echo "-- replaying ${#regress[@]} regression inputs" >>"$out"
        "$bin" -close_fd_mask=1 -timeout=60 "${regress[@]}" >>"$out" 2>&1 || rc=1
    fi
    local dict=()
    [ -f "$repo/fuzz/$name.dict" ] && dict=(-dict="$repo/fuzz/$name.dict")
    local seed=()
    [ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
    local mode=()
    [ "$workers" -gt 1 ] && mode=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    "$bin" "${mode[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=4096 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "${dict[@]}" "${seed[@]}" "$corpus" >>"$out" 2>&1 || rc=1
    return $rc
}

declare -A pids
start=$SECONDS
before=$(ls "$build/artifacts" | wc -l)
for t in $targets; do
    echo "== fuzz: $t for $seconds s (workers: $workers)"
    run_target "$t" &
    pids[$t]=$!
done

failed=0
for t in $targets; do
    rc=0
    wait "${pids[$t]}" || rc=$?
    out="$build/$t.out"
    # Both the plain and the fork mode end with a line "Done N runs in S second(s)" or with
    # stat lines; report the number of executions either way.
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$out" | grep -Eo '[0-9]+$' \
               | awk '{s+=$1} END {print s+0}')
    [ "$runs" = 0 ] && runs=$(grep -Eo '#[0-9]+' "$out" | tail -n 1 | tr -d '#')
    if [ "$rc" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|SUMMARY: (Address|Undefined|Leak)|fuzz_(dimacs|solve): ' "$out"; then
        failed=1
        echo "== fuzz: $t FAILED after ${runs:-?} executions; the end of $out:"
        grep -E 'ERROR|SUMMARY|fuzz_(dimacs|solve): |Test unit written|artifact' "$out" | head -n 20
        tail -n 30 "$out"
    else
        echo "== fuzz: $t passed: ${runs:-?} executions in $((SECONDS - start)) s"
    fi
done
after=$(ls "$build/artifacts" | wc -l)
if [ "$after" -gt "$before" ]; then
    failed=1
    echo "== fuzz: new artifacts in $build/artifacts:"
    ls -t "$build/artifacts" | head -n $((after - before))
fi
exit $failed
