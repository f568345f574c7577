# Cross-builds vrellix.exe for 64-bit Windows on Linux with mingw-w64 (Debian's
# g++-mingw-w64-x86-64). Programs built here run under wine, for the build-time demo replay and
# for the tests; WINEPREFIX defaults to a prefix inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VRELLIX_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model, for std::mutex (GoogleTest needs it); linked statically.
find_program(CMAKE_CXX_COMPILER NAMES ${VRELLIX_MINGW_TRIPLET}-g++-posix ${VRELLIX_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VRELLIX_MINGW_TRIPLET}-gcc-posix ${VRELLIX_MINGW_TRIPLET}-gcc
             REQUIRED) # GoogleTest's build wants one
find_program(CMAKE_RC_COMPILER NAMES ${VRELLIX_MINGW_TRIPLET}-windres)

# The libraries built from Debian's sources are found in their own prefixes, which their builds'
# give as VRELLIX_FIND_ROOTS (cmake/DebianStaticArchive.cmake).
set(CMAKE_FIND_ROOT_PATH ${VRELLIX_FIND_ROOTS} /usr/${VRELLIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build is linked statically: it needs nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The build of a library from Debian's source gives its configure the project's emulator, with the
# project's prefix (cmake/DebianStaticArchive.cmake).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
        ${CMAKE_BINARY_DIR}/wineprefix)
endif()
