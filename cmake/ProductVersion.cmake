# Which build a package or an executable is: the project version plus a build
# number that CI or the builder sets (QUENLITH_BUILD_NUMBER, 0 for a local
# build). The one rule for every place a version is written:
#   text  "1.0.0" for build 0, else "1.0.0.<build>": the executable's version
#         strings, the Add/Remove Programs entry and the package's file name;
#   four  "1,0,0,<build>": the executable's fixed version numbers;
#   msi   "1.0.<patch × 1000 + build>": the installer's ProductVersion.
# Windows Installer orders products by the first three fields only, so the
# build number goes into the third one, below the patch level: builds of one
# version order by number and every build of 1.0.1 is above every build of
# 1.0.0. Hence build numbers 0 to 999 and patch levels 0 to 64 (the field's
# limit is 65535).
#
# Included by BuildConstants.cmake; also run as a script by make_msi.sh, which
# builds packages for other versions and build numbers:
#   cmake -DVERSION=1.0.0 -DBUILD_NUMBER=7 -P ProductVersion.cmake
# prints "<text> <msi>" on standard output, or fails with the reason.

# quenlith_product_version(<version> <build number> <text var> <four var> <msi var>)
function(quenlith_product_version version build text_var four_var msi_var)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "the version must be three numbers, major.minor.patch: '${version}'")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  if(NOT build MATCHES "^[0-9]+$" OR build GREATER 999)
    message(FATAL_ERROR "QUENLITH_BUILD_NUMBER must be a number from 0 to 999: '${build}'")
  endif()
  if(major GREATER 255 OR minor GREATER 255 OR patch GREATER 64)
    message(FATAL_ERROR "version ${version} does not fit the installer's version fields "
                        "(major and minor up to 255, patch up to 64)")
  endif()
  # Numbers written without leading zeros, as the installer compares them.
  math(EXPR major "${major}")
  math(EXPR minor "${minor}")
  math(EXPR patch "${patch}")
  math(EXPR build "${build}")
  math(EXPR msi_build "${patch} * 1000 + ${build}")
  if(build EQUAL 0)
    set(${text_var} "${major}.${minor}.${patch}" PARENT_SCOPE)
  else()
    set(${text_var} "${major}.${minor}.${patch}.${build}" PARENT_SCOPE)
  endif()
  set(${four_var} "${major},${minor},${patch},${build}" PARENT_SCOPE)
  set(${msi_var} "${major}.${minor}.${msi_build}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quenlith_product_version("${VERSION}" "${BUILD_NUMBER}" _text _four _msi)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${_text} ${_msi}")
endif()
