# Test helpers. Under the cross build every test runs under Wine (the toolchain's emulator) in
# the build's private prefix, with a persistent wineserver started by the "wine" fixture.

if(WIN32)
  add_test(NAME wine_prefix_start
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix-start.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine)
  add_test(NAME wine_prefix_stop
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix-stop.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)

  # What the null driver lacks (the notification area) needs a display: a private Xvfb and a
  # prefix of its own with Wine's X11 driver, used by the tests added with ON_DISPLAY.
  set(TOVALO_DISPLAY_DIR ${CMAKE_BINARY_DIR}/display)
  set(TOVALO_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/tools/wine/with-display.sh ${TOVALO_DISPLAY_DIR})
  add_test(NAME wine_display_start
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/display-start.sh ${TOVALO_DISPLAY_DIR})
  set_tests_properties(wine_display_start PROPERTIES FIXTURES_SETUP wine_display)
  add_test(NAME wine_display_stop
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/display-stop.sh ${TOVALO_DISPLAY_DIR})
  set_tests_properties(wine_display_stop PROPERTIES FIXTURES_CLEANUP wine_display)
endif()

# tovalo_add_prefix(fixture dir): one more null-driver prefix, dir/wineprefix, started and stopped
# by the ctest fixture of that name. For tests whose machine-wide state (the simulated drives)
# must not meet the other tests': give them the environment WINEPREFIX=dir/wineprefix.
function(tovalo_add_prefix fixture dir)
  add_test(NAME ${fixture}_start COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix-start.sh ${dir})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture})
  add_test(NAME ${fixture}_stop COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix-stop.sh ${dir})
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# tovalo_add_gtest(NAME name SOURCES ... LIBS ... [FIXTURES ...] [TIMEOUT s] [ON_DISPLAY])
# One test executable with GoogleTest's main, registered as one ctest test. ON_DISPLAY runs it
# on the private X display in the display's own prefix instead of the null-driver prefix.
function(tovalo_add_gtest)
  cmake_parse_arguments(T "ON_DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set(fixtures ${T_FIXTURES})
  if(T_ON_DISPLAY)
    add_test(NAME ${T_NAME} COMMAND ${TOVALO_WITH_DISPLAY} ${CMAKE_SOURCE_DIR}/tools/wine/run.sh
                                    $<TARGET_FILE:${T_NAME}> --gtest_color=no)
    list(APPEND fixtures wine_display)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
    if(WIN32)
      list(APPEND fixtures wine)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED "${fixtures}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TOVALO_BUILD_DIR=${CMAKE_BINARY_DIR};TOVALO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# tovalo_program(target): a program with a wide entry point (wWinMain or wmain).
function(tovalo_program target)
  target_link_options(${target} PRIVATE -municode)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
