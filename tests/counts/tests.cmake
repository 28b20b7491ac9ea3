# The search-preservation tools of tests/counts: counts.py records and checks the table
# counts.tsv, and bench_quick.py --counts compares its runs with it (the quick tier itself is
# checked against the table by bench_quick, one solve per instance for both checks).  This test
# runs the tools on a few small instances, against the table and against doctored copies that
# must fail.  Skipped (exit 77) when the benchmark folder is absent.
add_test(NAME counts_tools
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/selftest.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR} --bench ${ORVALE_BENCH_DIR})
set_tests_properties(counts_tools PROPERTIES LABELS "slow" TIMEOUT 300 SKIP_RETURN_CODE 77)

# The original search (-classic) keeps its own table: counts-classic.tsv holds the rows of the
# search before the techniques beside it were turned on, each run with its recorded options
# ("-classic").  The quick tier is checked against it here.
add_test(NAME counts_classic
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/counts.py
    --orvale ${ORVALE_BIN} --bench ${ORVALE_BENCH_DIR}
    --table ${CMAKE_CURRENT_LIST_DIR}/counts-classic.tsv --tier quick --jobs 2 --timeout 60)
set_tests_properties(counts_classic PROPERTIES LABELS "slow" TIMEOUT 300 SKIP_RETURN_CODE 77)
