# What an installed copy carries besides the program itself: the desktop entry and the
# icons in the hicolor theme, both named after the application id so that the desktop
# (Wayland included) ties the running window to its entry and icon; the manual page; the
# copyright and change log a Debian package carries. Then the Debian package settings for
# `cpack`.
include(GNUInstallDirs)

set(_entry "${CMAKE_CURRENT_BINARY_DIR}/${KESTA_IDENTIFIER}.desktop")
configure_file("${CMAKE_CURRENT_LIST_DIR}/desktop-entry.desktop.in" "${_entry}" @ONLY)
install(FILES "${_entry}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
set_property(GLOBAL PROPERTY KESTA_DESKTOP_ENTRY "${_entry}")  # for the tests

# Icons: the sizes menus, panels and the theme's minimum ask for. Four are committed bundle
# icons; the build draws the others with the same artwork.
set(_icon_dir "${CMAKE_CURRENT_BINARY_DIR}/icons")
set(_drawn_sizes 16 24 48 64)
set(_drawn_icons "")
foreach(_size IN LISTS _drawn_sizes)
  list(APPEND _drawn_icons "${_icon_dir}/${_size}x${_size}.png")
endforeach()
add_custom_command(
  OUTPUT ${_drawn_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_icon_dir}"
  COMMAND kesta_render_icons "${_icon_dir}" ${_drawn_sizes}
  DEPENDS kesta_render_icons
  COMMENT "Drawing the icon theme's further sizes"
  VERBATIM)
set(_icons
  "16x16|${_icon_dir}/16x16.png"
  "24x24|${_icon_dir}/24x24.png"
  "32x32|${KESTA_ICON_DIR}/32x32.png"
  "48x48|${_icon_dir}/48x48.png"
  "64x64|${_icon_dir}/64x64.png"
  "128x128|${KESTA_ICON_DIR}/128x128.png"
  "256x256|${KESTA_ICON_DIR}/128x128@2x.png"
  "512x512|${KESTA_ICON_DIR}/icon.png")
foreach(_pair IN LISTS _icons)
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _size)
  list(GET _pair 1 _file)
  install(FILES "${_file}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps"
          RENAME "${KESTA_IDENTIFIER}.png")
endforeach()

# The manual page and the package's documents, compressed as Debian keeps them: gzip at
# its best, without a name or time stamp, so the same build gives the same bytes.
set(_doc_dir "${CMAKE_CURRENT_BINARY_DIR}/doc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/kesta-vantrel.1.in" "${_doc_dir}/kesta-vantrel.1" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${_doc_dir}/changelog" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${_doc_dir}/copyright" @ONLY)
find_program(KESTA_GZIP gzip REQUIRED)
foreach(_doc kesta-vantrel.1 changelog)
  add_custom_command(
    OUTPUT "${_doc_dir}/${_doc}.gz"
    COMMAND "${KESTA_GZIP}" -9 -n -c "${_doc_dir}/${_doc}" > "${_doc_dir}/${_doc}.gz"
    DEPENDS "${_doc_dir}/${_doc}"
    VERBATIM)
endforeach()
add_custom_target(kesta_package_files ALL
  DEPENDS ${_drawn_icons} "${_doc_dir}/kesta-vantrel.1.gz" "${_doc_dir}/changelog.gz")
install(FILES "${_doc_dir}/kesta-vantrel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_doc_dir}/changelog.gz" "${_doc_dir}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kesta-vantrel")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kesta-vantrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kesta")
set(CPACK_PACKAGE_CONTACT "Kesta <desktop@${KESTA_ECOSYSTEM_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kesta desktop standalone — vantrel")
# The summary above is the synopsis line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The vantrel panel of the Kesta web ecosystem as a desktop program: the panel
opens in a window of its own, can read text aloud through the desktop speech
service, control its window, open further windows and download and start
signed installer updates. The sign-in is shared with the ecosystem's other
desktop programs through the desktop secret store.")
# Written into the build folder, not into the folder cpack is started from.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kesta <desktop@${KESTA_ECOSYSTEM_DOMAIN}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program starts or talks to besides its libraries: the speech tool, a Secret
# Service provider for the shared sign-in, and the desktop's opener of addresses.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, gnome-keyring | keepassxc, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package carries the program without its debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
