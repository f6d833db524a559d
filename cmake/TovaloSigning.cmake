# Authenticode signatures with osslsigncode, for a release and for the tests' signed copies.
#
# A release is signed when TOVALO_SIGN_CERT (the publisher's certificate followed by the
# certificates that issued it, PEM) and TOVALO_SIGN_KEY (its private key, PEM) are set; a key
# under a password reads it from TOVALO_SIGN_KEY_PASSWORD_FILE, and TOVALO_SIGN_TIMESTAMP_URL
# names an RFC 3161 time-stamp server. Without them the build is unsigned.
set(TOVALO_SIGN_CERT "" CACHE FILEPATH "Publisher certificate with its issuing chain (PEM) that signs the programs and the setup")
set(TOVALO_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of TOVALO_SIGN_CERT")
set(TOVALO_SIGN_KEY_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of TOVALO_SIGN_KEY, if it has one")
set(TOVALO_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures (none: no time stamp)")

if(TOVALO_SIGN_CERT OR TOVALO_SIGN_KEY)
  if(NOT TOVALO_SIGN_CERT OR NOT TOVALO_SIGN_KEY)
    message(FATAL_ERROR "Signing needs both TOVALO_SIGN_CERT and TOVALO_SIGN_KEY")
  endif()
  set(TOVALO_SIGNING ON)
else()
  set(TOVALO_SIGNING OFF)
endif()
find_program(TOVALO_OSSLSIGNCODE osslsigncode)
if(TOVALO_SIGNING AND NOT TOVALO_OSSLSIGNCODE)
  message(FATAL_ERROR "Signing needs osslsigncode (tools/setup.sh installs it)")
endif()

# tovalo_signing_commands(var file CERT cert KEY key [PASSWORD_FILE f] [TIMESTAMP_URL url]):
# sets var to the custom-command arguments that sign file in place (tools/sign-file.sh).
function(tovalo_signing_commands var file)
  cmake_parse_arguments(S "" "CERT;KEY;PASSWORD_FILE;TIMESTAMP_URL" "" ${ARGN})
  set(password -)
  if(S_PASSWORD_FILE)
    set(password ${S_PASSWORD_FILE})
  endif()
  set(timestamp -)
  if(S_TIMESTAMP_URL)
    set(timestamp ${S_TIMESTAMP_URL})
  endif()
  set(${var} COMMAND ${CMAKE_SOURCE_DIR}/tools/sign-file.sh ${S_CERT} ${S_KEY} ${password} ${timestamp} ${file}
    PARENT_SCOPE)
endfunction()

# tovalo_release_signing_commands(var file): the release's signing commands for file, or none.
function(tovalo_release_signing_commands var file)
  set(commands)
  if(TOVALO_SIGNING)
    tovalo_signing_commands(commands ${file} CERT ${TOVALO_SIGN_CERT} KEY ${TOVALO_SIGN_KEY}
      PASSWORD_FILE "${TOVALO_SIGN_KEY_PASSWORD_FILE}" TIMESTAMP_URL "${TOVALO_SIGN_TIMESTAMP_URL}")
  endif()
  set(${var} ${commands} PARENT_SCOPE)
endfunction()

# tovalo_release_signing_words(var): the release's signing command as words for a shell, each in
# double quotes, to which the file's name is added; empty when the build does not sign.
function(tovalo_release_signing_words var)
  tovalo_release_signing_commands(commands FILE)
  set(words)
  if(commands)
    list(REMOVE_AT commands 0)  # COMMAND
    list(POP_BACK commands)     # FILE
    list(JOIN commands "\" \"" words)
    set(words "\"${words}\"")
  endif()
  set(${var} "${words}" PARENT_SCOPE)
endfunction()

# tovalo_sign_program(target): a program the release ships, signed after every link when the
# build signs. Called in the folder that defines the target.
function(tovalo_sign_program target)
  tovalo_release_signing_commands(commands $<TARGET_FILE:${target}>)
  if(commands)
    add_custom_command(TARGET ${target} POST_BUILD ${commands} COMMENT "Signing ${target}" VERBATIM)
  endif()
endfunction()
