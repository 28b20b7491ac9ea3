# End-to-end runs of the orvale binary from the table in cases.py; every answer is checked with the
# modelcheck / drupcheck tools and cadical.
add_test(NAME e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_e2e.py
          --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR} --repo ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e PROPERTIES LABELS "fast" TIMEOUT 600)
