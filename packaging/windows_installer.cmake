# The Windows installer: a per-user MSI made with wixl (msitools) from
# quenlith.wxs by make_msi.sh, optionally signed with osslsigncode.
#   cmake --build --preset windows --target quenlith_msi
# writes build/windows/<product>-<version>-x64.msi, <version> with the build
# number when there is one (cmake/ProductVersion.cmake). Names, version and
# identifier come from the build's constants; the GUIDs are derived from the
# identifier, so a build for another service is another product. The product
# code is new in every package, so each build is a product of its own and
# replaces the one installed (see quenlith.wxs).

# Signing, taken when a certificate is configured here or, at build time, in
# the environment variables of the same names (which win). The password is
# read from its file by osslsigncode and never appears on a command line.
set(QUENLITH_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file (certificate and key) that signs the Windows program and installer")
set(QUENLITH_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 file's password")
# An RFC 3161 time-stamping service, off unless set: a signature with a time
# stamp stays valid after the certificate expires.
set(QUENLITH_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service that counter-signs the signatures (empty: none)")

# The custom action that posts the missing-runtime notice (see quenlith.wxs).
add_library(quenlith_msi_runtime_notice MODULE "${CMAKE_CURRENT_SOURCE_DIR}/msi_runtime_notice.c")
set_target_properties(quenlith_msi_runtime_notice PROPERTIES PREFIX "" OUTPUT_NAME msi_runtime_notice)
target_link_libraries(quenlith_msi_runtime_notice PRIVATE msi)
target_link_options(quenlith_msi_runtime_notice PRIVATE -static -s)

if(NOT TARGET quenlith)
  return()
endif()
find_program(QUENLITH_WIXL wixl)
find_program(QUENLITH_MSIBUILD msibuild)
if(NOT QUENLITH_WIXL OR NOT QUENLITH_MSIBUILD)
  message(STATUS "Windows installer left out: wixl or msibuild (Debian packages wixl, msitools) not found")
  return()
endif()

# The address the program's own missing-runtime dialog links to, read from
# its one definition.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/platform/win32/missing_runtime_dialog.h" _page_line
     REGEX "kWebView2DownloadPage = L\"[^\"]+\"")
string(REGEX REPLACE ".*L\"([^\"]+)\".*" "\\1" QUENLITH_WEBVIEW2_DOWNLOAD_PAGE "${_page_line}")
if(NOT QUENLITH_WEBVIEW2_DOWNLOAD_PAGE MATCHES "^https://")
  message(FATAL_ERROR "the WebView2 download page was not found in missing_runtime_dialog.h")
endif()

# Name-based (SHA-1) UUIDs in the URL namespace of RFC 4122.
set(_ns 6ba7b811-9dad-11d1-80b4-00c04fd430c8)
string(UUID QUENLITH_MSI_UPGRADE_CODE NAMESPACE ${_ns} NAME "msi:${QUENLITH_IDENTIFIER}:upgrade" TYPE SHA1 UPPER)
string(UUID QUENLITH_MSI_PROGRAM_COMPONENT NAMESPACE ${_ns} NAME "msi:${QUENLITH_IDENTIFIER}:program" TYPE SHA1 UPPER)
string(UUID QUENLITH_MSI_LISTING_COMPONENT NAMESPACE ${_ns} NAME "msi:${QUENLITH_IDENTIFIER}:listing" TYPE SHA1 UPPER)

set(QUENLITH_MSI_RUNTIME_NOTICE
    "${QUENLITH_PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which was not found on this computer. "
    "${QUENLITH_PRODUCT_NAME} will be installed, but it will only open once the runtime is installed. "
    "Download the runtime from ${QUENLITH_WEBVIEW2_DOWNLOAD_PAGE}")
string(JOIN "" QUENLITH_MSI_RUNTIME_NOTICE ${QUENLITH_MSI_RUNTIME_NOTICE})

set(QUENLITH_MSI "${CMAKE_BINARY_DIR}/${QUENLITH_PRODUCT_NAME}-${QUENLITH_VERSION_TEXT}-x64.msi" CACHE INTERNAL "")
set(_conf "${_dir}/msi.conf")
# Shell assignments for make_msi.sh; the paths of built files are known at
# generation time.
set(_values
  "product_name=${QUENLITH_PRODUCT_NAME}"
  "manufacturer=${QUENLITH_COMPANY_NAME}"
  "version=${PROJECT_VERSION}"
  "build_number=${QUENLITH_BUILD_NUMBER}"
  "cmake=${CMAKE_COMMAND}"
  "product_version_script=${PROJECT_SOURCE_DIR}/cmake/ProductVersion.cmake"
  "identifier=${QUENLITH_IDENTIFIER}"
  "upgrade_code=${QUENLITH_MSI_UPGRADE_CODE}"
  "program_component=${QUENLITH_MSI_PROGRAM_COMPONENT}"
  "listing_component=${QUENLITH_MSI_LISTING_COMPONENT}"
  "runtime_notice=${QUENLITH_MSI_RUNTIME_NOTICE}"
  "wxs=${CMAKE_CURRENT_SOURCE_DIR}/quenlith.wxs"
  "wixl=${QUENLITH_WIXL}"
  "msibuild=${QUENLITH_MSIBUILD}"
  "program=$<TARGET_FILE:quenlith>"
  "loader=$<TARGET_FILE_DIR:quenlith>/WebView2Loader.dll"
  "notice_dll=$<TARGET_FILE:quenlith_msi_runtime_notice>"
  "toast_icon=${_dir}/128x128.png"
  "icon_background=FF${QUENLITH_ICON_COLOUR}"
  "sign_pkcs12=${QUENLITH_SIGN_PKCS12}"
  "sign_password_file=${QUENLITH_SIGN_PASSWORD_FILE}"
  "sign_timestamp_url=${QUENLITH_SIGN_TIMESTAMP_URL}")
set(_content "# Written by packaging/windows_installer.cmake.\n")
foreach(_value IN LISTS _values)
  string(FIND "${_value}" "=" _eq)
  string(SUBSTRING "${_value}" 0 ${_eq} _name)
  math(EXPR _eq "${_eq} + 1")
  string(SUBSTRING "${_value}" ${_eq} -1 _text)
  string(REPLACE "'" "'\\''" _text "${_text}")
  string(APPEND _content "${_name}='${_text}'\n")
endforeach()
file(GENERATE OUTPUT "${_conf}" CONTENT "${_content}")

add_custom_command(
  OUTPUT "${QUENLITH_MSI}"
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/make_msi.sh" "${_conf}" "${QUENLITH_MSI}"
  DEPENDS quenlith quenlith_msi_runtime_notice quenlith_images "${_conf}"
          "${CMAKE_CURRENT_SOURCE_DIR}/make_msi.sh" "${CMAKE_CURRENT_SOURCE_DIR}/quenlith.wxs"
          "${PROJECT_SOURCE_DIR}/cmake/ProductVersion.cmake" "${_dir}/128x128.png"
  COMMENT "Building the Windows installer ${QUENLITH_PRODUCT_NAME}-${QUENLITH_VERSION_TEXT}-x64.msi"
  VERBATIM)
add_custom_target(quenlith_msi DEPENDS "${QUENLITH_MSI}")
