# Static archives of libraries, built from Debian's own source packages, for the programs that
# are linked statically: the Linux static program (for libraries Debian ships as shared
# libraries only) and vrellix.exe (for every library, since the cross toolchain has none). Each
# is built from the source package of the version installed on this machine, so that a static
# program holds the same code as the dynamically linked one. It fetches that source with apt-get
# into the build tree, with a sources folder, package lists and cache of its own; it may not
# change the machine's apt configuration or need root. cmake/DebianLibraries.cmake says which
# library is built how; this file only knows how to fetch, unpack, patch and build one.
#
#   vrellix_debian_static_archive(NAME
#       PACKAGE libNAME-dev          the installed package whose source package is built
#       ARCHIVE libNAME.a            the archive its build installs into lib/
#       HEADER NAME.h                a public header, where an installed archive's are found
#       [FROM_SOURCE]                never an installed archive (Debian's is built otherwise)
#       [SCRIPT DIR]                 a CMake build of this project's for a source without one
#                                    (given the source as VRELLIX_SOURCE)
#       [SOURCE_SUBDIR DIR]          where the source keeps its CMakeLists.txt
#       [BUILD_TARGET TARGET]        build only this target, and install by INSTALL_COPY
#       [INSTALL_COPY FROM|TO ...]   files copied into the prefix (<SOURCE_DIR>, <BINARY_DIR>)
#       [PATCHES FILE.patch ...]     applied to a copy of the source before it is built
#       [DEPENDS NAME ...]           archives of this file that its build needs
#       [CMAKE_ARGS -D...]           for its own CMake build, as debian/rules configures it
#       [DEFINITIONS NAME ...]       what a program compiling against its headers defines
#       [LINK_LIBRARIES ...])        what a program linking the archive needs after it
#
# defines the imported target vrellix::NAME, VRELLIX_NAME_PREFIX (where it is installed) and the
# global property VRELLIX_NAME_NOTICE_SOURCE (the unpacked source, for its copyright file, but for
# an installed archive), from the first of:
#   1. VRELLIX_<NAME>_SOURCE=DIR, an unpacked source (for builds without the network);
#   2. VRELLIX_DEBIAN_SOURCES=DIR, the debian-sources/ folder of an earlier build that fetched it;
#   3. unless FROM_SOURCE, an installed archive that find_library() finds (give its prefix in
#      CMAKE_PREFIX_PATH);
#   4. Debian's source package of the installed PACKAGE, fetched once per build tree into
#      debian-sources/ and unpacked by dpkg-source, which checks it and applies Debian's patches.
# 1, 2 and 4 are built once per build tree, by their own CMake build, as a static
# position-independent archive with the project's compilers, toolchain and reproducibility flags,
# and never reach the network while they build.
include(ExternalProject)

set(VRELLIX_DEBIAN_SOURCES "" CACHE PATH
    "The debian-sources/ folder of another build, whose unpacked sources this build takes")

function(vrellix_debian_static_archive name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "FROM_SOURCE"
                          "PACKAGE;ARCHIVE;HEADER;SCRIPT;SOURCE_SUBDIR;BUILD_TARGET"
                          "CMAKE_ARGS;LINK_LIBRARIES;INSTALL_COPY;PATCHES;DEPENDS;DEFINITIONS")
    string(TOUPPER ${name} upper)
    set(source_variable VRELLIX_${upper}_SOURCE)
    set(${source_variable} "" CACHE PATH "An unpacked source of ${name} to build its archive from")
    set(target vrellix::${name})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${ARG_LINK_LIBRARIES}"
        INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}")

    if(NOT ARG_FROM_SOURCE)
        find_library(VRELLIX_${upper}_ARCHIVE NAMES ${ARG_ARCHIVE})
    endif()
    if(NOT ARG_FROM_SOURCE AND NOT ${source_variable} AND NOT VRELLIX_DEBIAN_SOURCES
       AND VRELLIX_${upper}_ARCHIVE)
        get_filename_component(prefix ${VRELLIX_${upper}_ARCHIVE} DIRECTORY)
        find_path(VRELLIX_${upper}_ARCHIVE_INCLUDE ${ARG_HEADER} HINTS ${prefix}/../include)
        if(NOT VRELLIX_${upper}_ARCHIVE_INCLUDE)
            vrellix_missing("the headers of ${VRELLIX_${upper}_ARCHIVE}" ${ARG_PACKAGE})
        endif()
        message(STATUS "${name}: the installed archive ${VRELLIX_${upper}_ARCHIVE}")
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION ${VRELLIX_${upper}_ARCHIVE}
            INTERFACE_INCLUDE_DIRECTORIES ${VRELLIX_${upper}_ARCHIVE_INCLUDE})
        get_filename_component(prefix ${prefix} DIRECTORY)
        set(VRELLIX_${upper}_PREFIX ${prefix} PARENT_SCOPE)
        return()
    endif()

    if(${source_variable})
        get_filename_component(source ${${source_variable}} ABSOLUTE)
        if(NOT EXISTS ${source}/debian/copyright)
            message(FATAL_ERROR "${source_variable}=${${source_variable}} is not an unpacked "
                    "Debian source of ${name}: it has no debian/copyright")
        endif()
        message(STATUS "${name}: its archive built from ${source}")
    else()
        vrellix_fetch_debian_source(${name} ${ARG_PACKAGE} source)
    endif()
    set_property(GLOBAL PROPERTY VRELLIX_${upper}_NOTICE_SOURCE ${source})

    # The archive's objects name neither the source nor the build folder, as the program's do.
    set(work ${PROJECT_BINARY_DIR}/static-archives/${name})
    set(built_source ${source})
    set(patch_command "")
    if(ARG_PATCHES)
        # Patched in a copy of its own, so that an unpacked source given to the build, or shared
        # with another build, stays as Debian made it.
        set(built_source ${work}/source)
        set(patch_command ${CMAKE_COMMAND} -E chdir ${work} ${CMAKE_COMMAND} -DSOURCE=${source}
            -DCOPY=${built_source}
            "-DPATCHES=${ARG_PATCHES}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PatchedCopy.cmake)
    endif()
    set(prefix_maps "-ffile-prefix-map=${source}=${name} -ffile-prefix-map=${work}=${name}")
    set(c_flags "${CMAKE_C_FLAGS}") # the project's C flags, or else CFLAGS as CMake would take it
    if(NOT DEFINED CMAKE_C_FLAGS)
        set(c_flags "$ENV{CFLAGS}")
    endif()
    set(toolchain -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER})
    if(CMAKE_C_COMPILER)
        list(APPEND toolchain -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER})
    endif()
    if(CMAKE_TOOLCHAIN_FILE)
        get_filename_component(toolchain_file ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE
                               BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND toolchain -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain_file})
    endif()
    set(cache_args "")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # The configure checks that run a program run it under the project's emulator in the
        # project's wine prefix, rather than each in a prefix of its own to be made first.
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\\;" emulator)
        list(APPEND cache_args "-DCMAKE_CROSSCOMPILING_EMULATOR:STRING=${emulator}")
    endif()
    set(find_roots "")
    foreach(dependency IN LISTS ARG_DEPENDS)
        string(TOUPPER ${dependency} dependency_upper)
        list(APPEND find_roots ${VRELLIX_${dependency_upper}_PREFIX})
    endforeach()
    if(find_roots)
        list(JOIN find_roots "\\;" roots)
        list(APPEND cache_args "-DCMAKE_PREFIX_PATH:STRING=${roots}"
             "-DVRELLIX_FIND_ROOTS:STRING=${roots}")
    endif()

    set(cmake_source ${built_source})
    if(ARG_SCRIPT)
        set(cmake_source ${ARG_SCRIPT})
        list(APPEND cache_args -DVRELLIX_SOURCE:PATH=${built_source})
    elseif(ARG_SOURCE_SUBDIR)
        set(cmake_source ${built_source}/${ARG_SOURCE_SUBDIR})
    endif()
    set(build_and_install "")
    if(ARG_BUILD_TARGET)
        set(copies "")
        foreach(copy IN LISTS ARG_INSTALL_COPY)
            string(REPLACE "|" ";" copy "${copy}")
            list(GET copy 0 from)
            list(GET copy 1 to)
            list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${from} <INSTALL_DIR>/${to})
        endforeach()
        set(build_and_install
            BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${ARG_BUILD_TARGET}
            INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib
                            <INSTALL_DIR>/include ${copies})
    endif()
    set(archive ${work}/prefix/lib/${ARG_ARCHIVE})
    set(depends "")
    foreach(dependency IN LISTS ARG_DEPENDS)
        list(APPEND depends vrellix_${dependency}_archive)
    endforeach()
    ExternalProject_Add(vrellix_${name}_archive
        SOURCE_DIR ${cmake_source}
        PREFIX ${work}
        BINARY_DIR ${work}/build
        INSTALL_DIR ${work}/prefix
        DOWNLOAD_COMMAND ""
        PATCH_COMMAND ${patch_command}
        DEPENDS ${depends}
        CMAKE_ARGS
            ${toolchain}
            -DCMAKE_BUILD_TYPE:STRING=Release
            "-DCMAKE_C_FLAGS:STRING=${c_flags} ${prefix_maps}"
            "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS} ${prefix_maps}"
            -DCMAKE_INSTALL_PREFIX:PATH=<INSTALL_DIR>
            -DCMAKE_INSTALL_LIBDIR:PATH=lib
            -DBUILD_SHARED_LIBS:BOOL=OFF
            -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
            ${ARG_CMAKE_ARGS}
        CMAKE_CACHE_ARGS ${cache_args}
        ${build_and_install}
        BUILD_BYPRODUCTS ${archive}
        LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
    # The include folder exists from the configure on, so that CMake takes the imported target;
    # its headers are there once the archive is built, before anything that includes them.
    file(MAKE_DIRECTORY ${work}/prefix/include)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${archive}
        INTERFACE_INCLUDE_DIRECTORIES ${work}/prefix/include)
    add_dependencies(${target} vrellix_${name}_archive)
    set(VRELLIX_${upper}_PREFIX ${work}/prefix PARENT_SCOPE)
endfunction()

# Sets source_variable to the unpacked Debian source package of the installed package: taken from
# VRELLIX_DEBIAN_SOURCES when that folder has it, else fetched into debian-sources/SOURCE_VERSION/
# of the build tree the first time and taken from there after. The installed version itself when
# the archive still has it, else the newest revision of the same upstream release (an archive
# keeps only the newest of each suite, so that a machine installed earlier may hold a version
# that is gone). Any failure stops the configure, saying what failed and how to build without
# the network.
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
    string(REGEX REPLACE "^[0-9]+:" "" upstream ${version})
    string(REGEX REPLACE "-[^-]+$" "" upstream ${upstream})

    # An unpacked source of that release, already here or in the folder of another build.
    set(sources ${PROJECT_BINARY_DIR}/debian-sources)
    string(REGEX REPLACE "^[0-9]+:" "" installed_file_version ${version})
    foreach(folder IN ITEMS ${sources} ${VRELLIX_DEBIAN_SOURCES})
        set(stamps ${folder}/${source_package}_${installed_file_version}/unpacked.stamp)
        if(NOT EXISTS ${stamps})
            file(GLOB stamps ${folder}/${source_package}_${upstream}-*/unpacked.stamp
                 ${folder}/${source_package}_${upstream}/unpacked.stamp)
        endif()
        if(stamps)
            list(SORT stamps)
            list(GET stamps -1 stamp)
            get_filename_component(place ${stamp} DIRECTORY)
            set(${source_variable} ${place}/${source_package} PARENT_SCOPE)
            return()
        endif()
    endforeach()

    set(apt ${sources}/apt)
    set(apt_get_options -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=${apt}/sources
        -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache -o Debug::NoLocking=1)
    vrellix_update_source_lists(${name} ${source_package} ${version} ${apt} "${apt_get_options}")
    # The versions the archive has of the source package, and the one taken.
    execute_process(COMMAND ${VRELLIX_APT_CACHE} ${apt_get_options} showsrc --only-source
                            ${source_package}
                    OUTPUT_VARIABLE offered ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)Version: [^\n]+" offered "${offered}")
    set(chosen "")
    foreach(line IN LISTS offered)
        string(REGEX REPLACE "^\n?Version: " "" offer "${line}")
        string(REGEX REPLACE "^[0-9]+:" "" offer_upstream ${offer})
        string(REGEX REPLACE "-[^-]+$" "" offer_upstream ${offer_upstream})
        if(offer STREQUAL version)
            set(chosen ${version})
            break()
        endif()
        if(offer_upstream STREQUAL upstream)
            if(chosen)
                execute_process(COMMAND dpkg --compare-versions ${offer} gt ${chosen}
                                RESULT_VARIABLE older)
            endif()
            if(NOT chosen OR NOT older)
                set(chosen ${offer})
            endif()
        endif()
    endforeach()
    if(NOT chosen)
        set(chosen ${version}) # apt-get says what it lacks
    elseif(NOT chosen STREQUAL version)
        message(STATUS "${name}: ${source_package} ${version} is no longer in the archive; "
                "taking ${chosen}, the newest of release ${upstream}")
    endif()
    string(REGEX REPLACE "^[0-9]+:" "" file_version ${chosen}) # no epoch in the file names
    set(place ${sources}/${source_package}_${file_version})
    set(unpacked ${place}/${source_package})
    set(${source_variable} ${unpacked} PARENT_SCOPE)

    message(STATUS "${name}: fetching Debian's source package ${source_package} ${chosen}")
    file(REMOVE_RECURSE ${place})
    file(MAKE_DIRECTORY ${place})
    execute_process(COMMAND ${VRELLIX_APT_GET} ${apt_get_options} source --download-only
                            --only-source ${source_package}=${chosen}
                    WORKING_DIRECTORY ${place} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
        get_property(update_errors GLOBAL PROPERTY VRELLIX_APT_UPDATE_ERRORS)
        string(STRIP "${update_errors}\n${said}" said)
        vrellix_fetch_failed(${name} ${source_package} ${chosen}
                             "apt-get could not download it:\n${said}")
    endif()
    # dpkg-source checks the .dsc's checksums of each file (strong ones only) and applies
    # Debian's patches.
    execute_process(COMMAND ${VRELLIX_DPKG_SOURCE} --require-strong-checksums -x
                            ${source_package}_${file_version}.dsc ${source_package}
                    WORKING_DIRECTORY ${place} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
        vrellix_fetch_failed(${name} ${source_package} ${chosen}
                             "dpkg-source could not unpack it:\n${said}")
    endif()
    file(WRITE ${place}/unpacked.stamp "${source_package} ${chosen}\n")
endfunction()

# The package lists of the build's own apt folder, brought up to date once per configure, before
# the first source that must be fetched.
function(vrellix_update_source_lists name source_package version apt apt_get_options)
    get_property(updated GLOBAL PROPERTY VRELLIX_APT_UPDATED)
    if(updated)
        return()
    endif()
    file(REMOVE_RECURSE ${apt}/sources)
    file(MAKE_DIRECTORY ${apt}/sources ${apt}/lists/partial ${apt}/cache/archives/partial)
    vrellix_write_deb_src_entries(${apt}/sources entries)
    if(NOT entries)
        vrellix_fetch_failed(${name} ${source_package} ${version}
                             "there is no deb entry in /etc/apt/sources.list or "
                             "/etc/apt/sources.list.d/ to take the source from")
    endif()
    find_program(VRELLIX_APT_GET apt-get)
    find_program(VRELLIX_APT_CACHE apt-cache)
    find_program(VRELLIX_DPKG_SOURCE dpkg-source)
    if(NOT VRELLIX_APT_GET OR NOT VRELLIX_APT_CACHE OR NOT VRELLIX_DPKG_SOURCE)
        vrellix_missing("apt-get and dpkg-source, to fetch and unpack ${name}'s source" dpkg-dev)
    endif()
    # apt checks the signature of each suite's index of sources and, on download, every file of
    # the package against the checksums that index gives. An update that reaches only some of
    # the entries is enough when the package is among those it reached, so what the update
    # could not fetch is told only when a download fails.
    execute_process(COMMAND ${VRELLIX_APT_GET} ${apt_get_options} update
                    OUTPUT_VARIABLE update_said ERROR_VARIABLE update_said)
    string(REGEX MATCHALL "(^|\n)(Err|W|E):[^\n]*" update_errors "${update_said}")
    string(JOIN "" update_errors ${update_errors})
    set_property(GLOBAL PROPERTY VRELLIX_APT_UPDATE_ERRORS "${update_errors}")
    set_property(GLOBAL PROPERTY VRELLIX_APT_UPDATED TRUE)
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
    message(FATAL_ERROR "A static program of this build needs a static archive of "
            "${source_package}, which it makes from Debian's source package ${which}. It "
            "cannot fetch it: ${what}\n\n"
            "Either configure again where apt-get reaches the package archive (the network, and "
            "a deb entry for it in /etc/apt/sources.list or /etc/apt/sources.list.d/), or give "
            "the build unpacked sources, fetched elsewhere:\n"
            "  apt-get source ${wanted}    # where the network is, with a deb-src entry\n"
            "  cmake ... -DVRELLIX_${upper}_SOURCE=DIR    # DIR: the folder it unpacked\n"
            "or every source at once from a build that fetched them:\n"
            "  cmake ... -DVRELLIX_DEBIAN_SOURCES=OTHER_BUILD/debian-sources\n"
            "(or an installed static archive, its prefix in CMAKE_PREFIX_PATH).")
endfunction()
