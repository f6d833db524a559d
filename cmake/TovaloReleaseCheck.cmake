# A release build (TOVALO_RELEASE, the windows-release preset) is always signed: its configure
# stops before anything is built unless the signing settings are given. Read before project(), so
# the refusal costs no compiler checks. The developer build and the tests stay unsigned.
option(TOVALO_RELEASE "Build a release: refuses to configure without the signing settings" OFF)
if(TOVALO_RELEASE)
  set(missing)
  foreach(setting IN ITEMS TOVALO_SIGN_CERT TOVALO_SIGN_KEY TOVALO_SIGN_TIMESTAMP_URL)
    if(NOT ${setting})
      list(APPEND missing ${setting})
    endif()
  endforeach()
  foreach(setting IN ITEMS TOVALO_SIGN_CERT TOVALO_SIGN_KEY)
    if(${setting} AND NOT EXISTS "${${setting}}")
      list(APPEND missing "${setting} (no file at ${${setting}})")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "A release build must be signed: give ${missing}. "
                        "Configure without TOVALO_RELEASE for an unsigned developer build.")
  endif()
endif()
