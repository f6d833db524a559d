# tovalo_add_setup(TARGET name OUTPUT file START_HELPER target
#                  PROGRAMS exe-name target [exe-name target]...)
# Builds a Tovalo Quickport setup program with makensis from installer/TovaloQuickport.nsi: each
# target's executable is copied under its exe-name into a folder of its own, which the script
# packages; the START_HELPER target's executable goes into the setup for its own use only. The
# setup carries the project's version and is signed when the build signs (TovaloSigning.cmake).
# The target's properties TOVALO_SETUP_FILE and TOVALO_PROGRAM_DIR name the setup and that folder.
find_program(TOVALO_MAKENSIS makensis REQUIRED)

function(tovalo_add_setup)
  cmake_parse_arguments(S "" "TARGET;OUTPUT;START_HELPER" "PROGRAMS" ${ARGN})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}-programs)
  set(script ${CMAKE_SOURCE_DIR}/installer/TovaloQuickport.nsi)
  set(icon ${CMAKE_SOURCE_DIR}/hub/res/TovaloHub.ico)
  set(copies)
  set(programs)
  while(S_PROGRAMS)
    list(POP_FRONT S_PROGRAMS name program)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${folder}/${name})
    list(APPEND programs ${program})
  endwhile()
  tovalo_release_signing_commands(signing ${S_OUTPUT})
  # The uninstaller, which the setup writes at install time, is signed by makensis as it is made.
  tovalo_release_signing_words(sign_words)
  set(sign_uninstaller)
  if(sign_words)
    set(sign_uninstaller "-DSIGN_COMMAND=${sign_words}")
  endif()
  add_custom_command(OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    ${copies}
    COMMAND ${TOVALO_MAKENSIS} -V2 -WX -DPROGRAM_DIR=${folder} -DVERSION=${PROJECT_VERSION}
            -DICON=${icon} -DOUTFILE=${S_OUTPUT} -DSTART_HELPER=$<TARGET_FILE:${S_START_HELPER}> ${sign_uninstaller} ${script}
    ${signing}
    DEPENDS ${programs} ${S_START_HELPER} ${script} ${icon}
    COMMENT "Building ${S_OUTPUT}"
    VERBATIM)
  add_custom_target(${S_TARGET} ALL DEPENDS ${S_OUTPUT})
  set_target_properties(${S_TARGET} PROPERTIES TOVALO_SETUP_FILE ${S_OUTPUT} TOVALO_PROGRAM_DIR ${folder})
endfunction()
