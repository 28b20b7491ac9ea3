# The cube mode of the solver (the split into cubes: cover, proofs, errors) and the
# cube-and-conquer script on a local Dask cluster of two workers; see run_split.py and
# run_conquer.py.  run_lifecycle.py: the script's exit codes, its outputs checked up front, its
# end on a signal.  run_fresh_tree.py: the script and the quick start in a fresh copy of the
# tree, which they build themselves (one build of the solver and the library: not "fast").
# The tests of the script are skipped (exit 77) where Dask is not installed.  test_parts.py:
# the parts of the package's cube-and-conquer (python/orvale/cube/) on their own, without Dask.
add_test(NAME cube_parts
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_parts.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_parts PROPERTIES LABELS "fast" TIMEOUT 300
  ENVIRONMENT "${ORVALE_PY_ENV}")
add_test(NAME cube_split
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_split.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_split PROPERTIES LABELS "fast" TIMEOUT 300 SKIP_RETURN_CODE 77)
add_test(NAME cube_conquer
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_conquer.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_conquer PROPERTIES LABELS "fast" TIMEOUT 600 SKIP_RETURN_CODE 77)
add_test(NAME cube_lifecycle
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_lifecycle.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_lifecycle PROPERTIES LABELS "fast" TIMEOUT 600 SKIP_RETURN_CODE 77)
add_test(NAME cube_fresh_tree
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_fresh_tree.py
    --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_fresh_tree PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77)
