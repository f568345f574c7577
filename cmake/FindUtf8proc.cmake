# utf8proc as Debian's libutf8proc-dev installs it, for the Linux builds (cmake/DebianLibraries.cmake;
# the Windows build makes its own): its static archive when VRELLIX_LINK_STATIC is on, the
# shared library otherwise. Sets Utf8proc_FOUND, Utf8proc_INCLUDE_DIR and Utf8proc_LIBRARY;
# find_package(Utf8proc) looks here, so that CMAKE_DISABLE_FIND_PACKAGE_Utf8proc hides it as any
# package.
find_path(Utf8proc_INCLUDE_DIR utf8proc.h)
if(VRELLIX_LINK_STATIC)
    find_library(Utf8proc_LIBRARY NAMES libutf8proc.a utf8proc)
else()
    find_library(Utf8proc_LIBRARY NAMES utf8proc)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Utf8proc REQUIRED_VARS Utf8proc_LIBRARY Utf8proc_INCLUDE_DIR)
mark_as_advanced(Utf8proc_INCLUDE_DIR Utf8proc_LIBRARY)
