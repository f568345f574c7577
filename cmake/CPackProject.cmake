# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).

# The .deb is made from the dynamically linked build in deb/ (cmake/Packaging.cmake), the other
# packages from this build.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_VRELLIX_DEB_TREE};vrellix;ALL;/")
endif()

# cpack stamps every file of an archive with this time.
if(DEFINED CPACK_VRELLIX_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VRELLIX_SOURCE_DATE_EPOCH})
endif()
