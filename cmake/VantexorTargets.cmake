# Shared compile settings and the helper that turns one src/ folder into one
# static library with a vantexor:: alias.

add_library(vantexor_options INTERFACE)
target_compile_options(vantexor_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(VANTEXOR_WERROR)
  target_compile_options(vantexor_options INTERFACE -Werror)
endif()
target_compile_definitions(vantexor_options INTERFACE
  VANTEXOR_VERSION_1=${PROJECT_VERSION_MAJOR}
  VANTEXOR_VERSION_2=${PROJECT_VERSION_MINOR}
  VANTEXOR_VERSION_3=${PROJECT_VERSION_PATCH}
  VANTEXOR_VERSION_4=${PROJECT_VERSION_TWEAK}
  VANTEXOR_APP_ID="${VANTEXOR_APP_ID}")

if(VANTEXOR_SANITIZE STREQUAL "address")
  # vptr is off: the web engine's libraries carry no type information for
  # it, and a libstdc++ helper they share with us (the shared_ptr count)
  # then fails its check inside their own objects.
  set(_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
elseif(VANTEXOR_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VANTEXOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VANTEXOR_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(VANTEXOR_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets add the
  # fuzzer's own main at link time.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTEXOR_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  list(APPEND _san -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
endif()
if(_san)
  target_compile_options(vantexor_options INTERFACE ${_san})
  target_link_options(vantexor_options INTERFACE ${_san})
endif()

# vantexor_library(NAME [DEPS dep...] [PRIVATE_DEPS dep...])
# Builds every .cc of src/NAME (not subfolders, not entry points) into
# vantexor_NAME.
function(vantexor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  # Program entry points (main.cc, *_main.cc) belong to executables.
  list(FILTER _sources EXCLUDE REGEX "(/main|_main)\\.cc$")
  if(_sources)
    add_library(vantexor_${name} STATIC ${_sources})
    target_include_directories(vantexor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vantexor_${name} PUBLIC vantexor_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    # A folder whose classes have not been written yet: headers only.
    add_library(vantexor_${name} INTERFACE)
    target_include_directories(vantexor_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vantexor_${name} INTERFACE vantexor_options ${ARG_DEPS})
  endif()
  add_library(vantexor::${name} ALIAS vantexor_${name})
endfunction()

# vantexor_test(NAME SOURCES... DEPS ... [LABELS ...])
# One GoogleTest executable per tests/ folder, discovered by CTest.
function(vantexor_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;FILTER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vantexor_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_properties TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if("display" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    # One screen and one pointer: the tests that use them take turns.
    list(APPEND _properties RESOURCE_LOCK display)
  endif()
  # FILTER: a GoogleTest filter of the tests to run (all by default).
  if(ARG_FILTER)
    set(_filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${_filter} PROPERTIES ${_properties})
endfunction()

# vantexor_add_subfolders()
# Adds every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, so that a new folder needs no edit.
macro(vantexor_add_subfolders)
  file(GLOB _subfolders LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_subfolder ${_subfolders})
    if(IS_DIRECTORY ${_subfolder} AND EXISTS ${_subfolder}/CMakeLists.txt)
      add_subdirectory(${_subfolder})
    endif()
  endforeach()
endmacro()

# vantexor_version_resource(target description)
# Windows: gives the program a VERSIONINFO resource with the project's four
# version numbers (platform::ReadVersionNote reads them back).
function(vantexor_version_resource target description)
  set(VANTEXOR_RESOURCE_NAME ${target})
  set(VANTEXOR_RESOURCE_DESCRIPTION "${description}")
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
