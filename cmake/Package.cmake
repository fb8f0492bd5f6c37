# Install rules and the Debian package (`make package`). The installed tree is
#   bin/quorvel                        the program
#   lib/quorvel/                       its helpers: the PDF reader child and the window module
#   share/applications/quorvel.desktop the menu entry
#   share/icons/hicolor/...            the icon (SVG, 48 and 128 px PNGs made from it here)
#   share/metainfo/example.quorvel.Quorvel.metainfo.xml   named after its component id
#   share/man/man1/quorvel.1.gz
#   share/doc/quorvel/                 copyright and changelog
# The program finds its helpers and icons relative to its own path (src/base/program.h), so
# the tree works wherever it is unpacked. A build folder mirrors the share/ part beside the
# program, so a window started from it shows the icon too.

set(_dist ${CMAKE_SOURCE_DIR}/dist)

# The release notes name the version they describe; a version bump must not leave them behind.
file(STRINGS ${_dist}/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^quorvel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/changelog's first entry is not for ${PROJECT_VERSION}: ${_top}")
endif()
set(_metainfo ${_dist}/example.quorvel.Quorvel.metainfo.xml)
file(READ ${_metainfo} _meta)
if(NOT _meta MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "${_metainfo} has no release ${PROJECT_VERSION}")
endif()

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_share ${CMAKE_BINARY_DIR}/src/app/share)
set(_icons ${_share}/icons/hicolor)
set(_svg ${_dist}/quorvel.svg)
set(_made ${_icons}/scalable/apps/quorvel.svg)
add_custom_command(OUTPUT ${_made}
  COMMAND ${CMAKE_COMMAND} -E copy ${_svg} ${_made}
  DEPENDS ${_svg} VERBATIM)
foreach(_px 48 128)
  set(_png ${_icons}/${_px}x${_px}/apps/quorvel.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_icons}/${_px}x${_px}/apps
    COMMAND ${RSVG_CONVERT} --width ${_px} --height ${_px} --output ${_png} ${_svg}
    DEPENDS ${_svg} VERBATIM)
  list(APPEND _made ${_png})
  install(FILES ${_png} DESTINATION share/icons/hicolor/${_px}x${_px}/apps)
endforeach()
# -n: no name or time stamp inside, so the same notes give the same bytes.
set(_changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
  COMMAND sh -c "${GZIP_PROGRAM} -9 -n -c '${_dist}/changelog' > '${_changelog}'"
  DEPENDS ${_dist}/changelog VERBATIM)
# The manual page carries the version in its footer.
configure_file(${_dist}/quorvel.1 ${CMAKE_BINARY_DIR}/dist/quorvel.1 @ONLY)
set(_manual ${CMAKE_BINARY_DIR}/dist/quorvel.1.gz)
add_custom_command(OUTPUT ${_manual}
  COMMAND sh -c "${GZIP_PROGRAM} -9 -n -c '${CMAKE_BINARY_DIR}/dist/quorvel.1' > '${_manual}'"
  DEPENDS ${CMAKE_BINARY_DIR}/dist/quorvel.1 VERBATIM)
add_custom_target(quorvel-share ALL DEPENDS ${_made} ${_changelog} ${_manual})
add_dependencies(quorvel quorvel-share)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS quorvel RUNTIME DESTINATION bin)
install(TARGETS quorvel-pdftext quorvel-docxtext RUNTIME DESTINATION lib/quorvel)
install(TARGETS quorvel-window LIBRARY DESTINATION lib/quorvel)
install(FILES ${_dist}/quorvel.desktop DESTINATION share/applications)
install(FILES ${_svg} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${_metainfo} DESTINATION share/metainfo)
install(FILES ${_manual} DESTINATION share/man/man1)
install(FILES ${_dist}/copyright ${_changelog} DESTINATION share/doc/quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <developers@quorvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "applies for jobs on behalf of job seekers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel keeps a candidate profile per user, drives the user's Chromium over
the DevTools protocol to search Naukri and LinkedIn, screens and scores every
job against the profile, and applies through the portal's quick apply or the
employer's own form. It keeps a SQLite job store per profile and writes HTML
and CSV reports of every run.")
# The libraries come from dpkg-shlibdeps; the browser it drives is a dependency of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium")
# The browser fallback opens the page with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# CPack 3.25 adds postinst and postrm scripts that only run ldconfig whenever a shared object
# lies under /usr/lib, and no setting stops it; the window module is no library of the linker's
# path but loaded by its own, so the package is rebuilt without them (no maintainer scripts,
# and no "rc" state left after removal).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/NoLdconfig.cmake)
include(CPack)
