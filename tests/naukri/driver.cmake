quorvel_test(test_naukri_driver BROWSER
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/driver_pure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_e2e_test.cpp
  DEPS naukri_driver fakes_naukri fakes_portal fakes engine config procs cdp
  TIMEOUT 300)
