# libarchive for the archive reader (POSIX builds), linked by the one linking choice: its static
# archive and those of the libraries its readers call in a static build, the shared library
# otherwise: the target vrellix_libarchive. The tests that make archives with libarchive's
# writers, which reach far more of the library (and libxml2), link the shared library,
# vrellix_libarchive_shared.
#
# The static archives of nettle and liblzma each carry a start-up function (nettle picks its
# processor code, liblzma its CRC-64 code). A static program would run them at every start-up,
# also in a single-replay run that reads no archive; so the build links copies of the two
# archives whose start-up functions are moved into a section of their own, which the archive
# reader runs once, before it reads its first archive (archive_members_libarchive.cpp).
# The reader calls liblzma itself too, to unpack a 7z's header before libarchive reads it.
find_library(VRELLIX_LIBARCHIVE_SHARED NAMES libarchive.so archive REQUIRED)
find_library(VRELLIX_LZMA_SHARED NAMES liblzma.so lzma REQUIRED)
add_library(vrellix_libarchive_shared INTERFACE)
target_link_libraries(vrellix_libarchive_shared INTERFACE ${VRELLIX_LIBARCHIVE_SHARED}
                      ${VRELLIX_LZMA_SHARED})
add_library(vrellix_libarchive INTERFACE)
if(NOT VRELLIX_LINK_STATIC)
    # Loaded by the reader when it first reads an archive (VRELLIX_LOAD_LIBARCHIVE), never at
    # start-up: libarchive needs a dozen libraries, ICU's among them, which a single-replay run
    # would otherwise load and initialise every time; liblzma, which libarchive needs anyway, is
    # loaded with it. The Debian package names both in Depends.
    target_link_libraries(vrellix_libarchive INTERFACE ${CMAKE_DL_LIBS})
    set(VRELLIX_LOAD_LIBARCHIVE ON)
    return()
endif()

# Only what the enabled readers reach: zip and 7z (zlib, bzip2, liblzma, and nettle for the zip
# encryption it recognises), tar and its gzip, bzip2, xz and zstd decompressors.
set(VRELLIX_LIBARCHIVE_PARTS archive nettle lzma zstd bz2 z)
set(VRELLIX_DEFERRED_STARTUP_PARTS nettle lzma)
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
            COMMENT "lib${part}.a with its start-up functions deferred"
            VERBATIM)
        list(APPEND VRELLIX_LIBARCHIVE_FILES ${copy})
        list(APPEND VRELLIX_DEFERRED_FILES ${copy})
    else()
        list(APPEND VRELLIX_LIBARCHIVE_FILES ${VRELLIX_STATIC_${part}})
    endif()
endforeach()
add_custom_target(vrellix_deferred_startup_archives DEPENDS ${VRELLIX_DEFERRED_FILES})
add_dependencies(vrellix_libarchive vrellix_deferred_startup_archives)
target_link_libraries(vrellix_libarchive INTERFACE ${VRELLIX_LIBARCHIVE_FILES})
