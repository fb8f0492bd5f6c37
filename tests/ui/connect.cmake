quorvel_test(test_ui_connect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connect_test.cpp
  DEPS ui fakes_portal fakes engine config base dep::httplib dep::json)
