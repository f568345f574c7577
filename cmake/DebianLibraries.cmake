# Every library that a static program of this build links from Debian's source packages, in one
# place: how each is configured, as debian/rules configures it where that matters, and what it
# needs. vrellix.exe takes them all from here (the cross toolchain has none of them); the static
# Linux program takes libarchive (without nettle: the readers need no crypto library) and
# libxlsxwriter (which Debian ships as a shared library only) from here, and the static archives
# of the others from Debian's -dev packages. The build of each is cmake/DebianStaticArchive.cmake.
#
# Defines vrellix::NAME for each library the platform builds, and for utf8proc (the drivers'
# names of boards/name_folding); its notice is in cmake/ThirdPartyNotices.cmake's table.
include(${CMAKE_CURRENT_LIST_DIR}/DebianStaticArchive.cmake)
set(VRELLIX_DEBIAN_BUILDS ${CMAKE_CURRENT_LIST_DIR}/debian-builds)
set(VRELLIX_PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches)

# libarchive's readers of zip, 7z and tar with the gzip, bzip2, xz and zstd decompressors, and
# nothing that reaches another library: no crypto (an encrypted member is still recognised), no
# ACLs, extended attributes, XML, lz4, lzo, b2 or regular expressions, and none of its programs
# or tests.
set(VRELLIX_LIBARCHIVE_OPTIONS
    -DENABLE_OPENSSL:BOOL=OFF -DENABLE_NETTLE:BOOL=OFF -DENABLE_MBEDTLS:BOOL=OFF
    -DENABLE_CNG:BOOL=OFF -DENABLE_LIBB2:BOOL=OFF -DENABLE_LZ4:BOOL=OFF -DENABLE_LZO:BOOL=OFF
    -DENABLE_LIBXML2:BOOL=OFF -DENABLE_EXPAT:BOOL=OFF -DENABLE_PCREPOSIX:BOOL=OFF
    -DENABLE_LIBGCC:BOOL=OFF -DENABLE_ACL:BOOL=OFF -DENABLE_XATTR:BOOL=OFF
    -DENABLE_TAR:BOOL=OFF -DENABLE_CPIO:BOOL=OFF -DENABLE_CAT:BOOL=OFF -DENABLE_TEST:BOOL=OFF
    -DENABLE_ZLIB:BOOL=ON -DENABLE_BZip2:BOOL=ON -DENABLE_LZMA:BOOL=ON -DENABLE_ZSTD:BOOL=ON
    -DPOSIX_REGEX_LIB:STRING=NONE)
set(VRELLIX_LIBARCHIVE_HEADERS
    "<SOURCE_DIR>/libarchive/archive.h|include/archive.h"
    "<SOURCE_DIR>/libarchive/archive_entry.h|include/archive_entry.h")

if(WIN32)
    vrellix_debian_static_archive(zlib FROM_SOURCE
        PACKAGE zlib1g-dev ARCHIVE libz.a HEADER zlib.h SCRIPT ${VRELLIX_DEBIAN_BUILDS}/zlib)
    vrellix_debian_static_archive(bzip2 FROM_SOURCE
        PACKAGE libbz2-dev ARCHIVE libbz2.a HEADER bzlib.h SCRIPT ${VRELLIX_DEBIAN_BUILDS}/bzip2)
    # Without its start-up function: liblzma then picks its CRC-64 code at the first CRC-64
    # computed (through a once-only call) instead of at every start-up of the program.
    vrellix_debian_static_archive(lzma FROM_SOURCE
        PACKAGE liblzma-dev ARCHIVE liblzma.a HEADER lzma.h
        CMAKE_ARGS -DHAVE_FUNC_ATTRIBUTE_CONSTRUCTOR:BOOL=OFF -DHAVE_GETOPT_LONG:BOOL=OFF
                   -DBUILD_TESTING:BOOL=OFF
        DEFINITIONS LZMA_API_STATIC)
    vrellix_debian_static_archive(zstd FROM_SOURCE
        PACKAGE libzstd-dev ARCHIVE libzstd.a HEADER zstd.h SOURCE_SUBDIR build/cmake
        CMAKE_ARGS -DZSTD_BUILD_PROGRAMS:BOOL=OFF -DZSTD_BUILD_SHARED:BOOL=OFF
                   -DZSTD_BUILD_STATIC:BOOL=ON -DZSTD_BUILD_TESTS:BOOL=OFF
                   -DZSTD_MULTITHREAD_SUPPORT:BOOL=OFF)
    # 8-bit code units only, without the JIT compiler and the grep program.
    vrellix_debian_static_archive(pcre2 FROM_SOURCE
        PACKAGE libpcre2-dev ARCHIVE libpcre2-8.a HEADER pcre2.h
        CMAKE_ARGS -DPCRE2_BUILD_PCRE2_8:BOOL=ON -DPCRE2_BUILD_PCRE2_16:BOOL=OFF
                   -DPCRE2_BUILD_PCRE2_32:BOOL=OFF -DPCRE2_SUPPORT_JIT:BOOL=OFF
                   -DPCRE2_BUILD_PCRE2GREP:BOOL=OFF -DPCRE2_BUILD_TESTS:BOOL=OFF
                   -DBUILD_STATIC_LIBS:BOOL=ON
        DEFINITIONS PCRE2_STATIC)
    # libarchive's helper for temporary files (archive_util.c), which only its writers call,
    # takes its random names from ADVAPI32's CryptGenRandom. Linked to a delay-load library of
    # those calls, the program loads ADVAPI32.dll only if one is ever made, never at start-up:
    # it needs nothing but KERNEL32.dll and msvcrt.dll to start.
    find_program(VRELLIX_DLLTOOL NAMES ${VRELLIX_MINGW_TRIPLET}-dlltool REQUIRED)
    set(VRELLIX_ADVAPI32_DELAYED ${PROJECT_BINARY_DIR}/libadvapi32-delayed.a)
    # Made in the build folder under its bare name, which dlltool puts in its symbols' names: the
    # same in every build.
    execute_process(COMMAND ${VRELLIX_DLLTOOL} --input-def ${CMAKE_CURRENT_LIST_DIR}/advapi32-delayed.def
                            --output-delaylib libadvapi32-delayed.a
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
    add_library(vrellix::advapi32_delayed STATIC IMPORTED GLOBAL)
    set_target_properties(vrellix::advapi32_delayed PROPERTIES
        IMPORTED_LOCATION ${VRELLIX_ADVAPI32_DELAYED})
    vrellix_debian_static_archive(libarchive FROM_SOURCE
        PACKAGE libarchive-dev ARCHIVE libarchive.a HEADER archive.h
        PATCHES ${VRELLIX_PATCHES}/libarchive-windows-names-as-stored.patch
        DEPENDS zlib bzip2 lzma zstd
        CMAKE_ARGS ${VRELLIX_LIBARCHIVE_OPTIONS} -DENABLE_ICONV:BOOL=OFF
        BUILD_TARGET archive_static
        INSTALL_COPY "<BINARY_DIR>/libarchive/libarchive_static.a|lib/libarchive.a"
                     ${VRELLIX_LIBARCHIVE_HEADERS}
        DEFINITIONS LIBARCHIVE_STATIC
        LINK_LIBRARIES vrellix::advapi32_delayed vrellix::lzma vrellix::zstd vrellix::bzip2
                       vrellix::zlib)
    vrellix_debian_static_archive(minizip FROM_SOURCE
        PACKAGE libminizip-dev ARCHIVE libminizip.a HEADER minizip/zip.h
        SCRIPT ${VRELLIX_DEBIAN_BUILDS}/minizip
        DEPENDS zlib
        LINK_LIBRARIES vrellix::zlib)
    # Its own MD5 rather than libcrypto's, which the Windows build does not have.
    vrellix_debian_static_archive(xlsxwriter FROM_SOURCE
        PACKAGE libxlsxwriter-dev ARCHIVE libxlsxwriter.a HEADER xlsxwriter.h
        PATCHES ${VRELLIX_PATCHES}/libxlsxwriter-mingw-utf8-names.patch
        DEPENDS zlib minizip
        CMAKE_ARGS -DUSE_SYSTEM_MINIZIP:BOOL=ON -DUSE_OPENSSL_MD5:BOOL=OFF
        LINK_LIBRARIES vrellix::minizip vrellix::zlib)
    vrellix_debian_static_archive(utf8proc FROM_SOURCE
        PACKAGE libutf8proc-dev ARCHIVE libutf8proc.a HEADER utf8proc.h
        CMAKE_ARGS -DUTF8PROC_ENABLE_TESTING:BOOL=OFF -DUTF8PROC_INSTALL:BOOL=ON
        DEFINITIONS UTF8PROC_STATIC)
elseif(VRELLIX_LINK_STATIC)
    # The static archives of what libarchive's readers call are Debian's own (cmake/LibArchive.cmake);
    # its configure takes their headers from the system. glibc's iconv, as Debian's build has it.
    vrellix_debian_static_archive(libarchive FROM_SOURCE
        PACKAGE libarchive-dev ARCHIVE libarchive.a HEADER archive.h
        CMAKE_ARGS ${VRELLIX_LIBARCHIVE_OPTIONS} -DENABLE_ICONV:BOOL=ON
        BUILD_TARGET archive_static
        INSTALL_COPY "<BINARY_DIR>/libarchive/libarchive.a|lib/libarchive.a"
                     ${VRELLIX_LIBARCHIVE_HEADERS})
    # Debian's libxlsxwriter uses the system's minizip and libcrypto's MD5.
    find_library(VRELLIX_MINIZIP_ARCHIVE NAMES libminizip.a)
    if(NOT VRELLIX_MINIZIP_ARCHIVE)
        vrellix_missing("minizip's static archive libminizip.a" libminizip-dev)
    endif()
    find_library(VRELLIX_ZLIB_ARCHIVE NAMES libz.a)
    if(NOT VRELLIX_ZLIB_ARCHIVE)
        vrellix_missing("zlib's static archive libz.a" zlib1g-dev)
    endif()
    vrellix_find_package(OpenSSL libssl-dev COMPONENTS Crypto)
    vrellix_debian_static_archive(xlsxwriter FROM_SOURCE
        PACKAGE libxlsxwriter-dev ARCHIVE libxlsxwriter.a HEADER xlsxwriter.h
        CMAKE_ARGS -DUSE_SYSTEM_MINIZIP:BOOL=ON -DUSE_OPENSSL_MD5:BOOL=ON
        LINK_LIBRARIES ${VRELLIX_MINIZIP_ARCHIVE} ${VRELLIX_ZLIB_ARCHIVE} OpenSSL::Crypto)
    # Debian ships utf8proc's static archive itself (cmake/FindUtf8proc.cmake finds it).
    vrellix_find_package(Utf8proc libutf8proc-dev)
    add_library(vrellix::utf8proc STATIC IMPORTED GLOBAL)
    set_target_properties(vrellix::utf8proc PROPERTIES
        IMPORTED_LOCATION ${Utf8proc_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${Utf8proc_INCLUDE_DIR})
else()
    vrellix_find_package(Utf8proc libutf8proc-dev)
    add_library(vrellix::utf8proc INTERFACE IMPORTED GLOBAL)
    set_target_properties(vrellix::utf8proc PROPERTIES
        INTERFACE_LINK_LIBRARIES ${Utf8proc_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${Utf8proc_INCLUDE_DIR})
endif()
