quorvel_test(test_naukri_form BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form_test.cpp ${CMAKE_CURRENT_LIST_DIR}/form_run_test.cpp
  DEPS naukri ai fakes_ats fakes_naukri fakes_chat engine config vault procs cdp
  TIMEOUT 300)
