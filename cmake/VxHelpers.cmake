# Small helpers shared by every folder.
include(GoogleTest)

# vx_test_code(target...): test programs and their harnesses. An optimised build compiles their
# own sources at -Og: the code under test keeps the build's optimisation, and the test sources
# (large GoogleTest expansions) build in two thirds of the time. The sanitizer build compiles them
# at -O0 and the code under test at -O1.
function(vx_test_code)
  foreach(_target IN LISTS ARGN)
    if(VX_SANITIZE)
      target_compile_options(${_target} PRIVATE -O0)
    else()
      target_compile_options(${_target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
    endif()
  endforeach()
endfunction()

# vx_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(vx_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vx_test_code(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # The test data of the source tree, so a test binary finds it outside CTest too; VX_TEST_DATA
  # overrides it.
  target_compile_definitions(${T_NAME} PRIVATE VX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/testdata")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VX_TEST_DATA=${CMAKE_SOURCE_DIR}/testdata")
endfunction()

# vx_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir):
# with VX_FUZZ (clang) a libFuzzer binary that CTest runs briefly (fixed seed, so a CI run
# repeats what the developer ran); otherwise a plain executable
# with a small driver that replays the corpus files, so the regression inputs run in every build.
function(vx_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VX_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set(_work "${CMAKE_BINARY_DIR}/fuzz-work/${F_NAME}")
    file(MAKE_DIRECTORY "${_work}")
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${F_NAME} -seed=1 -max_total_time=20 -rss_limit_mb=2048 -timeout=60 "${_work}" ${F_CORPUS})
    # Each runs its 20 s: started before the many short tests, they do not trail at the end.
    set_tests_properties(fuzz.${F_NAME} PROPERTIES COST 20)
  else()
    # The replay driver is compiled once for all the fuzz targets.
    if(NOT TARGET vxfuzzreplay)
      add_library(vxfuzzreplay OBJECT ${CMAKE_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
    endif()
    add_executable(${F_NAME} ${F_SOURCES} $<TARGET_OBJECTS:vxfuzzreplay>)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_CORPUS)
      add_test(NAME fuzz-replay.${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
    endif()
  endif()
endfunction()

# vx_no_unity(source...): sources whose file-local names (in an anonymous namespace, or static)
# clash with another file's of their target; with VX_UNITY each compiles alone, outside the batches.
# Call it in the folder that adds the target.
function(vx_no_unity)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
