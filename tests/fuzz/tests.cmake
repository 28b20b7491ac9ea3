# The libFuzzer targets of fuzz/, built with clang++-14 in a tree of their own inside this build
# directory by fuzz/run.sh and run for 30 seconds each, both at once, from a fixed seed.  Skipped
# (exit code 77) where clang++-14 or its fuzzer runtime (libclang-rt-14-dev) is missing.
add_test(NAME fuzz COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run.sh 30)
set_tests_properties(fuzz PROPERTIES LABELS "slow" SKIP_RETURN_CODE 77 TIMEOUT 900
  ENVIRONMENT "FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz-tree;FUZZ_SEED=1")
