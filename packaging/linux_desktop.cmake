# Linux desktop integration: a desktop entry and AppStream metadata named
# after the identifier, the hicolor theme icons, and a Debian package of the
# installed tree. The desktop entry's StartupWMClass matches the program's
# WM_CLASS, which the window shell sets to the identifier.
configure_file(app.desktop.in "${_dir}/${QUENLITH_IDENTIFIER}.desktop" @ONLY)
configure_file(app.metainfo.xml.in "${_dir}/${QUENLITH_IDENTIFIER}.metainfo.xml" @ONLY)

install(FILES "${_dir}/${QUENLITH_IDENTIFIER}.desktop" DESTINATION share/applications)
install(FILES "${_dir}/${QUENLITH_IDENTIFIER}.metainfo.xml" DESTINATION share/metainfo)
foreach(n IN LISTS QUENLITH_THEME_SIZES)
  install(FILES "${_dir}/${n}x${n}.png"
          DESTINATION share/icons/hicolor/${n}x${n}/apps
          RENAME ${QUENLITH_IDENTIFIER}.png)
endforeach()

# What a Debian package must carry beside the program: the copyright in
# machine-readable form, the changelog and a manual page, the last two
# compressed as Debian's policy asks (gzip -9n, no timestamp).
set(_doc share/doc/quenlith-desktop)
configure_file(copyright.in "${_dir}/copyright" @ONLY)
configure_file(changelog.in "${_dir}/changelog" @ONLY)
configure_file(quenlith.1.in "${_dir}/quenlith.1" @ONLY)
foreach(_file changelog quenlith.1)
  add_custom_command(OUTPUT "${_dir}/${_file}.gz"
                     COMMAND gzip -9nc "${_dir}/${_file}" > "${_dir}/${_file}.gz"
                     DEPENDS "${_dir}/${_file}" VERBATIM)
endforeach()
add_custom_target(quenlith_package_docs ALL DEPENDS "${_dir}/changelog.gz" "${_dir}/quenlith.1.gz")
install(FILES "${_dir}/copyright" "${_dir}/changelog.gz" DESTINATION ${_doc})
install(FILES "${_dir}/quenlith.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlith-desktop)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUENLITH_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${QUENLITH_PRODUCT_NAME} <desktop@${QUENLITH_SERVICE_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop shell of the ${QUENLITH_PRODUCT_NAME} web application")
# Debian wraps nothing itself: lines under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "One window that shows the ${QUENLITH_PRODUCT_NAME} web application from ${QUENLITH_SERVICE_DOMAIN}."
  "Pages of the service stay in the window; links to other sites, mail and"
  "telephone links open in the desktop's default applications. The service"
  "gets desktop notifications, downloads into the download folder and a"
  "guarded bridge to native commands. The program stays logged in between"
  "runs and shows a page of its own while the service cannot be reached.")
# H.264 video and AAC audio need the distribution's libav decoder plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-plugins-good")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QUENLITH_SERVICE_DOMAIN}/")
# Depends: the Debian packages of the shared libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)

if(QUENLITH_BUILD_TESTS AND TARGET quenlith)
  add_test(NAME install_linux_desktop
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/check_install.sh"
                   "${CMAKE_BINARY_DIR}" "${QUENLITH_IDENTIFIER}" "${QUENLITH_PRODUCT_NAME}")
  set_tests_properties(install_linux_desktop PROPERTIES TIMEOUT 300)
endif()
