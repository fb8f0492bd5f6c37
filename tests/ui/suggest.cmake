quorvel_test(test_ui_suggest
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/suggest_test.cpp
  DEPS ui ai fakes_portal fakes_chat seal engine config base dep::httplib dep::json)
