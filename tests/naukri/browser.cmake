quorvel_test(test_naukri_browser BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_test.cpp
  DEPS naukri_browser fakes config procs cdp
  TIMEOUT 300)
