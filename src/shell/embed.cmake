quenlith_embed_text(quenlith_shell kLinkHandlerScript ${CMAKE_CURRENT_SOURCE_DIR}/shell/link_handler.js)
