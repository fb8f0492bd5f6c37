# Readers of the candidate's Naukri profile answers.
quorvel_library(naukri_profile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_read.cpp
  DEPS base config
  PRIVATE_DEPS textutil dep::json dep::re2 dep::fmt)
target_link_libraries(naukri INTERFACE naukri_profile)
