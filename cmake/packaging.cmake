# make package: a .deb and a .tar.gz of the installed tree.
set(CPACK_PACKAGE_NAME honmonconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the honmonconv developers")
set(CPACK_PACKAGE_CONTACT "honmonconv developers <honmonconv@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild one uncompressed file from a compressed dictionary disc")
set(CPACK_PACKAGE_DESCRIPTION
    "honmonconv reads the index file of a compressed dictionary disc and writes a directory page and the decoded contents of every data file it names, in index order. The package also holds honmonmount, which mounts a set as its converted file without writing it (with FUSE), honmonpack, which packs files into such sets, and libhonmon, the library both are built on, with its headers and CMake and pkg-config files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  # A download for Windows: the .exe files, the README and the licence.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/honmonconv")
# The dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# honmonmount mounts and unmounts through fusermount3.
if(TARGET honmonmount)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
