# Where `cmake --install` puts the tool and its documents: the usual places under the prefix on
# Unix-like systems, and everything side by side in one folder on Windows.
include(GNUInstallDirs)

if(WIN32)
    install(TARGETS vrellix RUNTIME DESTINATION .)
    install(FILES README.md docs/replay-format.md DESTINATION .)
else()
    install(TARGETS vrellix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES README.md docs/replay-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    add_subdirectory(docs)
    add_subdirectory(completion)
endif()
