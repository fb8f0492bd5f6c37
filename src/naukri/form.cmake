# The company-site form runner and its page script, part of the Naukri driver library (the
# driver's company-site apply runs it; the LinkedIn driver runs it too).
target_sources(naukri_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/form.cpp ${CMAKE_CURRENT_LIST_DIR}/companysite.cpp)
quorvel_embed(naukri_driver HEADER naukri_form_js.h NAMESPACE quorvel::naukri::js
  FILES ${CMAKE_CURRENT_LIST_DIR}/js/form.js)
target_link_libraries(naukri_driver PUBLIC vault)
