quorvel_test(test_ui_naukri BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/naukri_e2e_test.cpp
  DEPS ui naukri fakes_naukri fakes_portal fakes engine config procs cdp dep::httplib dep::json
  TIMEOUT 300)
