# quenlith_embed_text(<target> <symbol> <input>): compiles <input> (a page
# script or other text) into the target as
#   extern const std::string_view <symbol>;  (namespace quenlith::embedded)
# after replacing @QUENLITH_SERVICE_DOMAIN@ and the other build constants,
# so scripts and native code share one value.
function(quenlith_embed_text target symbol input)
  get_filename_component(_abs "${input}" ABSOLUTE)
  set(_out "${QUENLITH_GENERATED_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND}
      -DINPUT=${_abs} -DOUTPUT=${_out} -DSYMBOL=${symbol}
      -DQUENLITH_SERVICE_DOMAIN=${QUENLITH_SERVICE_DOMAIN}
      -DQUENLITH_SERVICE_DOMAIN_REGEX=${QUENLITH_SERVICE_DOMAIN_REGEX}
      -DQUENLITH_FRONTEND_HOST=${QUENLITH_FRONTEND_HOST}
      -DQUENLITH_IDENTIFIER=${QUENLITH_IDENTIFIER}
      -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    DEPENDS "${_abs}" ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
