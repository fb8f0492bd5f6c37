# The Naukri driver: selectors, the driver core, search, details and history.
quorvel_library(naukri_driver
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/selectors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apply.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import.cpp
  DEPS naukri_browser cdp engine config textutil base dep::json dep::re2 dep::fmt)
target_link_libraries(naukri INTERFACE naukri_driver)
