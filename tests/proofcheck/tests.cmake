# The checkers themselves are tested: drupcheck on hand-made correct and damaged proofs and on
# cadical's proofs against a naive reference checker, modelcheck on right and wrong answers.
add_test(NAME proofcheck_drup
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_cases.py
    --tools ${ORVALE_TOOLS_DIR} drup)
add_test(NAME proofcheck_model
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_cases.py
    --tools ${ORVALE_TOOLS_DIR} model)
add_test(NAME proofcheck_crosscheck
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/crosscheck.py
    --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(proofcheck_drup proofcheck_model proofcheck_crosscheck
  PROPERTIES LABELS "fast" TIMEOUT 120)
