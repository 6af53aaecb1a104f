# make package: the Debian packages, split as Debian splits a library
# (libhonmon1, libhonmon-dev, honmonconv, honmonmount, python3-honmon), and a .tar.gz of
# the whole installed tree; on Windows a .zip.
set(CPACK_PACKAGE_NAME honmonconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the honmonconv developers")
set(CPACK_PACKAGE_CONTACT "honmonconv developers <honmonconv@users.noreply.invalid>")
# Each package has its own description below, its first line the summary
# (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before each).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  # A download for Windows: the .exe files, the README and the licence.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})
set(CPACK_STRIP_FILES ON)

# One .deb per component; the archives hold everything.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL programs development)
if(TARGET honmonmount)
  list(APPEND CPACK_COMPONENTS_ALL mount)
endif()
if(HONMON_DEBIAN_PACKAGES)
  list(APPEND CPACK_COMPONENTS_ALL runtime python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/honmonconv")
# The dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(honmon_exact_version "${PROJECT_VERSION}")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME honmonconv)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
string(CONCAT CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "rebuild one uncompressed file from a compressed dictionary disc\n"
    "honmonconv reads the index file of a compressed dictionary disc and writes a\n"
    "directory page and the decoded contents of every data file it names, in index\n"
    "order. honmon lists, checks and extracts the entries of such a set;\n"
    "honmonpack packs files into such sets. The package honmonmount mounts a set\n"
    "as its converted file.")
if(TARGET honmonmount)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS honmonmount)
endif()

# honmonmount apart, so that the converter does not bring libfuse; it mounts
# and unmounts through fusermount3.
set(CPACK_DEBIAN_MOUNT_PACKAGE_NAME honmonmount)
set(CPACK_DEBIAN_MOUNT_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_MOUNT_PACKAGE_RECOMMENDS fuse3)
string(CONCAT CPACK_COMPONENT_MOUNT_DESCRIPTION
    "mount a compressed dictionary set as its converted file (FUSE)\n"
    "honmonmount mounts the set of an index file read-only, as the one file that\n"
    "honmonconv would write and each live entry's decoded bytes, without writing\n"
    "them: every read decodes only the blocks it needs.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhonmon1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "library that converts and reads compressed dictionary sets\n"
    "libhonmon converts a set of compressed dictionary files (an index file and its\n"
    "data files) into the one uncompressed file they stand for, decodes single data\n"
    "files, and reads a set in place, any byte range of that file without writing\n"
    "it. It has a C++ interface and a C interface with a stable ABI.")
# ldconfig runs once the library is unpacked, through the trigger (Debian's
# policy for shared libraries), and never from a maintainer script: CPack
# writes such scripts for a package in whose files it looks for shared
# objects, so libhonmon1's shlibs file and its dependencies (found by
# dpkg-shlibdeps when cpack runs, cmake/cpack-project.cmake.in) are written
# here instead.
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/triggers "activate-noawait ldconfig\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/shlibs
     "libhonmon ${PROJECT_VERSION_MAJOR} libhonmon1 (>= ${honmon_exact_version})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-control/triggers
    ${PROJECT_BINARY_DIR}/debian-control/shlibs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
if(TARGET honmon_shared AND HONMON_DEBIAN_PACKAGES)
  set(honmon_shared_library $<TARGET_FILE:honmon_shared>)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake.in ${PROJECT_BINARY_DIR}/cpack-project.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack-project.cmake INPUT ${PROJECT_BINARY_DIR}/cpack-project.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project.cmake)
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhonmon-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libhonmon1 (= ${honmon_exact_version})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "library that converts and reads compressed dictionary sets - development files\n"
    "The headers of libhonmon's C++ and C interfaces, the static library, the\n"
    "pkg-config and CMake files, the manual page honmon(3) and the examples.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-honmon)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, libhonmon1 (>= ${honmon_exact_version})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
# Byte-compiled once installed, and the compiled files removed with the
# package, as Debian's Python packages do (py3compile, py3clean).
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/python3-honmon/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/python3-honmon/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_COMPONENT_PYTHON_DESCRIPTION
    "library that converts and reads compressed dictionary sets - Python 3\n"
    "The honmon package: a set read in place as raw files, and its conversion,\n"
    "through libhonmon's C interface (ctypes), in pure Python.")

# Each package's copyright (in Debian's format) and changelog, where Debian
# wants them.
if(HONMON_DEBIAN_PACKAGES)
  set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog} COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
                     COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${changelog})
  foreach(component_package programs:honmonconv mount:honmonmount runtime:libhonmon1 development:libhonmon-dev
                            python:python3-honmon)
    string(REPLACE ":" ";" pair ${component_package})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()
include(CPack)
