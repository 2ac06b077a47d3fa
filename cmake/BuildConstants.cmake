# The two host names are the only build-time inputs; everything derived from
# them (identifier, start URL, front-end location, remote patterns, the domain
# inside page scripts) is derived here and nowhere else.
set(QUENLITH_SERVICE_DOMAIN "quenlith.io" CACHE STRING "The service's registrable domain (lower-case ASCII)")
set(QUENLITH_FRONTEND_HOST "frontend.quenlith.io" CACHE STRING "The front-end host, a subdomain host of the service domain")

if(NOT QUENLITH_SERVICE_DOMAIN MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "QUENLITH_SERVICE_DOMAIN must be a lower-case ASCII domain with at least two labels: '${QUENLITH_SERVICE_DOMAIN}'")
endif()
string(LENGTH "${QUENLITH_FRONTEND_HOST}" _fh_len)
string(LENGTH ".${QUENLITH_SERVICE_DOMAIN}" _suffix_len)
math(EXPR _fh_prefix "${_fh_len} - ${_suffix_len}")
if(_fh_prefix LESS 1 OR NOT QUENLITH_FRONTEND_HOST MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "QUENLITH_FRONTEND_HOST must be a subdomain host of ${QUENLITH_SERVICE_DOMAIN}: '${QUENLITH_FRONTEND_HOST}'")
endif()
string(SUBSTRING "${QUENLITH_FRONTEND_HOST}" ${_fh_prefix} -1 _fh_tail)
if(NOT _fh_tail STREQUAL ".${QUENLITH_SERVICE_DOMAIN}")
  message(FATAL_ERROR "QUENLITH_FRONTEND_HOST must be a subdomain host of ${QUENLITH_SERVICE_DOMAIN}: '${QUENLITH_FRONTEND_HOST}'")
endif()

# Identifier: the domain's labels in reverse order, then ".desktop".
string(REPLACE "." ";" _labels "${QUENLITH_SERVICE_DOMAIN}")
list(REVERSE _labels)
list(JOIN _labels "." _reversed)
set(QUENLITH_IDENTIFIER "${_reversed}.desktop")
set(QUENLITH_START_URL "https://${QUENLITH_SERVICE_DOMAIN}/app")
set(QUENLITH_FRONTEND_URL "https://${QUENLITH_FRONTEND_HOST}/")
string(REPLACE "." "\\\\." QUENLITH_SERVICE_DOMAIN_REGEX "${QUENLITH_SERVICE_DOMAIN}")

set(QUENLITH_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_constants.h.in
               ${QUENLITH_GENERATED_DIR}/build_constants.h @ONLY)
message(STATUS "Quenlith: service domain ${QUENLITH_SERVICE_DOMAIN}, front end ${QUENLITH_FRONTEND_HOST}, identifier ${QUENLITH_IDENTIFIER}")

# Which build this is (see ProductVersion.cmake): CI or the builder sets the
# build number; the executable's version block and the Windows installer carry it.
set(QUENLITH_BUILD_NUMBER "0" CACHE STRING "Build number of this version, 0 to 999, set by CI (0 for a local build)")
include(${CMAKE_CURRENT_LIST_DIR}/ProductVersion.cmake)
quenlith_product_version("${PROJECT_VERSION}" "${QUENLITH_BUILD_NUMBER}"
                         QUENLITH_VERSION_TEXT QUENLITH_VERSION_FOUR QUENLITH_MSI_VERSION)
message(STATUS "Quenlith: version ${QUENLITH_VERSION_TEXT} (build ${QUENLITH_BUILD_NUMBER}; installer version ${QUENLITH_MSI_VERSION})")
