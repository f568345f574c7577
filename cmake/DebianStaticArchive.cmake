# Static archives, for the static program, of libraries that Debian ships as shared libraries
# only: each is built from Debian's own source package of the version installed, so that the
# static program holds the same code as the dynamically linked one. It fetches that source with
# apt-get into the build tree, with a sources folder, package lists and cache of its own; it may
# not change the machine's apt configuration or need root.
#
#   vrellix_debian_static_archive(NAME
#       PACKAGE libNAME-dev          the installed package whose source package is built
#       ARCHIVE libNAME.a            the archive its CMake build installs into lib/
#       HEADER NAME.h                a public header, where an installed archive's are found
#       [INCLUDE include]            the folder of the public headers in its source
#       [CMAKE_ARGS -D...]           for its own CMake build, as debian/rules configures it
#       [LINK_LIBRARIES ...])        what a program linking the archive needs after it
#
# defines the imported target vrellix::NAME from the first of:
#   1. VRELLIX_<NAME>_SOURCE=DIR, an unpacked source (for builds without the network);
#   2. an installed archive that find_library() finds (give its prefix in CMAKE_PREFIX_PATH);
#   3. Debian's source package of the installed PACKAGE, fetched once per build tree into
#      debian-sources/ and unpacked by dpkg-source, which checks it and applies Debian's patches.
# 1 and 3 are built once per build tree, by their own CMake build, as a static
# position-independent archive with the project's compilers and reproducibility flags.
include(ExternalProject)

function(vrellix_debian_static_archive name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PACKAGE;ARCHIVE;HEADER;INCLUDE"
                          "CMAKE_ARGS;LINK_LIBRARIES")
    if(NOT ARG_INCLUDE)
        set(ARG_INCLUDE include)
    endif()
    string(TOUPPER ${name} upper)
    set(source_variable VRELLIX_${upper}_SOURCE)
    set(${source_variable} "" CACHE PATH "An unpacked source of ${name} to build its archive from")
    set(target vrellix::${name})
    add_library(${target} STATIC IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_LINK_LIBRARIES}")

    find_library(VRELLIX_${upper}_ARCHIVE NAMES ${ARG_ARCHIVE})
    if(NOT ${source_variable} AND VRELLIX_${upper}_ARCHIVE)
        get_filename_component(prefix ${VRELLIX_${upper}_ARCHIVE} DIRECTORY)
        find_path(VRELLIX_${upper}_ARCHIVE_INCLUDE ${ARG_HEADER} HINTS ${prefix}/../include)
        if(NOT VRELLIX_${upper}_ARCHIVE_INCLUDE)
            vrellix_missing("the headers of ${VRELLIX_${upper}_ARCHIVE}" ${ARG_PACKAGE})
        endif()
        message(STATUS "${name}: the installed archive ${VRELLIX_${upper}_ARCHIVE}")
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION ${VRELLIX_${upper}_ARCHIVE}
            INTERFACE_INCLUDE_DIRECTORIES ${VRELLIX_${upper}_ARCHIVE_INCLUDE})
        return()
    endif()

    if(${source_variable})
        get_filename_component(source ${${source_variable}} ABSOLUTE)
        if(NOT EXISTS ${source}/CMakeLists.txt)
            message(FATAL_ERROR "${source_variable}=${${source_variable}} is not an unpacked "
                    "source of ${name}: it has no CMakeLists.txt")
        endif()
        message(STATUS "${name}: its archive built from ${source}")
    else()
        vrellix_fetch_debian_source(${name} ${ARG_PACKAGE} source)
    endif()

    # The archive's objects name neither the source nor the build folder, as the program's do.
    set(work ${PROJECT_BINARY_DIR}/static-archives/${name})
    set(prefix_maps "-ffile-prefix-map=${source}=${name} -ffile-prefix-map=${work}=${name}")
    set(c_flags "${CMAKE_C_FLAGS}") # the project's C flags, or else CFLAGS as CMake would take it
    if(NOT DEFINED CMAKE_C_FLAGS)
        set(c_flags "$ENV{CFLAGS}")
    endif()
    set(compilers -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER})
    if(CMAKE_C_COMPILER)
        list(APPEND compilers -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER})
    endif()
    set(archive ${work}/prefix/lib/${ARG_ARCHIVE})
    ExternalProject_Add(vrellix_${name}_archive
        SOURCE_DIR ${source}
        PREFIX ${work}
        BINARY_DIR ${work}/build
        INSTALL_DIR ${work}/prefix
        CMAKE_ARGS
            ${compilers}
            -DCMAKE_BUILD_TYPE:STRING=Release
            "-DCMAKE_C_FLAGS:STRING=${c_flags} ${prefix_maps}"
            "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS} ${prefix_maps}"
            -DCMAKE_INSTALL_PREFIX:PATH=<INSTALL_DIR>
            -DCMAKE_INSTALL_LIBDIR:PATH=lib
            -DBUILD_SHARED_LIBS:BOOL=OFF
            -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
            ${ARG_CMAKE_ARGS}
        BUILD_BYPRODUCTS ${archive}
        LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
    # The headers are read from the source, which is there from the configure on, so that tools
    # reading the compile commands of a tree not yet built find them.
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${archive}
        INTERFACE_INCLUDE_DIRECTORIES ${source}/${ARG_INCLUDE})
    add_dependencies(${target} vrellix_${name}_archive)
endfunction()

# Sets source_variable to the unpacked Debian source package of the installed package: fetched
# into debian-sources/SOURCE_VERSION/ of the build tree the first time, taken from there after.
# Any failure stops the configure, saying what failed and how to build without the network.
function(vrellix_fetch_debian_source name package source_variable)
    find_program(VRELLIX_DPKG_QUERY dpkg-query)
    if(NOT VRELLIX_DPKG_QUERY)
        vrellix_fetch_failed(${name} ${package} "" "there is no dpkg-query to ask which version "
                             "of ${package} is installed")
    endif()
    execute_process(COMMAND ${VRELLIX_DPKG_QUERY} -W
                            "-f=\${db:Status-Status} \${source:Package} \${source:Version}"
                            ${package}
                    OUTPUT_VARIABLE installed ERROR_QUIET)
    if(NOT installed MATCHES "^installed ([^ ]+) ([^ ]+)$")
        vrellix_missing("${name} (the version of its package, whose source is built)" ${package})
    endif()
    set(source_package ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    string(REGEX REPLACE "^[0-9]+:" "" file_version ${version}) # no epoch in the file names
    set(place ${PROJECT_BINARY_DIR}/debian-sources/${source_package}_${file_version})
    set(unpacked ${place}/${source_package})
    set(${source_variable} ${unpacked} PARENT_SCOPE)
    if(EXISTS ${place}/unpacked.stamp)
        return()
    endif()

    message(STATUS "${name}: fetching Debian's source package ${source_package} ${version}")
    file(REMOVE_RECURSE ${place})
    set(apt ${place}/apt)
    file(MAKE_DIRECTORY ${apt}/sources ${apt}/lists/partial ${apt}/cache/archives/partial)
    vrellix_write_deb_src_entries(${apt}/sources entries)
    if(NOT entries)
        vrellix_fetch_failed(${name} ${source_package} ${version}
                             "there is no deb entry in /etc/apt/sources.list or "
                             "/etc/apt/sources.list.d/ to take the source from")
    endif()
    find_program(VRELLIX_APT_GET apt-get)
    find_program(VRELLIX_DPKG_SOURCE dpkg-source)
    if(NOT VRELLIX_APT_GET OR NOT VRELLIX_DPKG_SOURCE)
        vrellix_missing("apt-get and dpkg-source, to fetch and unpack ${name}'s source" dpkg-dev)
    endif()
    set(apt_get ${VRELLIX_APT_GET} -q -o Dir::Etc::SourceList=/dev/null
        -o Dir::Etc::SourceParts=${apt}/sources -o Dir::State::Lists=${apt}/lists
        -o Dir::Cache=${apt}/cache -o Debug::NoLocking=1)
    # apt checks the signature of each suite's index of sources and, on download, every file of
    # the package against the checksums that index gives. An update that reaches only some of
    # the entries is enough when the package is among those it reached, so what the update
    # could not fetch is told only when the download fails.
    execute_process(COMMAND ${apt_get} update OUTPUT_VARIABLE update_said ERROR_VARIABLE update_said)
    execute_process(COMMAND ${apt_get} source --download-only --only-source
                            ${source_package}=${version}
                    WORKING_DIRECTORY ${place} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
        string(REGEX MATCHALL "(^|\n)(Err|W|E):[^\n]*" update_errors "${update_said}")
        string(JOIN "" update_errors ${update_errors})
        string(STRIP "${update_errors}\n${said}" said)
        vrellix_fetch_failed(${name} ${source_package} ${version}
                             "apt-get could not download it:\n${said}")
    endif()
    # dpkg-source checks the .dsc's checksums of each file (strong ones only) and applies
    # Debian's patches.
    execute_process(COMMAND ${VRELLIX_DPKG_SOURCE} --require-strong-checksums -x
                            ${source_package}_${file_version}.dsc ${source_package}
                    WORKING_DIRECTORY ${place} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
        vrellix_fetch_failed(${name} ${source_package} ${version}
                             "dpkg-source could not unpack it:\n${said}")
    endif()
    file(REMOVE_RECURSE ${apt})
    file(WRITE ${place}/unpacked.stamp "${source_package} ${version}\n")
endfunction()

# The machine's own deb entries as deb-src entries, in a sources folder of apt's: each
# /etc/apt/sources.list.d/*.sources file with every Types field made deb-src (its Enabled,
# Signed-By and other fields kept), and the deb lines of sources.list and sources.list.d/*.list.
# Sets found_variable to whether there was any.
function(vrellix_write_deb_src_entries folder found_variable)
    set(found FALSE)
    file(GLOB stanza_files /etc/apt/sources.list.d/*.sources)
    foreach(stanza_file IN LISTS stanza_files)
        file(READ ${stanza_file} text)
        set(types "(^|\n)[Tt][Yy][Pp][Ee][Ss]:[^\n]*")
        if(text MATCHES "${types}")
            string(REGEX REPLACE "${types}" "\\1Types: deb-src" text "${text}")
            get_filename_component(file_name ${stanza_file} NAME)
            file(WRITE ${folder}/${file_name} "${text}")
            set(found TRUE)
        endif()
    endforeach()
    file(GLOB line_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
    set(lines "")
    foreach(line_file IN LISTS line_files)
        file(STRINGS ${line_file} entries REGEX "^[ \t]*deb[ \t]")
        foreach(entry IN LISTS entries)
            string(REGEX REPLACE "^[ \t]*deb" "deb-src" entry "${entry}")
            string(APPEND lines "${entry}\n")
            set(found TRUE)
        endforeach()
    endforeach()
    if(lines)
        file(WRITE ${folder}/one-line-entries.list "${lines}")
    endif()
    set(${found_variable} ${found} PARENT_SCOPE)
endfunction()

function(vrellix_fetch_failed name source_package version)
    string(JOIN "" what ${ARGN})
    string(REPLACE "\n" "\n  " what "${what}") # apt's lines as they are, unwrapped
    string(TOUPPER ${name} upper)
    string(STRIP "${source_package} ${version}" which)
    set(wanted ${source_package})
    if(version)
        set(wanted ${source_package}=${version})
    endif()
    message(FATAL_ERROR "The static program needs a static archive of ${source_package}, which "
            "Debian ships as a shared library only, so the build makes one from Debian's source "
            "package ${which}. It cannot fetch it: ${what}\n\n"
            "Either configure again where apt-get reaches the package archive (the network, and "
            "a deb entry for it in /etc/apt/sources.list or /etc/apt/sources.list.d/), or give "
            "the build an unpacked source, fetched elsewhere:\n"
            "  apt-get source ${wanted}    # where the network is, with a deb-src entry\n"
            "  cmake ... -DVRELLIX_${upper}_SOURCE=DIR    # DIR: the folder it unpacked\n"
            "(or an installed static archive, its prefix in CMAKE_PREFIX_PATH).")
endfunction()
