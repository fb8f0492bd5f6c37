quorvel_test(test_ui_profiles
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/profiles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resume_schedule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outside_files_test.cpp
  DEPS ui fakes_portal engine config base dep::httplib dep::json)
quorvel_test(test_ui_profiles_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/profiles_fuzz_test.cpp
  DEPS ui fakes_portal engine config base dep::httplib dep::json
  TIMEOUT 300)
