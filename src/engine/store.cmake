# The job store (SQLite), its statistics and the run report.
quorvel_library(engine_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sqlite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  DEPS engine_types base config textutil resume dep::sqlite dep::json dep::fmt
  PRIVATE_DEPS dep::re2 dep::ssl)
target_link_libraries(engine INTERFACE engine_store)
