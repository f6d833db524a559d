# tovalo_rc_artwork(RC_FILE FOLDER...): the resource script embeds the pictures of these folders,
# so it is compiled again whenever one of them changes, and whenever a script or header it includes
# changes: the build does not follow windres's includes by itself. Call it where the target is made.
function(tovalo_rc_artwork rc_file)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.rc ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND files ${CMAKE_SOURCE_DIR}/common/string_ids.h ${CMAKE_SOURCE_DIR}/common/version.rc)
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND files ${found})
  endforeach()
  list(REMOVE_ITEM files ${CMAKE_CURRENT_SOURCE_DIR}/${rc_file})
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# tovalo_program_manifest(TARGET LEVEL): embeds the application manifest made from
# common/program.manifest.in as the program's manifest resource (RT_MANIFEST, id 1), with the
# requested execution level LEVEL (asInvoker or requireAdministrator). Only programs get one: the
# test executables that link a program's resources keep running without it.
function(tovalo_program_manifest target level)
  set(TOVALO_MANIFEST_PROGRAM ${target})
  set(TOVALO_MANIFEST_LEVEL ${level})
  set(folder ${CMAKE_BINARY_DIR}/generated/manifests)
  set(manifest ${folder}/${target}.manifest)
  set(script ${folder}/${target}.manifest.rc)
  configure_file(${CMAKE_SOURCE_DIR}/common/program.manifest.in ${manifest} @ONLY)
  file(CONFIGURE OUTPUT ${script}
       CONTENT "// ${target}'s application manifest.\n1 24 \"${manifest}\"\n" @ONLY)
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_sources(${target} PRIVATE ${script})
endfunction()
