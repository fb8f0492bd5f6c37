quorvel_test(test_ui_instance SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_test.cpp DEPS ui ui_window base dep::httplib)
