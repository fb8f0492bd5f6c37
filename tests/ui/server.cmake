quorvel_test(test_ui
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/server_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp
  DEPS ui ai fakes_portal fakes_chat seal engine config base dep::httplib dep::json)
quorvel_test(test_ui_report BROWSER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_page_test.cpp
  DEPS ui fakes_portal cdp engine config base dep::httplib dep::json
  TIMEOUT 120)
