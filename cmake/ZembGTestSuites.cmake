# One ctest test per GoogleTest suite: ctest starts a test program once per suite, with
# --gtest_filter=Suite.*, instead of once per case. A start costs far more than most cases
# (the program loads seventy-odd libraries, and under the sanitizers maps their shadow and
# scans the heap for leaks at exit), so per-case starts were most of the suite's time.
# The test's name is the suite's; a failure's output names the failing case.
#
# Included twice: by ZembTargets.cmake at configure time (zemb_add_test_suites), and by
# ctest, through the include file that function writes, before each run
# (zemb_write_suite_tests), since only the built program knows its suites.

set(ZEMB_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# zemb_add_test_suites(<target> <emulator or ""> <property>...): before each ctest run,
# lists the program's suites when it or its properties have changed since the last listing.
function(zemb_add_test_suites target emulator)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(tests_file ${dir}/${target}_suites.cmake)
  set(include_file ${dir}/${target}_suites_include.cmake)
  # Properties are written one per line as name and bracketed value, so values may hold
  # spaces and the list separator.
  set(properties "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs property value)
    string(APPEND properties "  ${property} [==[${value}]==]\n")
  endwhile()
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${ZEMB_GTEST_SUITES_SCRIPT}]==])
set(properties [===[
${properties}]===])
if(NOT EXISTS [==[${tests_file}]==] OR [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${tests_file}]==]
   OR [==[${include_file}]==] IS_NEWER_THAN [==[${tests_file}]==])
  zemb_write_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${emulator}]==] [==[${dir}]==]
                         [==[${tests_file}]==] \"\${properties}\")
endif()
include([==[${tests_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Writes <tests_file>: an add_test and its properties for every suite the program lists.
function(zemb_write_suite_tests executable emulator working_dir tests_file properties)
  if(NOT EXISTS "${executable}")
    message(FATAL_ERROR "Test program not built: ${executable}")
  endif()
  set(command "${executable}")
  if(emulator)
    set(command "${emulator}" "${executable}")
  endif()
  execute_process(COMMAND ${command} --gtest_list_tests
                  WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${listing}${errors}")
  endif()
  # Suite lines start in the first column and end in a dot (a typed suite's comment may
  # follow); case lines are indented. The program's banner has no dot after its first word.
  string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_/]*\\." suites "\n${listing}")
  list(TRANSFORM suites REPLACE "^\n(.*)\\.$" "\\1")
  list(REMOVE_DUPLICATES suites)
  set(quoted_command "")
  foreach(word IN LISTS command)
    string(APPEND quoted_command " [==[${word}]==]")
  endforeach()
  set(content "")
  foreach(suite IN LISTS suites)
    string(APPEND content
      "add_test([==[${suite}]==]${quoted_command} [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==]\n"
      "${properties})\n")
  endforeach()
  file(WRITE "${tests_file}" "${content}")
endfunction()
