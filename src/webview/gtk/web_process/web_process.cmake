# The web content process module: the frame guard, the bridge's key and
# message channel, the link script's runner, the http upgrade and the hold
# of the window's page. WebKitGTK
# loads every module in the folder the program names:
# <program folder>/../lib/quenlith/web-process, which holds both in the build
# tree (src/quenlith) and once installed (bin/quenlith).
set(_folder lib/quenlith/web-process)
set(_name quenlith-web-process)
pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
# What the program and the module say to each other, one definition for both.
add_library(quenlith_web_process_data STATIC ${CMAKE_CURRENT_LIST_DIR}/startup_data.cpp)
target_link_libraries(quenlith_web_process_data PUBLIC quenlith_permissions PkgConfig::GIO)
set_target_properties(quenlith_web_process_data PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(quenlith_webview_gtk PUBLIC quenlith_web_process_data)
add_library(quenlith_web_process MODULE ${CMAKE_CURRENT_LIST_DIR}/web_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_page_hold.cpp)
quenlith_embed_text(quenlith_web_process kFrameGuardScript ${CMAKE_CURRENT_LIST_DIR}/frame_guard.js)
target_link_libraries(quenlith_web_process PRIVATE quenlith_web_process_data quenlith_permissions quenlith_policy PkgConfig::WEBKIT_WEB_EXTENSION)
# Only the entry point is exported; the URL and permission code stays private
# to the module so it cannot clash with what the engine loads.
target_link_options(quenlith_web_process PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(quenlith_web_process PROPERTIES
  PREFIX "" OUTPUT_NAME ${_name}
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${_folder})
# The engine loads every module in the folder: a build tree made before the
# module had its present name must not keep the old one beside it.
file(REMOVE ${CMAKE_BINARY_DIR}/${_folder}/quenlith-frame-guard.so)
add_dependencies(quenlith quenlith_web_process)
install(TARGETS quenlith_web_process LIBRARY DESTINATION ${_folder})
target_compile_definitions(quenlith_webview_gtk PRIVATE
  QUENLITH_WEB_PROCESS_DIR="../${_folder}" QUENLITH_WEB_PROCESS_FILE="${_name}.so")
