# Shared benchmark instances of tier "quick": verdict against the manifest, every model and every
# proof checked by the independent tools, and the same runs' verdicts and search counts
# (conflicts, decisions, propagations, local search steps) compared with the search-preservation
# table tests/counts/counts.tsv.  Skipped
# (exit 77) when the benchmark folder is absent.
add_test(NAME bench_quick
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bench_quick.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR} --bench ${ORVALE_BENCH_DIR}
    --tier quick --jobs 2 --timeout 60
    --counts ${CMAKE_CURRENT_LIST_DIR}/../counts/counts.tsv)
set_tests_properties(bench_quick PROPERTIES LABELS "slow" TIMEOUT 900 SKIP_RETURN_CODE 77)
