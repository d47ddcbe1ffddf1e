# One ctest test per GoogleTest case, named Suite.Case as GoogleTest prints it (a
# parameterised instance as Prefix/Suite.Case/N): ctest spreads a program's cases over the
# cores, starts the longest first, gives each its own time limit, and a slow case no longer
# holds back the cases after it. Each test also carries the label of its test file, so
# `ctest -L '^DNSWireCodecTests$'` runs a file's cases.
#
# A suite whose shared fixture costs more to start than its cases take runs as one test
# named after the suite (ZEMB_WHOLE_SUITES below), so that the fixture starts once.
#
# Included twice: by ZembTargets.cmake at configure time (zemb_add_test_suites), and by
# ctest, through the include file that function writes, before each run
# (zemb_write_suite_tests), since only the built program knows its cases. New cases and
# files are listed without a change here.

set(ZEMB_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# Every test runs its cases through this script, which decides whether it reads "Skipped".
set(ZEMB_GTEST_CASE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZembGTestCase.sh)

# Suites run whole: the fixture each starts once for the suite takes longer to start than
# an average case of it takes to run (measured in release, whole suite against case by case).
set(ZEMB_WHOLE_SUITES
  # A local unbound with its own certificate (0.15 s a start; 7 cases of 0.1 s).
  ResolverAgainstUnbound
  # The loopback upstream of the resolver actions (0.17 s a start; 7 cases of 0.12 s).
  ResolverActions
  # A private session bus with gnome-keyring (0.12 s a start; 5 cases of 0.05 s).
  ZembKeychainStoreTest
)

# zemb_add_test_suites(<target> <emulator or ""> <property>...): before each ctest run,
# lists the program's tests when it, its properties or this script have changed since the
# last listing. Every test gets the properties given (LABELS gain the file's label).
function(zemb_add_test_suites target emulator)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(tests_file ${dir}/${target}_suites.cmake)
  set(include_file ${dir}/${target}_suites_include.cmake)
  # Properties are written one per line as name and bracketed value, so values may hold
  # spaces and the list separator.
  set(properties "")
  set(labels "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs property value)
    if(property STREQUAL "LABELS")
      set(labels "${value}")
    else()
      string(APPEND properties "  ${property} [==[${value}]==]\n")
    endif()
  endwhile()
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${ZEMB_GTEST_SUITES_SCRIPT}]==])
set(properties [===[
${properties}]===])
if(NOT EXISTS [==[${tests_file}]==] OR [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${tests_file}]==]
   OR [==[${include_file}]==] IS_NEWER_THAN [==[${tests_file}]==]
   OR [==[${ZEMB_GTEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${tests_file}]==])
  zemb_write_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${emulator}]==] [==[${dir}]==]
                         [==[${tests_file}]==] \"\${properties}\" [==[${labels}]==])
endif()
include([==[${tests_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Writes <tests_file>: an add_test and its properties for every case of the program (or
# every suite of ZEMB_WHOLE_SUITES), labelled with the given labels and its file's name.
# Disabled cases are left out, as GoogleTest leaves them out of a run: a suite or case named
# DISABLED_, a parameterised instance whose generated name is (Case/DISABLED_...), and so
# the helpers a test runs as its child process. Each test runs through ZembGTestCase.sh: it
# reads "Skipped" only when the program exited 0 and its own closing summary counts every
# case it ran as skipped, so a case that fails and then skips, a whole suite where one case
# skipped and another failed, and a case that quotes a child run's skip summary all fail.
#
# The listing is of every case, whatever GoogleTest variables the environment of this ctest
# run holds (a filter, sharding): the file is written again only when the program changes,
# so one filtered run must not leave later runs without cases. A program that lists no
# case stops the run: it is not built as meant.
function(zemb_write_suite_tests executable emulator working_dir tests_file properties labels)
  if(NOT EXISTS "${executable}")
    message(FATAL_ERROR "Test program not built: ${executable}")
  endif()
  set(command "${executable}")
  if(emulator)
    set(command "${emulator}" "${executable}")
  endif()
  set(listing_file "${tests_file}.json")
  file(REMOVE "${listing_file}")
  execute_process(COMMAND env -u GTEST_FILTER -u GTEST_ALSO_RUN_DISABLED_TESTS
                          -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX
                          ${command} --gtest_list_tests "--gtest_output=json:${listing_file}"
                  WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${listing_file}")
    message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${output}${errors}")
  endif()
  file(READ "${listing_file}" listing)
  set(test_command "${ZEMB_GTEST_CASE_SCRIPT}" "${executable}")
  if(emulator)
    list(PREPEND test_command "${emulator}")
  endif()
  set(quoted_command "")
  foreach(word IN LISTS test_command)
    string(APPEND quoted_command " [==[${word}]==]")
  endforeach()
  # The program's JSON is parsed once per suite, each suite's small part once per case.
  set(content "")
  string(JSON suite_count LENGTH "${listing}" testsuites)
  math(EXPR last_suite "${suite_count} - 1")
  foreach(suite_index RANGE ${last_suite})
    if(suite_count EQUAL 0)
      break()
    endif()
    string(JSON suite GET "${listing}" testsuites ${suite_index})
    string(JSON suite_name GET "${suite}" name)
    string(JSON case_count LENGTH "${suite}" testsuite)
    # (A suite with no case listed: RANGE -1 would walk the indexes 0 and -1.)
    if(case_count EQUAL 0)
      continue()
    endif()
    math(EXPR last_case "${case_count} - 1")
    # Each test: its name, filter and files (the file labels).
    set(whole_files "")
    foreach(case_index RANGE ${last_case})
      string(JSON case_file GET "${suite}" testsuite ${case_index} file)
      string(JSON case_name GET "${suite}" testsuite ${case_index} name)
      get_filename_component(subject "${case_file}" NAME_WE)
      if(suite_name MATCHES "(^|/)DISABLED_" OR case_name MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      # (list(FIND), not IN_LIST: ctest reads this with no policies set)
      list(FIND ZEMB_WHOLE_SUITES "${suite_name}" whole)
      if(whole GREATER -1)
        list(APPEND whole_files ${subject})
      else()
        zemb_suite_test("${suite_name}.${case_name}" "${suite_name}.${case_name}" "${subject}")
      endif()
    endforeach()
    if(whole_files)
      list(REMOVE_DUPLICATES whole_files)
      zemb_suite_test("${suite_name}" "${suite_name}.*" "${whole_files}")
    endif()
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "The test program ${executable} lists no case to run:\n${output}${errors}")
  endif()
  file(WRITE "${tests_file}" "${content}")
endfunction()

# Appends to `content` of the caller a test of the GoogleTest cases run by <filter>.
# (77 is also the skip of scripts/private-network.sh, the emulator that runs the script.)
macro(zemb_suite_test name filter files)
  string(APPEND content
    "add_test([==[${name}]==]${quoted_command} [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${working_dir}]==]\n${properties}"
    "  SKIP_RETURN_CODE 77\n"
    "  LABELS [==[${labels};${files}]==])\n")
endmacro()
