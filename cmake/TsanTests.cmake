# The tests that run threads, built with ThreadSanitizer and run by `make tsan`
# (target run_tsan). This list is the one place that names them: each entry is
# a test program and the gtest filter of its concurrent tests.
set(MIVRA_TSAN_TESTS
  "test_base ContextTest.*:ChanTest.*:TimerTest.*:ProcessTest.*:HttpClientTest.*"
  "test_term ProgramFixture.*:TermClipboard.*:TermToolClipboard.*"
  "test_agent TurnLoopTest.*:Scheduler.*:SubAgent.*:Explore.*:ListenToStreamTest.*:ClientTest.*:GuardedExecutorTest.*:O200k.*"
  "test_tui TurnReaderTest.*:TurnReads.*"
  "test_tools CommandTest.*:CommandRealTime.*:LockedBufferTest.*"
  # Whole programs: each of these components runs threads in most of its tests.
  "test_web *"
  "test_mcp *"
  "test_workflow *"
  "test_session *"
  "test_codegraph *"
  # The whole program: turns, plans and explorers of `mivra exec`, itself built with TSan;
  # and the exit paths of exec and of the interface (a report ends the program with
  # TSan's own status, which the tests see).
  "test_e2e ExecTurnTest.*:ExecExitTest.*:ExitInTmux.*")

set(runs "")
set(programs "")
foreach(entry IN LISTS MIVRA_TSAN_TESTS)
  separate_arguments(parts UNIX_COMMAND "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 filter)
  list(APPEND programs ${program})
  string(APPEND runs "list(APPEND TSAN_RUNS \"$<TARGET_FILE:${program}>|${filter}\")\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan_runs.cmake CONTENT "${runs}")

add_custom_target(run_tsan
  COMMAND ${CMAKE_COMMAND} -DRUNS=${CMAKE_BINARY_DIR}/tsan_runs.cmake
          -DSUPPRESSIONS=${MIVRA_ROOT}/tests/tsan.supp
          -DMIVRA_BINARY=$<TARGET_FILE:mivra>
          -P ${MIVRA_ROOT}/cmake/RunTsan.cmake
  DEPENDS ${programs} mivra USES_TERMINAL)
