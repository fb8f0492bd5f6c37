# quorvel_embed_text(target SYMBOL ns::name FILE path): compiles the file's text into the target
# as `extern const char name[]` in namespace ns, rebuilt whenever the file changes. Page scripts
# stay readable .js files this way.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${IN} _text)
  string(FIND "${_text}" ")qvtext\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${IN} holds the raw-string delimiter )qvtext\"")
  endif()
  string(REGEX MATCH "^(.*)::([A-Za-z_0-9]+)$" _m "${SYMBOL}")
  set(_ns ${CMAKE_MATCH_1})
  set(_name ${CMAKE_MATCH_2})
  file(WRITE ${OUT}.tmp "namespace ${_ns} {\nextern const char ${_name}[];\nconst char ${_name}[] = R\"qvtext(${_text})qvtext\";\n}\n")
  file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}.tmp)
  return()
endif()

set(QUORVEL_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(quorvel_embed_text target)
  cmake_parse_arguments(A "" "SYMBOL;FILE" "" ${ARGN})
  get_filename_component(_abs ${A_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(_n ${A_FILE} NAME)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${target}_${_n}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DIN=${_abs} -DOUT=${_out} -DSYMBOL=${A_SYMBOL} -P ${QUORVEL_EMBED_TEXT_SCRIPT}
    DEPENDS ${_abs} ${QUORVEL_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${_n}")
  target_sources(${target} PRIVATE ${_out})
endfunction()
