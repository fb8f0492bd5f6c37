quorvel_test(test_ui_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/answers_test.cpp
  DEPS ui ai vault fakes_portal fakes_chat seal engine config base dep::httplib dep::json)
