# The fake LinkedIn.
add_library(fakes_linkedin STATIC ${CMAKE_CURRENT_LIST_DIR}/linkedin_site.cpp)
target_include_directories(fakes_linkedin PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fakes_linkedin PRIVATE -Wall -Wextra)
target_link_libraries(fakes_linkedin PUBLIC fakes PRIVATE dep::json)
