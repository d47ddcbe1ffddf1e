# One library per layer: every .cpp below the layer's folder except tests/,
# fuzz/, resources/ and tools/ (small programs of their own). Headers sit
# beside their sources; includes name the layer, e.g. #include "dns-core/wire/DNSWireCodec.hpp".
function(zemb_add_layer target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${dir}/(tests|fuzz|resources|tools)/")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  endif()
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

# One test executable per tests/*Tests.cpp, linked with the layer and with the
# layer's tests/support/*.cpp when that folder exists. Extra arguments are
# further libraries to link.
function(zemb_add_tests layer dir)
  if(NOT ZEMB_BUILD_TESTS)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(support_target "")
  if(support)
    set(support_target ${layer}TestSupport)
    add_library(${support_target} STATIC ${support})
    target_link_libraries(${support_target} PUBLIC ${layer} GTest::gtest GTest::gmock ${ARGN})
    target_compile_definitions(${support_target} PUBLIC
      ZEMB_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZEMB_BINARY_DIR="${CMAKE_BINARY_DIR}"
      ZEMB_PYTHON="${ZEMB_PYTHON}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*Tests.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(name ${test_source} NAME_WE)
    add_executable(${name} ${test_source})
    target_link_libraries(${name} PRIVATE ${layer} ${support_target} GTest::gtest_main GTest::gmock ${ARGN})
    target_compile_definitions(${name} PRIVATE
      ZEMB_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZEMB_BINARY_DIR="${CMAKE_BINARY_DIR}"
      ZEMB_PYTHON="${ZEMB_PYTHON}")
    # Tesseract's OpenMP threads spin while they wait; beside other tests on a busy
    # machine that costs them many times the work itself, so each test runs it on one.
    # Programs that watch the suite's telemetry notice on the shared session bus would
    # see each other's posts; they take turns.
    set(lock "")
    if(name MATCHES "^(ZembLiveActivityTileTests|ZembSuiteTelemetryBusTests)$")
      set(lock RESOURCE_LOCK suiteTelemetryNotices)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${layer} TIMEOUT 300 ${lock}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "OMP_THREAD_LIMIT=set:1")
  endforeach()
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
