# The cube mode of the solver (the split into cubes: cover, proofs, errors) and the
# cube-and-conquer script on a local Dask cluster of two workers; see run_split.py and
# run_conquer.py.  The conquer test is skipped (exit 77) where Dask is not installed.
add_test(NAME cube_split
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_split.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_split PROPERTIES LABELS "fast" TIMEOUT 300 SKIP_RETURN_CODE 77)
add_test(NAME cube_conquer
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_conquer.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(cube_conquer PROPERTIES LABELS "fast" TIMEOUT 300 SKIP_RETURN_CODE 77)
