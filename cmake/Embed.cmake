# quorvel_embed(<target> HEADER <name.h> NAMESPACE <ns> FILES <a.js> ...): each file's text (page
# scripts, the page) becomes a constant of the generated header <name.h> (on the target's include
# path), named after its file: "search_cards.js" gives `ns::kSearchCards`, a std::string_view.
# The header is made again whenever a file changes. Include it from .cpp files only.

# Script mode (the build's own command): writes OUT, one constant per file of FILES ("|"-separated).
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" _files "${FILES}")
  set(_text "// Made by quorvel_embed; do not edit.\n#pragma once\n\n#include <string_view>\n\nnamespace ${NS} {\n")
  foreach(_f IN LISTS _files)
    get_filename_component(_base ${_f} NAME_WE)
    string(REPLACE "_" ";" _parts ${_base})
    string(REPLACE "-" ";" _parts "${_parts}")
    set(_name "k")
    foreach(_p IN LISTS _parts)
      string(SUBSTRING ${_p} 0 1 _first)
      string(TOUPPER ${_first} _first)
      string(SUBSTRING ${_p} 1 -1 _rest)
      string(APPEND _name "${_first}${_rest}")
    endforeach()
    file(READ ${_f} _js)
    string(FIND "${_js}" ")qvjs\"" _clash)
    if(NOT _clash EQUAL -1)
      message(FATAL_ERROR "${_f} holds the text )qvjs\" that ends the embedded literal")
    endif()
    get_filename_component(_shown ${_f} NAME)
    string(APPEND _text "\n// ${_shown}\ninline constexpr std::string_view ${_name} = R\"qvjs(${_js})qvjs\";\n")
  endforeach()
  string(APPEND _text "\n}  // namespace ${NS}\n")
  # Written only when it changed, so an unchanged script rebuilds nothing.
  if(EXISTS ${OUT})
    file(READ ${OUT} _old)
    if(_old STREQUAL _text)
      return()
    endif()
  endif()
  file(WRITE ${OUT} "${_text}")
  return()
endif()

set(QUORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quorvel_embed target)
  cmake_parse_arguments(A "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target})
  set(_out ${_dir}/${A_HEADER})
  set(_abs)
  foreach(_f IN LISTS A_FILES)
    get_filename_component(_p ${_f} ABSOLUTE)
    list(APPEND _abs ${_p})
  endforeach()
  string(REPLACE ";" "|" _list "${_abs}")
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${_out} -DNS=${A_NAMESPACE} "-DFILES=${_list}" -P ${QUORVEL_EMBED_SCRIPT}
    DEPENDS ${_abs} ${QUORVEL_EMBED_SCRIPT}
    COMMENT "Embedding ${A_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
  target_include_directories(${target} PRIVATE ${_dir})
endfunction()
