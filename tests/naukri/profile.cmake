quorvel_test(test_naukri_profile BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  DEPS naukri_driver ui_import fakes_naukri fakes engine config procs cdp
  TIMEOUT 300)
