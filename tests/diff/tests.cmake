# Differential test against cadical on generated formulas, cycling through option presets; every
# model and every proof is checked by the independent tools.  The default has the techniques
# beside the original search on; the last preset is the original search (-classic).  ORVALE_DIFF_COUNT=5000 runs more formulas locally.
# Fails (does not skip) when cadical is missing.
add_test(NAME differential
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differential.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR}
    --check-dimacs "--presets=default,-no-pre,-asymm,-rcheck,-grow=8 -cl-lim=-1,-classic")
set_tests_properties(differential PROPERTIES LABELS "fast" TIMEOUT 600)
# The same with bounded variable addition on: its proofs hold RAT lemmas (drupcheck checks them),
# and its models must be over the input's variables.
add_test(NAME differential_bva
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differential.py
    --orvale ${ORVALE_BIN} --tools ${ORVALE_TOOLS_DIR} --count 300 --opts=-bva
    --check-dimacs "--presets=default,-asymm,-grow=8 -cl-lim=-1,-elim-gates")
set_tests_properties(differential_bva PROPERTIES LABELS "fast" TIMEOUT 600)
