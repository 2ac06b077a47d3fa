# The executable image of the Windows program: its resource script and the
# link flags the system relies on (GUI subsystem, stack, address-space and
# execution flags, minimum Windows version, debug information by name).

set(QUENLITH_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/quenlith.manifest" CACHE INTERNAL "")
configure_file(quenlith.rc.in "${_dir}/quenlith.rc" @ONLY)
set(QUENLITH_RESOURCE_SCRIPT "${_dir}/quenlith.rc" CACHE INTERNAL "")

# quenlith_windows_image(<target> <pdb name>): adds the resources and the
# image flags to an executable target.
function(quenlith_windows_image target pdb_name)
  target_sources(${target} PRIVATE "${QUENLITH_RESOURCE_SCRIPT}")
  # Recompiled when an image or the manifest changes, seen from the target's folder.
  set_source_files_properties("${QUENLITH_RESOURCE_SCRIPT}" TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${QUENLITH_IMAGE_DIR}/icon.ico;${QUENLITH_MANIFEST}")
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
  # ld writes the PDB into its working folder, the build root.
endfunction()

# The program itself (defined in src/, which is configured before this folder).
if(TARGET quenlith)
  quenlith_windows_image(quenlith quenlith_desktop.pdb)
endif()
