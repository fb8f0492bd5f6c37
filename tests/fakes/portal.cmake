# The scripted portal driver and the run scenario harness.
add_library(fakes_portal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/scripted_portal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenario.cpp)
target_include_directories(fakes_portal PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fakes_portal PRIVATE -Wall -Wextra)
target_link_libraries(fakes_portal PUBLIC engine base config)
