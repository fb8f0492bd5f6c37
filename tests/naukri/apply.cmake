quorvel_test(test_naukri_apply BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apply_test.cpp ${CMAKE_CURRENT_LIST_DIR}/apply_run_test.cpp
  DEPS naukri fakes_naukri engine config procs cdp
  TIMEOUT 300)
