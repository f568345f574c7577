# libarchive for the archive reader, linked by the one linking choice: in a static build its static
# archive, built from Debian's source without a crypto library (cmake/DebianLibraries.cmake), and
# those of the libraries its readers call, the shared library otherwise: the target
# vrellix_libarchive. The tests that make archives with libarchive's writers, which reach far more
# of the library (and libxml2), link the shared library, vrellix_libarchive_shared. The Windows
# build links the archives of cmake/DebianLibraries.cmake, all built from Debian's sources.
#
# The static archive of liblzma carries a start-up function (it picks its CRC-64 code). A static
# program would run it at every start-up, also in a single-replay run that reads no archive; so
# the build links a copy of Debian's archive whose start-up function is moved into a section of
# its own, which the archive reader runs once, before it reads its first archive
# (archive_members_libarchive.cpp). The Windows build's liblzma is built without one. The reader
# calls liblzma itself too, to unpack a 7z's header before libarchive reads it.
add_library(vrellix_libarchive INTERFACE)
if(WIN32)
    target_link_libraries(vrellix_libarchive INTERFACE vrellix::libarchive)
    return()
endif()
find_library(VRELLIX_LIBARCHIVE_SHARED NAMES libarchive.so archive REQUIRED)
find_library(VRELLIX_LZMA_SHARED NAMES liblzma.so lzma REQUIRED)
add_library(vrellix_libarchive_shared INTERFACE)
target_link_libraries(vrellix_libarchive_shared INTERFACE ${VRELLIX_LIBARCHIVE_SHARED}
                      ${VRELLIX_LZMA_SHARED})
if(NOT VRELLIX_LINK_STATIC)
    # Loaded by the reader when it first reads an archive (VRELLIX_LOAD_LIBARCHIVE), never at
    # start-up: libarchive needs a dozen libraries, ICU's among them, which a single-replay run
    # would otherwise load and initialise every time; liblzma, which libarchive needs anyway, is
    # loaded with it. The Debian package names both in Depends.
    target_link_libraries(vrellix_libarchive INTERFACE ${CMAKE_DL_LIBS})
    set(VRELLIX_LOAD_LIBARCHIVE ON)
    return()
endif()

# Only what the enabled readers reach: zip and 7z (zlib, bzip2, liblzma), tar and its gzip, bzip2,
# xz and zstd decompressors.
set(VRELLIX_LIBARCHIVE_PARTS lzma zstd bz2 z)
set(VRELLIX_DEFERRED_STARTUP_PARTS lzma)
find_program(VRELLIX_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)
set(VRELLIX_DEFERRED_DIR ${PROJECT_BINARY_DIR}/deferred-startup)
set(VRELLIX_LIBARCHIVE_FILES)
set(VRELLIX_DEFERRED_FILES)
foreach(part IN LISTS VRELLIX_LIBARCHIVE_PARTS)
    find_library(VRELLIX_STATIC_${part} NAMES lib${part}.a REQUIRED)
    if(part IN_LIST VRELLIX_DEFERRED_STARTUP_PARTS)
        set(copy ${VRELLIX_DEFERRED_DIR}/lib${part}.a)
        add_custom_command(
            OUTPUT ${copy}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VRELLIX_DEFERRED_DIR}
            COMMAND ${VRELLIX_OBJCOPY}
                    --rename-section .init_array=vrellix_deferred_startup,alloc,load,data,contents
                    ${VRELLIX_STATIC_${part}} ${copy}
            DEPENDS ${VRELLIX_STATIC_${part}}
            COMMENT "lib${part}.a with its start-up function deferred"
            VERBATIM)
        list(APPEND VRELLIX_LIBARCHIVE_FILES ${copy})
        list(APPEND VRELLIX_DEFERRED_FILES ${copy})
    else()
        list(APPEND VRELLIX_LIBARCHIVE_FILES ${VRELLIX_STATIC_${part}})
    endif()
endforeach()
add_custom_target(vrellix_deferred_startup_archives DEPENDS ${VRELLIX_DEFERRED_FILES})
add_dependencies(vrellix_libarchive vrellix_deferred_startup_archives)
target_link_libraries(vrellix_libarchive INTERFACE vrellix::libarchive ${VRELLIX_LIBARCHIVE_FILES})
