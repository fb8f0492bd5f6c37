quorvel_test(test_naukri_page BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp
  DEPS naukri_page fakes procs cdp base dep::json)
