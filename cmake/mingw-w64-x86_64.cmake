# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread
# flavour, which std::thread and std::mutex need). Used for the program and for
# the libraries that scripts/build-windows.sh builds from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XFR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XFR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XFR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${XFR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${XFR_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${XFR_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the cross sysroot and the prefixes listed in
# CMAKE_PREFIX_PATH (the dependency cache); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${XFR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One program with nothing beside it: the C and C++ runtimes and winpthread
# are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
