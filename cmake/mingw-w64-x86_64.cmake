# Cross-building the Windows tools (x86-64) on Debian with MinGW-w64: the posix-thread compilers,
# whose C++ library has std::thread, and static executables, so that qmvcrypt.exe and qmvinfo.exe
# run without any DLL beside them. Libraries are looked for only in the MinGW-w64 sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(qmv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qmv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qmv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${qmv_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qmv_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static zlib, never the import library of its DLL.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The Windows x64 stack is aligned to 16 bytes only, and GCC keeps 32-byte AVX values on it with
# aligned moves: the assembler turns them into unaligned ones, which cost nothing on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
