quorvel_test(test_engine_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  DEPS engine config resume dep::sqlite dep::json)
