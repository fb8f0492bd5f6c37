# quorvel_subfolders(): adds every folder beside the calling CMakeLists.txt that has one of its
# own, in name order. Each package (and each test, benchmark or platform folder) lists its own
# targets there; nothing is picked up by any other pattern.
function(quorvel_subfolders)
  file(GLOB _lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _lists)
  foreach(_f IN LISTS _lists)
    get_filename_component(_d ${_f} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endfunction()

# quorvel_library(name SOURCES ... DEPS ...): one static library per package.
function(quorvel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# A sanitizer build runs several times slower: its time limits and the tests' own time bounds
# (support/time_bound.h, and the page tests' through QUORV_TIME_FACTOR) are widened by one factor.
set(QUORVEL_TIME_FACTOR 1)
if(QUORVEL_SANITIZE)
  set(QUORVEL_TIME_FACTOR 3)
endif()

# quorvel_test(name [BROWSER] [SERIAL] SOURCES ... DEPS ...): one GoogleTest executable, its tests
# registered with CTest. BROWSER tests start a Chromium each: they count as two processors, so a
# parallel ctest runs fewer of them at once, and their label begins with "browser": the only tests
# that scripts/run-tests gives a second try. SERIAL tests (timing figures) run alone. PROPERTIES
# are further CTest properties of every test (a fixture the tests need).
function(quorvel_test name)
  cmake_parse_arguments(A "BROWSER;SERIAL" "TIMEOUT" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${QUORVEL_TIME_FACTOR}")
  if(QUORVEL_SANITIZE)
    target_compile_definitions(${name} PRIVATE QUORVEL_TIME_FACTOR=${QUORVEL_TIME_FACTOR})
  endif()
  # AddressSanitizer's shadow, red zones and quarantine of freed blocks are resident memory
  # too: the tests' memory bounds (support/memory_bound.h) are widened under it.
  if(QUORVEL_SANITIZE MATCHES "address")
    target_compile_definitions(${name} PRIVATE QUORVEL_MEMORY_FACTOR=4)
  endif()
  # One label (the discovery step takes no list): the kind and the executable, "browser:test_cdp"
  # or "unit:test_base", so a run can pick either.
  set(_procs 1)
  set(_label unit:${name})
  if(A_BROWSER)
    set(_procs 2)
    set(_label browser:${name})
  endif()
  set(_serial FALSE)
  if(A_SERIAL)
    set(_serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${A_TIMEOUT} PROCESSORS ${_procs} RUN_SERIAL ${_serial} LABELS ${_label}
    ENVIRONMENT "QUORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${A_PROPERTIES})
endfunction()

# quorvel_bench(name SOURCES ... DEPS ...): a Google Benchmark executable (make bench), with the
# shared main of bench/main (repetitions, medians and 95th percentiles, exit 1 on a failure).
function(quorvel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} bench_main)
endfunction()
