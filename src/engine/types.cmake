# Shared engine types, screening rules and the job score.
quorvel_library(engine_types
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/types.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kwset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screening.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score.cpp
  DEPS base config textutil resume dep::re2 dep::fmt dep::json)
target_link_libraries(engine INTERFACE engine_types)
