quorvel_test(test_engine_run
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runner_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/marks_test.cpp
  DEPS engine fakes_portal
  TIMEOUT 60)
