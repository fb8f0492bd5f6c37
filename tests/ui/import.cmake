quorvel_test(test_ui_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_test.cpp DEPS ui_import config base dep::json)
