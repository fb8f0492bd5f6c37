quorvel_test(test_linkedin_pure
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp
  DEPS linkedin engine config base)
