# Registers a GoogleTest program's tests with ctest, read from the program
# itself when ctest starts (the program may have been rebuilt since the last
# configure).
#
# A sanitized test program costs about a third of a second to start and to
# end (the sanitizers' set-up and the leak scan at exit), more than most of
# its tests take to run. So each test suite runs in one process, under the
# name <component>:<Suite>.*, and gtest reports each failing test of it by
# name. The suites named ISOLATE (whose tests leave process-wide state
# changed, or die on purpose) keep one process per test, under the test's own
# name: the program's caches of such state live as long as the process does.
#
# ctest starts the costliest tests first; on a fresh checkout, which has no
# timings of an earlier run, the cost is a suite's number of tests, and the
# suites named FIRST (those that wait on real time for seconds) come before
# all others, so that none of them runs on alone at the end.
#
# mivra_gtest_groups(PROGRAM <path> COMPONENT <name> OUTPUT <file>
#                    [ISOLATE <suite>...] [FIRST <suite>...]
#                    [ENVIRONMENT <var=value>...])
# writes the add_test calls to OUTPUT for ctest to include.

function(mivra_gtest_groups)
  cmake_parse_arguments(ARG "" "PROGRAM;COMPONENT;OUTPUT" "ISOLATE;FIRST;ENVIRONMENT" ${ARGN})
  execute_process(COMMAND ${ARG_PROGRAM} --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    file(WRITE ${ARG_OUTPUT}
      "add_test([=[${ARG_COMPONENT}:LIST_FAILED]=] [=[${ARG_PROGRAM}]=] --gtest_list_tests)\n")
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(suite "")
  set(count 0)
  set(props ENVIRONMENT "${ARG_ENVIRONMENT}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      _mivra_gtest_flush()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
      # A parameterised suite is listed as Prefix/Suite, a typed one as Suite/N.
      string(REPLACE "/" ";" parts "${suite}")
      set(isolated OFF)
      set(head_start 0)
      foreach(part IN LISTS parts)
        list(FIND ARG_ISOLATE "${part}" at)
        if(at GREATER -1)
          set(isolated ON)
        endif()
        list(FIND ARG_FIRST "${part}" at)
        if(at GREATER -1)
          set(head_start 1000)
        endif()
      endforeach()
    elseif(line MATCHES "^  ([^ #]+)")
      set(test "${CMAKE_MATCH_1}")
      math(EXPR count "${count} + 1")
      if(isolated)
        math(EXPR _isolated_timeout "120 + ${head_start} / 1000 * 300")  # as for a suite, below
        string(APPEND script
          "add_test([=[${suite}.${test}]=] [=[${ARG_PROGRAM}]=] [=[--gtest_filter=${suite}.${test}]=])\n"
          "set_tests_properties([=[${suite}.${test}]=] PROPERTIES ENVIRONMENT [=[${ARG_ENVIRONMENT}]=]"
          " TIMEOUT ${_isolated_timeout} COST ${head_start} SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=])\n")
      endif()
    endif()
  endforeach()
  _mivra_gtest_flush()
  file(WRITE ${ARG_OUTPUT} "${script}")
endfunction()

# Appends the finished suite's one test to script, unless its tests run alone.
macro(_mivra_gtest_flush)
  if(NOT suite STREQUAL "" AND NOT isolated AND count GREATER 0)
    set(_name "${ARG_COMPONENT}:${suite}.*")
    # Room for each test's own limit; the larger suites start first. Suites
    # that wait on real time get five minutes more: on a loaded machine their
    # programs run several times slower, and only a stall should fail them.
    math(EXPR _timeout "60 + 60 * ${count} + ${head_start} / 1000 * 300")
    math(EXPR _cost "${head_start} + ${count}")
    string(APPEND script
      "add_test([=[${_name}]=] [=[${ARG_PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${_name}]=] PROPERTIES ENVIRONMENT [=[${ARG_ENVIRONMENT}]=]"
      " TIMEOUT ${_timeout} COST ${_cost})\n")
  endif()
endmacro()
