add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
# A program records only the shared libraries it calls: the layer libraries carry every
# dependency of the layer (Tesseract, libsecret, curl…), and a program that loads seventy
# libraries it never calls pays for them at every start.
add_link_options(LINKER:--as-needed)
# A library's files are compiled in batches (ZembTargets.cmake), so a program that needs
# one file of a batch would link all eight, and every library those call: each function
# and datum in a section of its own, and a program keeps only those it reaches.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--gc-sections>)

if(ZEMB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' metadata gives a position-independent program over half a million
  # relocations to apply at every start, and ctest starts each test program once per test:
  # programs of this build load at a fixed address instead (a third less work per start).
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # One name for "under AddressSanitizer" with either compiler (clang 14 does not define
  # GCC's __SANITIZE_ADDRESS__).
  add_compile_definitions(ZEMB_ADDRESS_SANITIZER=1)
endif()

if(ZEMB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZEMB_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz.sh does)")
  endif()
  # Libraries get coverage instrumentation; only fuzz executables link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ZEMB_ADDRESS_SANITIZER=1)
endif()
