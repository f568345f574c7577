# Run by cpack after it has made its packages (CPACK_POST_BUILD_SCRIPTS). cpack adds the files in
# the order the file system lists them, which differs from one file system to another, so each
# package is written anew: its entries sorted by name, owned by root and stamped with
# SOURCE_DATE_EPOCH. The same commit then gives the same bytes wherever it is built.
if(NOT DEFINED CPACK_VRELLIX_SOURCE_DATE_EPOCH)
    return() # no time to stamp them with: left as cpack made them
endif()
set(epoch ${CPACK_VRELLIX_SOURCE_DATE_EPOCH})

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(work ${package}.contents)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    if(package MATCHES "\\.deb$")
        # dpkg-deb sorts the entries and takes its time stamps from SOURCE_DATE_EPOCH itself;
        # the checksum list is sorted by path here.
        execute_process(COMMAND dpkg-deb --raw-extract ${package} ${work}/root
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort -k 2 ${work}/root/DEBIAN/md5sums
                        OUTPUT_FILE ${work}/md5sums COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME ${work}/md5sums ${work}/root/DEBIAN/md5sums)
        # Installed-Size as dpkg-gencontrol counts it (a KiB for each folder, each file's size
        # in KiB rounded up), not by the blocks of the file system it was staged on.
        file(GLOB_RECURSE staged LIST_DIRECTORIES true RELATIVE ${work}/root ${work}/root/*)
        set(kib 0)
        foreach(entry IN LISTS staged)
            if(entry MATCHES "^DEBIAN(/|$)")
                continue()
            elseif(IS_DIRECTORY ${work}/root/${entry})
                math(EXPR kib "${kib} + 1")
            else()
                file(SIZE ${work}/root/${entry} bytes)
                math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        file(READ ${work}/root/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${kib}" control
               "${control}")
        file(WRITE ${work}/root/DEBIAN/control "${control}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                                dpkg-deb --root-owner-group --build ${work}/root ${package}
                        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    elseif(package MATCHES "\\.tar\\.gz$")
        execute_process(COMMAND tar -xpzf ${package} -C ${work} COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB entries RELATIVE ${work} ${work}/*)
        execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
                                --mtime=@${epoch} --mode=u=rwX,go=rX --format=gnu
                                -C ${work} -cf - ${entries}
                        COMMAND gzip -9n
                        OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
    elseif(package MATCHES "\\.zip$")
        find_program(python3 python3 REQUIRED)
        execute_process(COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/normalise-zip.py ${package}
                                ${epoch}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE ${work})
endforeach()
