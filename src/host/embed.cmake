quenlith_embed_text(quenlith_host kBridgeScript ${CMAKE_CURRENT_SOURCE_DIR}/host/bridge.js)
quenlith_embed_text(quenlith_host kCorePageApiScript ${CMAKE_CURRENT_SOURCE_DIR}/host/page_api.js)
quenlith_embed_text(quenlith_host kKeyScript ${CMAKE_CURRENT_SOURCE_DIR}/host/key_script.js)
