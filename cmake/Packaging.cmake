# Packages made by CPack from the install rules: a tarball on Linux (and, in the package preset's
# build, a Debian package), a ZIP of the program and its documents on Windows. `cpack` in a build
# tree, or `cmake --workflow --preset package`, writes them into the build tree.
#
# The tarball holds the static program of this build. Debian wants its programs linked
# dynamically against the system's libraries and built with its hardening flags, so with
# VRELLIX_DEB this build also configures and builds the tool once more in deb/, with
# VRELLIX_STATIC off and dpkg-buildflags' flags, and the .deb is made from that tree.
option(VRELLIX_DEB "Also build the Debian package's program in deb/ and make the .deb" OFF)
set(VRELLIX_MAINTAINER "The vrellix developers <maintainers@vrellix.org>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vrellix developers")
set(CPACK_PACKAGE_CONTACT ${VRELLIX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show what a racing-game replay holds and save its track")
# One line each, as the Debian package shows it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vrellix shows what a replay file (.rpl) of the racing game holds: the track,"
    "the race time, the player's and the opponent's cars, gear-shifting modes and"
    "colours. With -t it also saves the track the race was driven on as a track"
    "file (.trk). It reads nothing but the replay and never writes it.")
set(CPACK_STRIP_FILES ON)

# Archives of one commit are the same bytes whenever they are made: every time stamp in them is
# the time of the last commit, unless the caller sets SOURCE_DATE_EPOCH itself.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CPACK_VRELLIX_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE CPACK_VRELLIX_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
    endif()
    if(NOT GIT_FOUND OR git_failed)
        unset(CPACK_VRELLIX_SOURCE_DATE_EPOCH)
        message(STATUS "Not a git checkout and no SOURCE_DATE_EPOCH: packages carry today's time")
    endif()
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/NormalisePackages.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
    if(VRELLIX_DEBIAN_LAYOUT)
        include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)
    endif()
endif()

if(VRELLIX_DEB)
    # dpkg-buildflags' flags, with all of Debian's hardening unless the caller chooses
    # (DEB_BUILD_MAINT_OPTIONS), are the deb build's only flags: its build type is None, as
    # debhelper builds CMake projects. Run in the source folder, so that its -ffile-prefix-map
    # takes that folder out of the objects.
    find_program(VRELLIX_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
        set(VRELLIX_DEB_OPTIONS "$ENV{DEB_BUILD_MAINT_OPTIONS}")
    else()
        set(VRELLIX_DEB_OPTIONS hardening=+all)
    endif()
    foreach(flags CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${VRELLIX_DEB_OPTIONS}
                                ${VRELLIX_DPKG_BUILDFLAGS} --get ${flags}
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE VRELLIX_DEB_${flags}
                        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    set(VRELLIX_DEB_TREE ${PROJECT_BINARY_DIR}/deb)
    include(ExternalProject)
    ExternalProject_Add(vrellix_deb
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${VRELLIX_DEB_TREE}
        PREFIX ${PROJECT_BINARY_DIR}/deb-steps
        CMAKE_CACHE_ARGS
            -DCMAKE_BUILD_TYPE:STRING=None
            -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
            "-DCMAKE_CXX_FLAGS:STRING=${VRELLIX_DEB_CPPFLAGS} ${VRELLIX_DEB_CXXFLAGS}"
            -DCMAKE_EXE_LINKER_FLAGS:STRING=${VRELLIX_DEB_LDFLAGS}
            -DVRELLIX_STATIC:BOOL=OFF
            -DVRELLIX_BUILD_TESTS:BOOL=OFF
            -DVRELLIX_DEBIAN_LAYOUT:BOOL=ON
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)

    list(APPEND CPACK_GENERATOR DEB)
    set(CPACK_VRELLIX_DEB_TREE ${VRELLIX_DEB_TREE}) # for CPackProject.cmake
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vrellix_1.25_amd64.deb
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VRELLIX_MAINTAINER})
    # Depends is computed from the program's NEEDED libraries by dpkg-shlibdeps, never written
    # by hand; but for libarchive and liblzma (which unpacks a 7z's header before libarchive
    # sees it), which the program loads only when it first reads an archive
    # (cmake/LibArchive.cmake), and utf8proc, loaded when a driver's name is first folded
    # (src/CMakeLists.txt), so that no NEEDED entry names them. CPack puts them before the
    # computed ones; .ci/steps/30-package.sh expects them there.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libarchive13 (>= 3.6.2), liblzma5 (>= 5.4.1), libutf8proc2 (>= 2.8.0)")
endif()

include(CPack)
