quorvel_test(test_ui_profiles
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/profiles_test.cpp
  DEPS ui fakes_portal engine config base dep::httplib dep::json)
