quorvel_test(test_ui_connect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connect_test.cpp
  DEPS ui fakes_portal fakes engine config base dep::httplib dep::json)
quorvel_test(test_ui_connect_browser BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connect_e2e_test.cpp
  DEPS ui naukri linkedin browserprofiles fakes_naukri fakes_linkedin fakes engine config procs cdp base
       dep::httplib dep::json
  TIMEOUT 400)
