# The web content process module that keeps untrusted frames from asking for
# permissions. WebKitGTK loads every module in the folder the program names:
# <program folder>/../lib/quenlith/web-process, which holds both in the build
# tree (src/quenlith) and once installed (bin/quenlith).
set(_folder lib/quenlith/web-process)
set(_name quenlith-frame-guard)
pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(quenlith_frame_guard MODULE ${CMAKE_CURRENT_LIST_DIR}/frame_guard.cpp)
quenlith_embed_text(quenlith_frame_guard kFrameGuardScript ${CMAKE_CURRENT_LIST_DIR}/frame_guard.js)
target_link_libraries(quenlith_frame_guard PRIVATE quenlith_permissions quenlith_policy PkgConfig::WEBKIT_WEB_EXTENSION)
# Only the entry point is exported; the URL and permission code stays private
# to the module so it cannot clash with what the engine loads.
target_link_options(quenlith_frame_guard PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(quenlith_frame_guard PROPERTIES
  PREFIX "" OUTPUT_NAME ${_name}
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${_folder})
add_dependencies(quenlith quenlith_frame_guard)
install(TARGETS quenlith_frame_guard LIBRARY DESTINATION ${_folder})
target_compile_definitions(quenlith_webview_gtk PRIVATE
  QUENLITH_WEB_PROCESS_DIR="../${_folder}" QUENLITH_FRAME_GUARD_FILE="${_name}.so")
