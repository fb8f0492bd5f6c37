# One browser tab as the drivers work it (naukri/page.h), with the page helper script.
quorvel_library(naukri_page
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page.cpp
  DEPS base cdp
  PRIVATE_DEPS dep::json)
quorvel_embed(naukri_page HEADER naukri_page_js.h NAMESPACE quorvel::naukri::js
  FILES ${CMAKE_CURRENT_LIST_DIR}/js/helper.js)
target_link_libraries(naukri INTERFACE naukri_page)
