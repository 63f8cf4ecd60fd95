# Builds for 64-bit Windows with Debian's mingw-w64 cross compiler, posix
# threads variant (Debian: g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# The C and C++ runtimes are linked statically, so the programs run on a bare
# Windows, or under Wine, without any of the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(plant_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${plant_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${plant_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${plant_mingw_prefix}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Libraries and headers come from the cross compiler's own tree only;
# programs (code generators, tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${plant_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run on this machine under Wine where it is installed
# (Debian: wine64, whose loader is not on PATH).
find_program(PLANT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PLANT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLANT_WINE64})
endif()
