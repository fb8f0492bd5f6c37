# quorvel_embed(<target> HEADER <name.h> NAMESPACE <ns> FILES <a.js> ...): each file's text (page
# scripts, the page) becomes a constant of the generated header <name.h> (on the target's include
# path), named after its file: "search_cards.js" gives `ns::kSearchCards`, a std::string_view.
# The header is made again whenever a file changes. Include it from .cpp files only.
set(QUORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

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
