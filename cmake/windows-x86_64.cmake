# Cross build for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the variant with POSIX threads, which
# std::thread needs); the tests run under Wine (Debian's wine64).  Used by
# tools/cross-test, which also sets Wine's environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The test programs and libraries carry MinGW's C++ runtime and threads, so
# that Wine needs none of its DLLs.  Our own host's DLL exports all its
# symbols (the linker's default without marked exports), but none of the
# unwinder's or the threads' it carries: the plug-ins linked against it
# would find those twice.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,libgcc_eh.a:libwinpthread.a")
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
# Wine's loader lives in its library folder, not on the PATH.
find_program(WAVEPROB_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WAVEPROB_WINE})
