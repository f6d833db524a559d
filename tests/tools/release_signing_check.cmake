# Configures scratch builds of the tree as a release (-P script: SOURCE and SCRATCH given) and
# expects each to stop with the message naming what is missing.
set(cert "${SCRATCH}/publisher.pem")
file(WRITE "${cert}" "")
set(cases
  "no signing settings|TOVALO_SIGN_CERT, TOVALO_SIGN_KEY, TOVALO_SIGN_TIMESTAMP_URL"
  "a certificate only|-DTOVALO_SIGN_CERT=${cert}|TOVALO_SIGN_KEY, TOVALO_SIGN_TIMESTAMP_URL"
  "a key file that is missing|-DTOVALO_SIGN_CERT=${cert}|-DTOVALO_SIGN_KEY=${SCRATCH}/none.key|-DTOVALO_SIGN_TIMESTAMP_URL=http://127.0.0.1:9|TOVALO_SIGN_KEY (no file at")
set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" words "${case}")
  list(POP_FRONT words name)
  list(POP_BACK words expected)
  file(REMOVE_RECURSE "${SCRATCH}/build")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${SCRATCH}/build" -G Ninja -DTOVALO_RELEASE=ON ${words}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")  # the message comes wrapped
  string(FIND "${err}" "A release build must be signed: give ${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "${name}: configure gave ${result} and did not refuse as expected:\n${err}")
    set(failed 1)
  endif()
  if(EXISTS "${SCRATCH}/build/CMakeFiles/${CMAKE_VERSION}/CMakeCXXCompiler.cmake")
    message(SEND_ERROR "${name}: the refusal came only after the compiler checks")
  endif()
endforeach()
