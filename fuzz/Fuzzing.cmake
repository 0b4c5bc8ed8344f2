# Included by the main build: builds the decoders' fuzz targets with clang
# and libFuzzer in build/fuzz (a project of its own, fuzz/CMakeLists.txt) and
# runs each for a few seconds among the tests, from the seed corpus in
# fuzz/corpus. tools/fuzz runs them for long.
find_program(WB_CLANGXX NAMES clang++ clang++-14)
if(NOT WB_CLANGXX)
  message(STATUS "clang++ not found: the fuzz targets are not built")
  return()
endif()

include(ExternalProject)
set(WB_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${WB_FUZZ_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${WB_CLANGXX}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD OFF)

if(WB_BUILD_TESTS)
  set(WB_FUZZ_SECONDS 3 CACHE STRING "How long each fuzz target runs among the tests")
  foreach(target type0 type1 type2 type3 type4 type5 type6 type7 type8 type9 type10 type13 type14 roundtrip)
    # inputs that reach new code land in build/fuzz/found, never in the seeds
    file(MAKE_DIRECTORY ${WB_FUZZ_DIR}/found/${target})
    add_test(NAME fuzz.${target}
      COMMAND ${WB_FUZZ_DIR}/bin/fuzz_${target} -max_total_time=${WB_FUZZ_SECONDS} -timeout=10
              -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix=${WB_FUZZ_DIR}/found/
              ${WB_FUZZ_DIR}/found/${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
  endforeach()
endif()
