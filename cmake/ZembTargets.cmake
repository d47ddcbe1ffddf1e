# One library per layer: every .cpp below the layer's folder except tests/,
# fuzz/, resources/ and tools/ (small programs of their own). Headers sit
# beside their sources; includes name the layer, e.g. #include "dns-core/wire/DNSWireCodec.hpp".
function(zemb_add_layer target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${dir}/(tests|fuzz|resources|tools)/")
  if(sources)
    zemb_batched_library_sources(sources ${sources})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  endif()
endfunction()

# Programs for people, not for the tests (benchmarks, review galleries, screenshot tools):
# `all` builds them, `for-tests` (what scripts/test.sh builds) leaves them out.
function(zemb_not_for_tests)
  set_property(GLOBAL APPEND PROPERTY ZEMB_NOT_FOR_TESTS ${ARGN})
endfunction()

# zemb_all_targets(<out>): every target defined in the tree's folders.
function(zemb_all_targets out)
  set(folders ${CMAKE_SOURCE_DIR})
  set(targets "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    get_property(own DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND folders ${subfolders})
    list(APPEND targets ${own})
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target `for-tests`: every target of `all` except those named by zemb_not_for_tests.
# Called once, after the last folder is added.
function(zemb_add_for_tests_target)
  zemb_all_targets(targets)
  get_property(excluded GLOBAL PROPERTY ZEMB_NOT_FOR_TESTS)
  add_custom_target(for-tests)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(not_in_all ${target} EXCLUDE_FROM_ALL)
    if(NOT target IN_LIST excluded AND NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT not_in_all
       AND NOT target STREQUAL "for-tests")
      add_dependencies(for-tests ${target})
    endif()
  endforeach()
endfunction()

# Links a layer library against its dependencies whether it is STATIC or INTERFACE.
function(zemb_link_layer target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# The tree's and the build's places for test code (ZembTestPaths.hpp), found at run time so
# that no path of this clone is in a compile command.
function(zemb_use_test_paths target scope)
  target_compile_options(${target} ${scope}
    -include ${CMAKE_SOURCE_DIR}/ZembKit/core/tests/support/ZembTestPaths.hpp)
  target_compile_definitions(${target} ${scope} ZEMB_PYTHON="${ZEMB_PYTHON}")
endfunction()

# Test code is compiled without optimisation in every build: optimising and generating code
# was over half the time of a release test file, and the code under test, in the layer
# libraries, keeps the build's optimisation.
# Position-independent like the libraries, so that every test target takes the same
# precompiled header (zemb_precompile_shared).
function(zemb_test_code_options target)
  target_compile_options(${target} PRIVATE -O0 -fPIC)
endfunction()

# Source files compiled together, a few per compiler run: what a file instantiates of the
# standard library, Qt, JSON, Asio and GoogleTest is mostly the same as its neighbours',
# and a batch instantiates, optimises and generates it once (the test files' objects and
# the layers' each took under half the processor time). The batch files include
# the sources by paths relative to the build folder, so the compiler cache serves them to
# any clone. Names at file scope (unnamed namespaces, static functions) must therefore be
# unique among a target's files.
#   zemb_batched_sources(<out> <size> <name> <source>...)
# A file is compiled on its own when it includes its own moc output (AUTOMOC makes that
# output only for the target's own sources, which a batch's files are not; read at
# configure time, so a file that starts including it needs cmake to run again) or skips
# the precompiled header. A size of 1 or less compiles every file on its own.
set(ZEMB_TEST_BATCH 8 CACHE STRING "Test files per compiler run")
set(ZEMB_LIBRARY_BATCH 8 CACHE STRING "Library files per compiler run (1 while editing one file often)")
function(zemb_batched_sources out size name)
  if(size LESS_EQUAL 1)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(batches "")
  set(batch "")
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} moc_include REGEX "^#include \"[^\"]*\\.moc\"" LIMIT_COUNT 1)
    get_source_file_property(skips_pch ${source} SKIP_PRECOMPILE_HEADERS)
    if(moc_include OR skips_pch)
      list(APPEND batches ${source})
      list(REMOVE_ITEM sources ${source})
    endif()
  endforeach()
  list(SORT sources)
  list(LENGTH sources left)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR}/batches ${source})
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR left "${left} - 1")
    math(EXPR in_batch "(${left}) % ${size}")
    if(in_batch EQUAL 0)
      string(SHA1 id "${batch}")
      string(SUBSTRING ${id} 0 12 id)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}-${id}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${batch}")
      list(APPEND batches ${file})
      set(batch "")
    endif()
  endforeach()
  # Everything else given (headers, generated files) stays a source of the target: Qt's
  # AUTOMOC finds the headers to run moc on among them.
  set(others ${ARGN})
  list(FILTER others EXCLUDE REGEX "\\.cpp$")
  set(${out} ${batches} ${others} PARENT_SCOPE)
endfunction()

# A library's sources in batches, with the header beside each source, so that AUTOMOC
# still finds the headers whose classes need moc.
function(zemb_batched_library_sources out)
  set(sources ${ARGN})
  foreach(source IN LISTS ARGN)
    string(REGEX REPLACE "\\.cpp$" ".hpp" header ${source})
    if(NOT header STREQUAL source AND EXISTS ${header})
      list(APPEND sources ${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  # A batch never mixes folders: a program that links one folder's code must not get
  # another's libraries with it. The sanitizers' metadata keeps every global of a compiled
  # file, vtables too, through the linker's garbage collection, and with them everything
  # they point to (the sanitizer build's command-line tool loaded 62 libraries, 9 batched
  # by folder, and started a third faster).
  set(folders ${sources})
  list(TRANSFORM folders REPLACE "/[^/]*$" "")
  list(REMOVE_DUPLICATES folders)
  set(batched "")
  foreach(folder IN LISTS folders)
    set(members "")
    foreach(source IN LISTS sources)
      get_filename_component(source_folder ${source} DIRECTORY)
      if(source_folder STREQUAL folder)
        list(APPEND members ${source})
      endif()
    endforeach()
    zemb_batched_sources(folder_batches ${ZEMB_LIBRARY_BATCH} lib ${members})
    list(APPEND batched ${folder_batches})
  endforeach()
  set(${out} ${batched} PARENT_SCOPE)
endfunction()

# The precompiled header of test code: GoogleTest's, and Qt's for the widget tests.
# Any PRECOMPILE headers given to the test functions (the callers name ZEMB_PCH_QT_TESTS)
# choose the Qt test code's shared header, which holds them; none, the plain one.
function(zemb_precompile_tests target)
  if(ARGN)
    zemb_precompile_shared(${target} widgetTests ${ZEMB_PCH_GTEST} ${ZEMB_PCH_QT_TESTS})
  else()
    zemb_precompile_shared(${target} tests ${ZEMB_PCH_GTEST})
  endif()
endfunction()

# One test program of a folder's test files (a file per subject, named *Tests.cpp).
# Linking a program per file cost more than compiling the files; ctest runs each case of
# the program as a test of its own, under its name (ZembGTestSuites.cmake).
#   zemb_add_test_program(<name> SOURCES <file>... LIBRARIES <lib>... LABEL <label>
#                         [LOCK <resource>] [PRIVATE_NETWORK] [DEPENDS <target>...]
#                         [PRECOMPILE <header>...])
# LOCK makes the program's tests take turns with others holding the same lock;
# PRIVATE_NETWORK runs each of its tests in a network namespace of its own
# (scripts/private-network.sh), for tests that bind the forwarder's default ports.
# PRECOMPILE (ZEMB_PCH_QT_TESTS) gives the program the Qt test code's precompiled header
# (zemb_precompile_tests).
function(zemb_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE_NETWORK" "LABEL;LOCK" "SOURCES;LIBRARIES;DEPENDS;PRECOMPILE")
  if(NOT ZEMB_BUILD_TESTS OR NOT arg_SOURCES)
    return()
  endif()
  zemb_batched_sources(sources ${ZEMB_TEST_BATCH} tests ${arg_SOURCES})
  add_executable(${name} ${sources})
  # Compiled on its own, outside the batches: under the sanitizers, the leak check runs
  # when the tests are done rather than during the libraries' teardown at exit.
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/ZembKit/core/tests/program/ZembLeakCheckAtEnd.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  zemb_use_test_paths(${name} PRIVATE)
  zemb_test_code_options(${name})
  zemb_precompile_tests(${name} ${arg_PRECOMPILE})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  set(properties LABELS ${arg_LABEL} TIMEOUT 900
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 # Tesseract's OpenMP threads spin while they wait; beside other tests on a
                 # busy machine that costs them many times the work itself.
                 ENVIRONMENT_MODIFICATION "OMP_THREAD_LIMIT=set:1")
  if(arg_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
  endif()
  set(emulator "")
  if(arg_PRIVATE_NETWORK)
    # The test runner starts each test of the program through the script.
    set(emulator ${CMAKE_SOURCE_DIR}/scripts/private-network.sh)
    list(APPEND properties SKIP_RETURN_CODE 77)
  endif()
  zemb_add_test_suites(${name} "${emulator}" ${properties})
endfunction()

# The test programs of a layer's tests/ folder: a support library of tests/support/*.cpp
# (when there is one) and one program, <layer>Tests, of every tests/*Tests.cpp.
#   zemb_add_tests(<layer> <dir> [LIBRARIES <lib>...] [LOCKED <program> <file regex> <lock>]
#                  [PRECOMPILE <header>...])
# LIBRARIES are further libraries to link; LOCKED puts the files whose names match the
# regex in a program of their own whose tests take turns with others holding the lock.
function(zemb_add_tests layer dir)
  if(NOT ZEMB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LIBRARIES;LOCKED;PRECOMPILE")
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(support_target "")
  if(support)
    set(support_target ${layer}TestSupport)
    add_library(${support_target} STATIC ${support})
    target_link_libraries(${support_target} PUBLIC ${layer} GTest::gtest GTest::gmock ${arg_LIBRARIES})
    zemb_use_test_paths(${support_target} PUBLIC)
    zemb_test_code_options(${support_target})
    zemb_precompile_tests(${support_target} ${arg_PRECOMPILE})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*Tests.cpp)
  set(libraries ${layer} ${support_target} GTest::gtest_main GTest::gmock ${arg_LIBRARIES})
  if(arg_LOCKED)
    list(GET arg_LOCKED 0 locked_program)
    list(GET arg_LOCKED 1 locked_regex)
    list(GET arg_LOCKED 2 lock)
    set(locked_tests ${tests})
    list(FILTER locked_tests INCLUDE REGEX "${locked_regex}")
    list(FILTER tests EXCLUDE REGEX "${locked_regex}")
    zemb_add_test_program(${locked_program} SOURCES ${locked_tests} LIBRARIES ${libraries}
                          LABEL ${layer} LOCK ${lock} PRECOMPILE ${arg_PRECOMPILE})
  endif()
  zemb_add_test_program(${layer}Tests SOURCES ${tests} LIBRARIES ${libraries} LABEL ${layer}
                        PRECOMPILE ${arg_PRECOMPILE})
endfunction()

# One fuzz executable per fuzz/*Fuzz.cpp, only in a ZEMB_FUZZ build.
function(zemb_add_fuzzers layer dir)
  if(NOT ZEMB_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*Fuzz.cpp)
  foreach(fuzz_source IN LISTS fuzzers)
    get_filename_component(name ${fuzz_source} NAME_WE)
    add_executable(${name} ${fuzz_source})
    target_link_libraries(${name} PRIVATE ${layer})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ZEMB_FUZZERS ${name})
  endforeach()
endfunction()

# Copies a resource folder into the build tree's share/ and installs it.
function(zemb_add_resources name source_dir)
  if(NOT EXISTS ${source_dir})
    return()
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source_dir}/*)
  set(outputs "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${source_dir} ${file})
    set(output ${ZEMB_SHARE_DIR}/${name}/${relative})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${output}
      DEPENDS ${file} VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${name}Resources ALL DEPENDS ${outputs})
  install(DIRECTORY ${source_dir}/ DESTINATION share/${name})
endfunction()
