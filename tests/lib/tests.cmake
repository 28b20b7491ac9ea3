# The library: the C interface through its headers only, the Python package, the incremental
# differential test against cadical (through the package), and an install into a temporary
# prefix used as a user would.  ORVALE_LIB_DIFF_SIZE="SEQUENCES CALLS" runs a longer
# differential test.
add_executable(c_api_test ${CMAKE_CURRENT_LIST_DIR}/c_api_test.c)
target_link_libraries(c_api_test PRIVATE orvale_shared)
if(ORVALE_SANITIZE)
  # The sanitizers reserve terabytes of address space: no address-space limit can be tested.
  target_compile_definitions(c_api_test PRIVATE ORVALE_TEST_NO_AS_LIMIT)
endif()
add_test(NAME lib_c_api
  COMMAND c_api_test $<TARGET_FILE:drupcheck> ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(lib_c_api PROPERTIES LABELS "fast" TIMEOUT 300)

set(ORVALE_DIFF_ARGS --sequences 45 --calls 100)
if(ORVALE_SANITIZE)
  # The local search runs far slower instrumented: a smaller budget keeps the size.
  set(ORVALE_DIFF_ARGS --sequences 16 --calls 60 --ls-mems 2000000)
endif()
if(DEFINED ENV{ORVALE_LIB_DIFF_SIZE})
  separate_arguments(ORVALE_LIB_SIZE UNIX_COMMAND "$ENV{ORVALE_LIB_DIFF_SIZE}")
  list(GET ORVALE_LIB_SIZE 0 n_seq)
  list(GET ORVALE_LIB_SIZE 1 n_calls)
  set(ORVALE_DIFF_ARGS --sequences ${n_seq} --calls ${n_calls})
endif()

# The Python package: its own tests, and the conventions of PySAT's interface row by row.
add_test(NAME lib_python
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_orvale_py.py)
add_test(NAME lib_python_pysat
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_pysat_conventions.py)
add_test(NAME lib_incremental_diff
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/incremental_diff.py
    ${ORVALE_DIFF_ARGS} --drupcheck $<TARGET_FILE:drupcheck>)
set_tests_properties(lib_python lib_python_pysat lib_incremental_diff PROPERTIES
  LABELS "fast" TIMEOUT 600 ENVIRONMENT "${ORVALE_PY_ENV}")

if(NOT ORVALE_SANITIZE)
  add_test(NAME lib_install
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(lib_install PROPERTIES TIMEOUT 300
    ENVIRONMENT "PYTHON=${Python3_EXECUTABLE}")
endif()

# The model-based fuzzer of call sequences (api_fuzz.cc), against cadical.  CI runs a bounded
# slice: growing random 3-SAT sequences (up to 140 solves and some 50,000 conflicts each), long
# refutations followed by many easy solves, small mixed ones with options, limits, interrupts
# and callbacks, and formulas refuted by later clauses.  Each setting of options takes six
# consecutive seeds, one of each profile: 0:53 meets all nine, inprocessing last.
# ORVALE_API_FUZZ_SEEDS="FIRST:LAST" runs a longer slice.
add_executable(api_fuzz ${CMAKE_CURRENT_LIST_DIR}/api_fuzz.cc)
target_link_libraries(api_fuzz PRIVATE orvale_shared)
set(ORVALE_FUZZ_SEEDS 0:53)
if(ORVALE_SANITIZE)
  set(ORVALE_FUZZ_SEEDS 0:11)
endif()
if(DEFINED ENV{ORVALE_API_FUZZ_SEEDS})
  set(ORVALE_FUZZ_SEEDS $ENV{ORVALE_API_FUZZ_SEEDS})
endif()
add_test(NAME lib_api_fuzz
  COMMAND api_fuzz --seeds ${ORVALE_FUZZ_SEEDS} --drupcheck $<TARGET_FILE:drupcheck>)
set_tests_properties(lib_api_fuzz PROPERTIES LABELS "fast" TIMEOUT 900 SKIP_RETURN_CODE 77)
# The same sequences through the Python package.
add_test(NAME lib_api_fuzz_python
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/replay_fuzz.py
    --api-fuzz $<TARGET_FILE:api_fuzz> --seeds ${ORVALE_FUZZ_SEEDS})
set_tests_properties(lib_api_fuzz_python PROPERTIES LABELS "fast" TIMEOUT 900
  SKIP_RETURN_CODE 77 ENVIRONMENT "${ORVALE_PY_ENV}")
