# The profile's browser: start, reattach, clean-up, sign-in window.
quorvel_library(naukri_browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser.cpp
  DEPS base config cdp procs)
target_link_libraries(naukri INTERFACE naukri_browser)
