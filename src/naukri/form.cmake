# The company-site form runner and its page script, part of the Naukri driver library (the
# driver's company-site apply runs it; the LinkedIn driver runs it too).
target_sources(naukri_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/form.cpp ${CMAKE_CURRENT_LIST_DIR}/companysite.cpp)
quorvel_embed_text(naukri_driver SYMBOL quorvel::naukri::detail::kFormScript FILE ${CMAKE_CURRENT_LIST_DIR}/form.js)
target_link_libraries(naukri_driver PUBLIC vault)
