# The quick apply's chatbot and apply-traffic capture, part of the Naukri driver library.
target_sources(naukri_driver PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chatbot.cpp)
