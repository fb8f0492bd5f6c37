# Run by CPack after it built the package (CPACK_POST_BUILD_SCRIPTS): each .deb of
# CPACK_PACKAGE_FILES is rebuilt without the postinst and postrm that CPack wrote only to call
# ldconfig. Any other maintainer script is an error, so none is dropped unseen.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  set(_tree ${CPACK_TOPLEVEL_DIRECTORY}/no-ldconfig)
  file(REMOVE_RECURSE ${_tree})
  execute_process(COMMAND dpkg-deb -R ${_deb} ${_tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(_script postinst postrm preinst prerm)
    set(_file ${_tree}/DEBIAN/${_script})
    if(NOT EXISTS ${_file})
      continue()
    endif()
    file(STRINGS ${_file} _lines)
    list(FILTER _lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
    if(_lines OR _script MATCHES "^pre")
      message(FATAL_ERROR "${_deb}: ${_script} does more than call ldconfig: ${_lines}")
    endif()
    file(REMOVE ${_file})
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${_tree} ${_deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_tree})
endforeach()
