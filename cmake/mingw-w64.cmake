# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread
# compilers, for std::thread):
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64.cmake
# Libraries, headers and pkg-config files come from the mingw tree only; the
# programs are linked statically, so that they run without DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VANTEXOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTEXOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTEXOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTEXOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTEXOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Without this pkg-config would also read the build machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VANTEXOR_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
