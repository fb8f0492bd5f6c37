# The fake employer career sites (over TLS with a certificate the test makes).
add_library(fakes_ats STATIC ${CMAKE_CURRENT_LIST_DIR}/ats_sites.cpp ${CMAKE_CURRENT_LIST_DIR}/tls.cpp)
target_include_directories(fakes_ats PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fakes_ats PRIVATE -Wall -Wextra)
target_link_libraries(fakes_ats PUBLIC fakes PRIVATE dep::json OpenSSL::SSL OpenSSL::Crypto)
