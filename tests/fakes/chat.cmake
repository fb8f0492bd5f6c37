# The fake OpenAI-compatible chat service.
add_library(fakes_chat STATIC ${CMAKE_CURRENT_LIST_DIR}/chat.cpp)
target_include_directories(fakes_chat PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fakes_chat PRIVATE -Wall -Wextra)
target_link_libraries(fakes_chat PUBLIC dep::httplib PRIVATE dep::json)
