# One ctest test per test file: ctest starts a test program once per file, with
# --gtest_filter naming the file's suites, instead of once per case or per suite. A start
# costs far more than most cases (the program loads seventy-odd libraries, and under the
# sanitizers maps their shadow and scans the heap for leaks at exit), so per-case starts
# were most of the suite's time, and per-suite starts still a sixth of the sanitizer run.
# The test's name is the file's, its subject; a failure's output names the failing case.
#
# Included twice: by ZembTargets.cmake at configure time (zemb_add_test_suites), and by
# ctest, through the include file that function writes, before each run
# (zemb_write_suite_tests), since only the built program knows its suites and their files.

set(ZEMB_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# zemb_add_test_suites(<target> <emulator or ""> <property>...): before each ctest run,
# lists the program's tests when it, its properties or this script have changed since the
# last listing.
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
   OR [==[${include_file}]==] IS_NEWER_THAN [==[${tests_file}]==]
   OR [==[${ZEMB_GTEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${tests_file}]==])
  zemb_write_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${emulator}]==] [==[${dir}]==]
                         [==[${tests_file}]==] \"\${properties}\")
endif()
include([==[${tests_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Writes <tests_file>: an add_test and its properties for every test file of the program,
# named after the file (its subject) and running that file's suites. A suite whose cases
# sit in more than one file is split by case names.
function(zemb_write_suite_tests executable emulator working_dir tests_file properties)
  if(NOT EXISTS "${executable}")
    message(FATAL_ERROR "Test program not built: ${executable}")
  endif()
  set(command "${executable}")
  if(emulator)
    set(command "${emulator}" "${executable}")
  endif()
  set(listing_file "${tests_file}.json")
  file(REMOVE "${listing_file}")
  execute_process(COMMAND ${command} --gtest_list_tests "--gtest_output=json:${listing_file}"
                  WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${listing_file}")
    message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${output}${errors}")
  endif()
  file(READ "${listing_file}" listing)
  # The program's JSON is parsed once per suite, each suite's small part once per case.
  set(subjects "")
  string(JSON suite_count LENGTH "${listing}" testsuites)
  math(EXPR last_suite "${suite_count} - 1")
  foreach(suite_index RANGE ${last_suite})
    if(suite_count EQUAL 0)
      break()
    endif()
    string(JSON suite GET "${listing}" testsuites ${suite_index})
    string(JSON suite_name GET "${suite}" name)
    string(JSON case_count LENGTH "${suite}" testsuite)
    math(EXPR last_case "${case_count} - 1")
    set(suite_subjects "")
    foreach(case_index RANGE ${last_case})
      string(JSON case_file GET "${suite}" testsuite ${case_index} file)
      string(JSON case_name GET "${suite}" testsuite ${case_index} name)
      get_filename_component(subject "${case_file}" NAME_WE)
      list(APPEND suite_subjects ${subject})
      list(APPEND cases_${subject} "${suite_name}.${case_name}")
    endforeach()
    list(REMOVE_DUPLICATES suite_subjects)
    list(LENGTH suite_subjects suite_subject_count)
    foreach(subject IN LISTS suite_subjects)
      if(suite_subject_count EQUAL 1)
        list(APPEND filter_${subject} "${suite_name}.*")
      else()
        list(APPEND filter_${subject} ${cases_${subject}})
      endif()
      set(cases_${subject} "")
    endforeach()
    list(APPEND subjects ${suite_subjects})
  endforeach()
  list(REMOVE_DUPLICATES subjects)
  set(quoted_command "")
  foreach(word IN LISTS command)
    string(APPEND quoted_command " [==[${word}]==]")
  endforeach()
  set(content "")
  foreach(subject IN LISTS subjects)
    list(JOIN filter_${subject} ":" filter)
    string(APPEND content
      "add_test([==[${subject}]==]${quoted_command} [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${subject}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==]\n"
      "${properties})\n")
  endforeach()
  file(WRITE "${tests_file}" "${content}")
endfunction()
