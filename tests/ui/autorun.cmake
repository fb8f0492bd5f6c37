quorvel_test(test_ui_autorun
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autorun_test.cpp
  DEPS ui fakes_portal engine config base dep::httplib dep::json)
