# The executable image of the Windows program: its resource script and the
# link flags the system relies on (GUI subsystem, stack, address-space and
# execution flags, minimum Windows version, debug information by name).
enable_language(RC)
set(QUENLITH_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/quenlith.manifest")
configure_file(quenlith.rc.in "${_dir}/quenlith.rc" @ONLY)
set_source_files_properties("${_dir}/quenlith.rc" PROPERTIES
  OBJECT_DEPENDS "${_dir}/icon.ico;${QUENLITH_MANIFEST}")
set(QUENLITH_RESOURCE_SCRIPT "${_dir}/quenlith.rc" CACHE INTERNAL "")

# quenlith_windows_image(<target> <pdb name>): adds the resources and the
# image flags to an executable target.
function(quenlith_windows_image target pdb_name)
  target_sources(${target} PRIVATE "${QUENLITH_RESOURCE_SCRIPT}")
  add_dependencies(${target} quenlith_images)
  target_link_options(${target} PRIVATE
    -mwindows
    "LINKER:--subsystem,windows:6.0"
    "LINKER:--major-os-version,6" "LINKER:--minor-os-version,0"
    "LINKER:--major-subsystem-version,6" "LINKER:--minor-subsystem-version,0"
    "SHELL:-Xlinker --stack=1048576,4096"
    "LINKER:--dynamicbase" "LINKER:--high-entropy-va" "LINKER:--nxcompat" "LINKER:--tsaware"
    # GNU ld writes a PDB of sections and public symbols (GCC emits DWARF, not
    # CodeView) and records the name as given: the file name alone.
    "LINKER:--pdb=${pdb_name}")
  # ld writes the PDB into its working folder (the build root): move it
  # beside the executable.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rename "${CMAKE_BINARY_DIR}/${pdb_name}" "$<TARGET_FILE_DIR:${target}>/${pdb_name}"
    VERBATIM)
endfunction()

# The program itself (defined in src/, which is configured before this folder).
if(TARGET quenlith)
  quenlith_windows_image(quenlith quenlith_desktop.pdb)
endif()
