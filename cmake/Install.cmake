# Where `cmake --install` puts the tool and its documents: the usual places under the prefix on
# Unix-like systems, and everything side by side in one folder on Windows.
include(GNUInstallDirs)
option(VRELLIX_DEBIAN_LAYOUT
       "Install as the Debian package holds it (copyright file, changelog.gz, gzipped manual page)"
       OFF)
# Folders are made the same whatever the umask, as the files are.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    set(VRELLIX_DOC_DIR .)
    install(TARGETS vrellix RUNTIME DESTINATION .)
else()
    set(VRELLIX_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
    install(TARGETS vrellix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_subdirectory(docs)
    add_subdirectory(completion)
endif()

# The README with what it links to in the same places beside it (docs/report.svg,
# docs/replay-format.md, docs/records.md, ...), so that its links, and theirs, work where it is
# installed as they do here. Every document in docs/ is taken, a new one as soon as it is there;
# only the manual page's source and the build file stay behind.
install(FILES README.md DESTINATION ${VRELLIX_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${VRELLIX_DOC_DIR}/docs
        PATTERN CMakeLists.txt EXCLUDE PATTERN "*.in" EXCLUDE)
# The licence and the history; the Debian package holds them in Debian's forms instead, as its
# copyright file and changelog.gz (cmake/Debian.cmake).
if(NOT VRELLIX_DEBIAN_LAYOUT)
    install(FILES LICENSE CHANGELOG.md DESTINATION ${VRELLIX_DOC_DIR})
endif()
# The licence notices of the libraries a static program holds, in third-party/ beside the licence.
include(${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake)
