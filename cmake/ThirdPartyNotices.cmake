# The licence notices of what a static program holds of others' code: for every library whose
# static archive its link really used, a file in third-party/ (installed beside the README as
# share/doc/vrellix/third-party/, and so in the tarball and the ZIP) with its name, the version
# used, and the Debian copyright file of the package or source it came from, which gives its
# copyright lines and licence texts (with the texts of /usr/share/common-licenses it refers to).
#
# The link writes a map (vrellix.map); cmake/WriteNotices.cmake reads from it which archives were
# used and writes a notice for each through the table below, and the build fails on an archive the
# table does not know: a library cannot be linked in without its notice. Libraries of headers
# only leave no archive: VRELLIX_HEADER_NOTICES names those compiled into the program.
#
# A row: NOTICE::the library's name::where its copyright file comes from::its archives, where
# "package:PKG" the installed Debian package PKG (/usr/share/doc/PKG/copyright), "source:NAME"
# the Debian source that cmake/DebianLibraries.cmake built vrellix::NAME from (debian/copyright).
# Archives: a regular expression on the archive's file name; "-" for headers only.
if(WIN32)
    set(VRELLIX_NOTICE_ROWS
        "zlib::zlib::source:zlib::libz\\.a"
        "bzip2::bzip2 (libbz2)::source:bzip2::libbz2\\.a"
        "xz-utils::liblzma (XZ Utils)::source:lzma::liblzma\\.a"
        "zstd::Zstandard (libzstd)::source:zstd::libzstd\\.a"
        "pcre2::PCRE2::source:pcre2::libpcre2-8\\.a"
        "libarchive::libarchive::source:libarchive::libarchive\\.a"
        "minizip::minizip::source:minizip::libminizip\\.a"
        "libxlsxwriter::libxlsxwriter::source:xlsxwriter::libxlsxwriter\\.a"
        "utf8proc::utf8proc::source:utf8proc::libutf8proc\\.a"
        "gcc-runtime::GCC's runtime libraries (libstdc++, libgcc)::package:gcc-mingw-w64-base::lib(stdc\\+\\+|supc\\+\\+|gcc|gcc_eh)\\.a"
        "mingw-w64::the mingw-w64 runtime::package:mingw-w64-x86-64-dev::lib(mingw32|mingwex|moldname|msvcrt|kernel32|user32|gdi32|winspool|shell32|ole32|oleaut32|uuid|comdlg32|advapi32|bcrypt|ntdll)\\.a"
        "winpthreads::winpthreads (mingw-w64's POSIX threads)::package:mingw-w64-x86-64-dev::lib(winpthread|pthread)\\.a"
        "nlohmann-json::JSON for Modern C++ (nlohmann-json)::package:nlohmann-json3-dev::-"
        "tomlplusplus::toml++::package:libtomlplusplus-dev::-")
else()
    set(VRELLIX_NOTICE_ROWS
        "glibc::the GNU C Library (glibc)::package:libc6-dev::lib(c|m|m-[0-9.]+|pthread|dl|rt|resolv|mvec)\\.a"
        "gcc-runtime::GCC's runtime libraries (libstdc++, libgcc)::package:libstdc++-12-dev::lib(stdc\\+\\+|supc\\+\\+|gcc|gcc_eh)\\.a"
        "openssl::OpenSSL's libcrypto::package:libssl-dev::libcrypto\\.a"
        "zlib::zlib::package:zlib1g-dev::libz\\.a"
        "bzip2::bzip2 (libbz2)::package:libbz2-dev::libbz2\\.a"
        "xz-utils::liblzma (XZ Utils)::package:liblzma-dev::liblzma\\.a"
        "zstd::Zstandard (libzstd)::package:libzstd-dev::libzstd\\.a"
        "pcre2::PCRE2::package:libpcre2-dev::libpcre2-8\\.a"
        "libarchive::libarchive::source:libarchive::libarchive\\.a"
        "minizip::minizip::package:libminizip-dev::libminizip\\.a"
        "libxlsxwriter::libxlsxwriter::source:xlsxwriter::libxlsxwriter\\.a"
        "utf8proc::utf8proc::package:libutf8proc-dev::libutf8proc\\.a"
        "nlohmann-json::JSON for Modern C++ (nlohmann-json)::package:nlohmann-json3-dev::-"
        "tomlplusplus::toml++::package:libtomlplusplus-dev::-")
endif()
# The program's own archives, and the delay-load library made from this project's own list of
# ADVAPI32's calls (cmake/advapi32-delayed.def): none holds another's code.
set(VRELLIX_OWN_ARCHIVES "libvrellix_[a-z_]+\\.a|libadvapi32-delayed\\.a")
# Compiled into the tool from headers: the JSON records' strings. (A program that includes
# toml++'s headers adds tomlplusplus.)
set(VRELLIX_HEADER_NOTICES nlohmann-json)

# Each row resolved at configure time: its version and copyright file.
find_program(VRELLIX_DPKG_QUERY dpkg-query)
set(manifest "")
foreach(row IN LISTS VRELLIX_NOTICE_ROWS)
    string(REPLACE "::" ";" fields "${row}")
    list(GET fields 0 notice)
    list(GET fields 1 title)
    list(GET fields 2 origin)
    list(GET fields 3 archives)
    set(copyright "")
    set(version "")
    if(origin MATCHES "^source:(.+)$")
        string(TOUPPER ${CMAKE_MATCH_1} upper)
        get_property(source GLOBAL PROPERTY VRELLIX_${upper}_NOTICE_SOURCE)
        if(source AND EXISTS ${source}/../unpacked.stamp)
            set(copyright ${source}/debian/copyright)
            file(READ ${source}/../unpacked.stamp stamp)
            string(STRIP "${stamp}" stamp)
            set(version "Debian source package ${stamp}")
        elseif(source)
            set(copyright ${source}/debian/copyright)
            set(version "Debian source in ${source}")
        endif()
    elseif(origin MATCHES "^package:(.+)$" AND VRELLIX_DPKG_QUERY)
        set(package ${CMAKE_MATCH_1})
        execute_process(COMMAND ${VRELLIX_DPKG_QUERY} -W "-f=\${Version}" ${package}
                        OUTPUT_VARIABLE package_version ERROR_QUIET RESULT_VARIABLE missing)
        if(NOT missing AND EXISTS /usr/share/doc/${package}/copyright)
            set(copyright /usr/share/doc/${package}/copyright)
            set(version "Debian package ${package} ${package_version}")
        endif()
    endif()
    string(APPEND manifest "${notice}::${title}::${version}::${copyright}::${archives}\n")
endforeach()
set(VRELLIX_NOTICE_MANIFEST ${PROJECT_BINARY_DIR}/third-party-notices.txt)
file(WRITE ${VRELLIX_NOTICE_MANIFEST} "${manifest}")
set(VRELLIX_NOTICE_DIR ${PROJECT_BINARY_DIR}/third-party)

# Only the static programs carry others' code; the Debian package's program loads it.
if(VRELLIX_LINK_STATIC OR WIN32)
    target_link_options(vrellix PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/vrellix.map)
    add_custom_target(vrellix_notices ALL
        COMMAND ${CMAKE_COMMAND} -DMAP=${PROJECT_BINARY_DIR}/vrellix.map
                -DMANIFEST=${VRELLIX_NOTICE_MANIFEST} -DOUTPUT=${VRELLIX_NOTICE_DIR}
                "-DOWN=${VRELLIX_OWN_ARCHIVES}" "-DHEADERS=${VRELLIX_HEADER_NOTICES}"
                -P ${CMAKE_CURRENT_LIST_DIR}/WriteNotices.cmake
        DEPENDS vrellix
        COMMENT "The notices of the libraries linked into vrellix"
        VERBATIM)
    install(DIRECTORY ${VRELLIX_NOTICE_DIR}/ DESTINATION ${VRELLIX_DOC_DIR}/third-party)
endif()
