# The portable core's libraries for the Windows cross-build, under the same
# target names the Linux build gets from pkg-config and find_package.
# Debian packages no mingw builds of ICU or PCRE2:
#   nlohmann-json  header-only: a folder that holds nothing but a link to
#                  /usr/include/nlohmann, so no other build-machine header is seen;
#   PCRE2          built from Debian's source package with this toolchain;
#   ICU            Windows' own icu.dll where present, else stand-ins on the NLS functions,
#                  behind the seam in src/url/icu_standin.
include(ExternalProject)
# Resource scripts (packaging/quenlith.rc) are compiled for targets in several folders.
enable_language(RC)

set(QUENLITH_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")
file(MAKE_DIRECTORY "${QUENLITH_DEPS_DIR}/include")

# nlohmann-json
if(NOT EXISTS "/usr/include/nlohmann/json.hpp")
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/deps.sh run)")
endif()
file(CREATE_LINK "/usr/include/nlohmann" "${QUENLITH_DEPS_DIR}/include/nlohmann" SYMBOLIC)
add_library(quenlith_nlohmann_json INTERFACE)
target_include_directories(quenlith_nlohmann_json SYSTEM INTERFACE "${QUENLITH_DEPS_DIR}/include")
add_library(nlohmann_json::nlohmann_json ALIAS quenlith_nlohmann_json)

# PCRE2: Debian's source package (apt-get source needs a deb-src entry,
# which scripts/deps.sh test adds).
file(GLOB _pcre2_tarball "${QUENLITH_DEPS_DIR}/pcre2_*.orig.tar.*")
if(NOT _pcre2_tarball)
  message(STATUS "Fetching Debian's pcre2 source package into ${QUENLITH_DEPS_DIR}")
  execute_process(COMMAND apt-get source --download-only pcre2
                  WORKING_DIRECTORY "${QUENLITH_DEPS_DIR}" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  file(GLOB _pcre2_tarball "${QUENLITH_DEPS_DIR}/pcre2_*.orig.tar.*")
  if(NOT _pcre2_tarball)
    message(FATAL_ERROR "apt-get source pcre2 failed (${_rc}): run scripts/deps.sh test to enable Debian's source packages")
  endif()
endif()
list(GET _pcre2_tarball 0 _pcre2_tarball)
set(_pcre2_prefix "${QUENLITH_DEPS_DIR}/pcre2")
set(_pcre2_lib "${_pcre2_prefix}/lib/libpcre2-8.a")
file(MAKE_DIRECTORY "${_pcre2_prefix}/include")
ExternalProject_Add(quenlith_pcre2_build
  URL "${_pcre2_tarball}"
  PREFIX "${QUENLITH_DEPS_DIR}/pcre2-build"
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${_pcre2_prefix}
    -DBUILD_SHARED_LIBS=OFF
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
    -DCMAKE_POLICY_DEFAULT_CMP0135=NEW
  BUILD_BYPRODUCTS "${_pcre2_lib}"
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE)
add_library(quenlith_pcre2 INTERFACE)
target_include_directories(quenlith_pcre2 SYSTEM INTERFACE "${_pcre2_prefix}/include")
target_link_libraries(quenlith_pcre2 INTERFACE "${_pcre2_lib}")
target_compile_definitions(quenlith_pcre2 INTERFACE PCRE2_STATIC)
add_dependencies(quenlith_pcre2 quenlith_pcre2_build)
add_library(PkgConfig::PCRE2 ALIAS quenlith_pcre2)

# ICU: the few functions the URL code uses, answered by Win32
# (src/url/icu_standin).
add_library(quenlith_icu_standin STATIC
  "${PROJECT_SOURCE_DIR}/src/url/icu_standin/icu_standin.cpp")
target_include_directories(quenlith_icu_standin PUBLIC
  "${PROJECT_SOURCE_DIR}/src/url/icu_standin" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(quenlith_icu_standin PUBLIC normaliz)
add_library(PkgConfig::ICU ALIAS quenlith_icu_standin)
