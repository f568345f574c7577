# The files Debian wants among the package's documents, made at build time: the licence as a
# machine-readable copyright file (DEP-5), and CHANGELOG.md as a Debian changelog compressed with
# gzip -9n (no name or time stamp in it). Used by the build the .deb is made from.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VRELLIX_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)

# The licence's terms (LICENSE from "Permission" on, without its title and copyright line) as a
# DEP-5 field continuation: each line indented, an empty one as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE VRELLIX_LICENSE_TEXT)
string(FIND "${VRELLIX_LICENSE_TEXT}" "Permission" VRELLIX_TERMS_START)
string(SUBSTRING "${VRELLIX_LICENSE_TEXT}" ${VRELLIX_TERMS_START} -1 VRELLIX_LICENSE_TEXT)
string(STRIP "${VRELLIX_LICENSE_TEXT}" VRELLIX_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" VRELLIX_LICENSE_TEXT "${VRELLIX_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VRELLIX_LICENSE_TEXT " ${VRELLIX_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-copyright.in ${VRELLIX_DEBIAN_DIR}/copyright @ONLY)

add_custom_command(OUTPUT ${VRELLIX_DEBIAN_DIR}/changelog.gz
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/debian-changelog.py
                           ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION}
                           ${VRELLIX_MAINTAINER} ${VRELLIX_DEBIAN_DIR}/changelog
                   COMMAND gzip -9nf ${VRELLIX_DEBIAN_DIR}/changelog
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           ${PROJECT_SOURCE_DIR}/tools/debian-changelog.py
                   COMMENT "Writing the Debian changelog from CHANGELOG.md"
                   VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${VRELLIX_DEBIAN_DIR}/changelog.gz)

install(FILES ${VRELLIX_DEBIAN_DIR}/copyright ${VRELLIX_DEBIAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# dh_strip's mending after the plain strip of `cmake --install --strip`: the compilers' version
# notes in .comment are of no use in the package.
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vrellix\"
                              COMMAND_ERROR_IS_FATAL ANY)")
