quenlith_embed_text(quenlith_webview_gtk kHistoryKeysScript ${CMAKE_CURRENT_SOURCE_DIR}/webview/gtk/history_keys.js)
