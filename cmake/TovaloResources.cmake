# tovalo_rc_artwork(RC_FILE FOLDER...): the resource script embeds the pictures of these folders,
# so it is compiled again whenever one of them changes. Call it where the target is made.
function(tovalo_rc_artwork rc_file)
  set(files)
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND files ${found})
  endforeach()
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
