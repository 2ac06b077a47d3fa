quenlith_embed_text(quenlith_webview_gtk kHistoryKeysScript ${CMAKE_CURRENT_SOURCE_DIR}/webview/gtk/history_keys.js)
quenlith_embed_text(quenlith_webview_gtk kErrorPage ${CMAKE_CURRENT_SOURCE_DIR}/webview/gtk/error_page.html)
