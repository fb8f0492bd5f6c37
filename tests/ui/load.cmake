# The poll under load runs alone: its latency figures mean nothing beside other tests.
quorvel_test(test_ui_load SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp
  DEPS ui fakes_portal engine config base dep::httplib dep::json
  TIMEOUT 120)
