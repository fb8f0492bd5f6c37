# The fake Naukri portal.
add_library(fakes_naukri STATIC ${CMAKE_CURRENT_LIST_DIR}/naukri_site.cpp ${CMAKE_CURRENT_LIST_DIR}/naukri_apply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/naukri_profile.cpp)
target_include_directories(fakes_naukri PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fakes_naukri PRIVATE -Wall -Wextra)
target_link_libraries(fakes_naukri PUBLIC fakes PRIVATE dep::json)
