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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlith-desktop)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUENLITH_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${QUENLITH_PRODUCT_NAME} <desktop@${QUENLITH_SERVICE_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop shell of the ${QUENLITH_PRODUCT_NAME} web application")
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
