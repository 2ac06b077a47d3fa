quenlith_embed_text(quenlith_opener kOpenerClickScript ${CMAKE_CURRENT_SOURCE_DIR}/services/opener/opener_click.js)
quenlith_embed_text(quenlith_opener kOpenerPageApiScript ${CMAKE_CURRENT_SOURCE_DIR}/services/opener/opener_api.js)
