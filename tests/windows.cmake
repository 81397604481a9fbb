# The engine's tests in the Windows build, run under wine through the
# cross-compiling emulator (scripts/wine-run). The folders that build here
# are listed; README "Windows" says which do not yet, and why.
set(_portable_support TempDir.cc UserFolders.cc)
list(TRANSFORM _portable_support PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/support/)
add_library(vantexor_testsupport STATIC ${_portable_support})
target_include_directories(vantexor_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantexor_testsupport PUBLIC vantexor_options vantexor::base vantexor::platform
  GTest::gtest)

# Test files that do not build for Windows yet, each with its reason.
set(VANTEXOR_WINDOWS_NOT_YET
  # fork() and waitpid() start the second holder of the named lock
  base/CBWaitableObject_test.cc)

function(vantexor_test_folder name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(_skipped ${VANTEXOR_WINDOWS_NOT_YET})
    list(REMOVE_ITEM _tests ${PROJECT_SOURCE_DIR}/tests/${_skipped})
  endforeach()
  # Each test takes well under a second under wine; a hung wine process is
  # cut short (scripts/test runs a time-out once more).
  vantexor_test(${name}_tests SOURCES ${_tests} DEPS vantexor_testsupport ${ARG_DEPS}
    LABELS windows ${ARG_LABELS} TIMEOUT 30)
endfunction()

foreach(_folder base documents)
  add_subdirectory(${_folder})
endforeach()

# The platform services' tests that need no Linux fixture, and the Windows
# backend's own.
vantexor_test(platform_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/files_positioned_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/paths_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/signature_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/uiloop_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/registry_windows_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/shell_windows_test.cc
  DEPS vantexor_testsupport advapi32 ole32 uuid LABELS windows threaded TIMEOUT 30)
