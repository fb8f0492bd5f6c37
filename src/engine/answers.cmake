# Question answering: the answer bank and rule answers, the remembered answers and the Answerer.
quorvel_library(engine_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bank.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_db.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answerer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answers_json.cpp
  DEPS engine_types engine_store base config textutil resume dep::re2 dep::fmt dep::json)
target_link_libraries(engine INTERFACE engine_answers)
