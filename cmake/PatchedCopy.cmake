# cmake -DSOURCE=DIR -DCOPY=DIR -DPATCHES=FILE;... -P PatchedCopy.cmake: a fresh copy of an
# unpacked source with this project's patches applied in order (each a -p1 patch whose text says
# why it is needed). The source itself is never changed.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${COPY})
file(COPY ${SOURCE}/ DESTINATION ${COPY} PATTERN .pc EXCLUDE)
foreach(patch IN LISTS PATCHES)
    execute_process(COMMAND patch -p1 --batch --forward --no-backup-if-mismatch -i ${patch}
                    WORKING_DIRECTORY ${COPY} RESULT_VARIABLE failed OUTPUT_VARIABLE said
                    ERROR_VARIABLE said)
    if(failed)
        message(FATAL_ERROR "${patch} does not apply to ${SOURCE}:\n${said}")
    endif()
endforeach()
