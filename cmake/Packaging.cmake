# Packages made by CPack from the install rules: a Debian package and a tarball on Linux, a ZIP
# of the program and its README on Windows. `cpack` in a release build tree, or
# `cmake --workflow --preset package`, writes them into the build tree.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vrellix developers")
set(CPACK_PACKAGE_CONTACT "The vrellix developers <vrellix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# One line each, as the Debian package shows it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vrellix shows what a replay file (.rpl) of the racing game holds: the track,"
    "the race time, the player's and the opponent's cars, gear-shifting modes and"
    "colours. With -t it also saves the track the race was driven on as a track"
    "file (.trk). It reads nothing but the replay and never writes it.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})

    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vrellix_1.25_amd64.deb
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
    # Depends is computed from the program by dpkg-shlibdeps, never written by hand; the static
    # program needs no shared library, so it has none.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
