quorvel_test(test_engine_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bank_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answerer_test.cpp
  DEPS engine)
