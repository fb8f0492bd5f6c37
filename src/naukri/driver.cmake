# The Naukri driver: selectors, the driver core, search, details and history, the profile
# import, update and refresh.
quorvel_library(naukri_driver
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/selectors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apply.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import.cpp
  DEPS naukri_browser naukri_profile cdp cdp_page engine config textutil base dep::json dep::re2 dep::fmt)
target_link_libraries(naukri INTERFACE naukri_driver)
quorvel_embed(naukri_driver HEADER naukri_js.h NAMESPACE quorvel::naukri::js
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/js/search_cards.js
    ${CMAKE_CURRENT_LIST_DIR}/js/fetch_text.js
    ${CMAKE_CURRENT_LIST_DIR}/js/element_text.js
    ${CMAKE_CURRENT_LIST_DIR}/js/chat_messages.js
    ${CMAKE_CURRENT_LIST_DIR}/js/chat_options.js
    ${CMAKE_CURRENT_LIST_DIR}/js/chat_pick_option.js
    ${CMAKE_CURRENT_LIST_DIR}/js/chat_focus_input.js
    ${CMAKE_CURRENT_LIST_DIR}/js/profile_update.js
    ${CMAKE_CURRENT_LIST_DIR}/js/resume_mark.js)
