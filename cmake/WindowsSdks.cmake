# Microsoft's SDKs for the Windows build, fetched when the build is configured
# and kept in the build folder (never in the tree): the WebView2 SDK (its
# header and WebView2Loader.dll) and the Windows SDK headers, whose WinRT
# interface declarations the toast code is checked against.
set(QUENLITH_WEBVIEW2_VERSION "1.0.3719.77" CACHE STRING "Microsoft.Web.WebView2 package version")
set(QUENLITH_WINDOWS_SDK_CPP_VERSION "10.0.26100.9169" CACHE STRING "Microsoft.Windows.SDK.CPP package version")

set(QUENLITH_SDK_PACKAGES "${CMAKE_BINARY_DIR}/_sdks/packages")
set(QUENLITH_WEBVIEW2_DIR "${QUENLITH_SDK_PACKAGES}/microsoft.web.webview2/${QUENLITH_WEBVIEW2_VERSION}")
set(QUENLITH_WINDOWS_SDK_CPP_DIR
    "${QUENLITH_SDK_PACKAGES}/microsoft.windows.sdk.cpp/${QUENLITH_WINDOWS_SDK_CPP_VERSION}")

if(NOT EXISTS "${QUENLITH_WEBVIEW2_DIR}/build/native/include/WebView2.h" OR
   NOT EXISTS "${QUENLITH_WINDOWS_SDK_CPP_DIR}/c/Include")
  find_program(QUENLITH_DOTNET dotnet)
  if(NOT QUENLITH_DOTNET)
    message(FATAL_ERROR "the Windows build needs the dotnet command to restore Microsoft's SDK packages")
  endif()
  set(_project "${CMAKE_BINARY_DIR}/_sdks/project")
  file(MAKE_DIRECTORY "${_project}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/windows_sdks/sdks.csproj" "${_project}/sdks.csproj" COPYONLY)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${QUENLITH_WEBVIEW2_VERSION} and "
                 "Microsoft.Windows.SDK.CPP ${QUENLITH_WINDOWS_SDK_CPP_VERSION}")
  execute_process(
    COMMAND "${QUENLITH_DOTNET}" restore "${_project}/sdks.csproj" --packages "${QUENLITH_SDK_PACKAGES}"
            "-p:WebView2Version=${QUENLITH_WEBVIEW2_VERSION}"
            "-p:WindowsSdkCppVersion=${QUENLITH_WINDOWS_SDK_CPP_VERSION}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dotnet restore of the Windows SDK packages failed (${_rc}):\n${_out}")
  endif()
endif()

# WebView2.h includes "EventToken.h"; mingw-w64 spells it eventtoken.h.
set(_shim "${CMAKE_BINARY_DIR}/_sdks/include")
file(MAKE_DIRECTORY "${_shim}")
file(WRITE "${_shim}/EventToken.h.new" "#include <eventtoken.h>\n")
file(COPY_FILE "${_shim}/EventToken.h.new" "${_shim}/EventToken.h" ONLY_IF_DIFFERENT)

add_library(quenlith_webview2_sdk INTERFACE)
target_include_directories(quenlith_webview2_sdk SYSTEM INTERFACE
  "${_shim}" "${QUENLITH_WEBVIEW2_DIR}/build/native/include")
# The runtime version this SDK targets, from the SDK's own options header
# (which needs WRL and is not compiled here): the environment's options
# answer it as the SDK's helper would.
file(STRINGS "${QUENLITH_WEBVIEW2_DIR}/build/native/include/WebView2EnvironmentOptions.h" _target
     REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT _target MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "WebView2EnvironmentOptions.h defines no CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
endif()
set(QUENLITH_WEBVIEW2_TARGET_VERSION "${CMAKE_MATCH_1}")
target_compile_definitions(quenlith_webview2_sdk INTERFACE
  "QUENLITH_WEBVIEW2_TARGET_VERSION=L\"${QUENLITH_WEBVIEW2_TARGET_VERSION}\"")
# The loader is loaded at run time from the program's folder, not linked.
set(QUENLITH_WEBVIEW2_LOADER "${QUENLITH_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll")
