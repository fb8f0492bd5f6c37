quorvel_test(test_engine_screen
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/types_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screening_test.cpp
  DEPS engine)
