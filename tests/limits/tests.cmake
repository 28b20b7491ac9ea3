# Resource limits (-mem-lim, -cpu-lim), SIGINT, SIGTERM and SIGHUP in each phase of a run, a
# closed standard output, a FIFO as result file, and result and proof files
# on full devices, on real orvale processes; see run_limits.py.  Formulas come from cnfgen.
add_test(NAME limits
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_limits.py --orvale ${ORVALE_BIN}
          --tools ${ORVALE_TOOLS_DIR})
set_tests_properties(limits PROPERTIES LABELS "slow" TIMEOUT 300 RUN_SERIAL TRUE)
