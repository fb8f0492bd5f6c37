# The run pipeline, the run state with its per-job steps, and the user's marks and close calls.
quorvel_library(engine_run
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/marks.cpp
  DEPS engine_types engine_store engine_answers base config textutil resume dep::re2 dep::fmt)
target_link_libraries(engine INTERFACE engine_run)
