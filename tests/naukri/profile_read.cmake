quorvel_test(test_naukri_profile_read
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_read_test.cpp
  DEPS naukri_profile base)
