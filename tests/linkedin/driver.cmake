quorvel_test(test_linkedin_driver BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp ${CMAKE_CURRENT_LIST_DIR}/run_e2e_test.cpp
  DEPS linkedin fakes_linkedin fakes_naukri fakes engine config procs cdp
  TIMEOUT 400)
