# Hostile and odd inputs (malformed DIMACS, damaged gzip, huge numbers and sizes, unusable
# files, outputs that name the input) run through the orvale binary; see run_hostile.py.
add_test(NAME hostile
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_hostile.py --orvale ${ORVALE_BIN}
          --tools ${ORVALE_TOOLS_DIR} -j 2)
set_tests_properties(hostile PROPERTIES LABELS "fast" TIMEOUT 300)
