# What an installed copy carries besides the program itself: the desktop entry and the
# icons in the hicolor theme, both named after the application id so that the desktop
# (Wayland included) ties the running window to its entry and icon. Then the Debian
# package settings for `cpack`.
include(GNUInstallDirs)

set(_entry "${CMAKE_CURRENT_BINARY_DIR}/${KESTA_IDENTIFIER}.desktop")
configure_file("${CMAKE_CURRENT_LIST_DIR}/desktop-entry.desktop.in" "${_entry}" @ONLY)
install(FILES "${_entry}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
set_property(GLOBAL PROPERTY KESTA_DESKTOP_ENTRY "${_entry}")  # for the tests

foreach(_pair "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|256x256" "icon.png|512x512")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _file)
  list(GET _pair 1 _size)
  install(FILES "${KESTA_ICON_DIR}/${_file}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps"
          RENAME "${KESTA_IDENTIFIER}.png")
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kesta-vantrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kesta")
set(CPACK_PACKAGE_CONTACT "Kesta <desktop@${KESTA_ECOSYSTEM_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kesta desktop standalone — vantrel")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kesta <desktop@${KESTA_ECOSYSTEM_DOMAIN}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package carries the program without its debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
