# Install rules and packages: `cmake --install`, a Debian package from the Linux build and a .zip
# from the Windows build (CPack).
include(GNUInstallDirs)

set(RARPARSER_PACKAGE_NAME quellvox-rarparser)
set(RARPARSER_UNRAR_LICENSE "${CMAKE_BINARY_DIR}/third_party/unrar/include/unrar/license.txt" CACHE FILEPATH
  "The UnRAR library's licence text (license.txt of the source it is built from)")
set(RARPARSER_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE" CACHE FILEPATH "The project's licence text, when there is one")
set(RARPARSER_MAINTAINER "Quellvox <packages@quellvox.com>" CACHE STRING "The package maintainer field")

include(${PROJECT_SOURCE_DIR}/cmake/version.cmake)

if(NOT RARPARSER_UNRAR_LICENSE)
  set(RARPARSER_UNRAR_LICENSE "${CMAKE_BINARY_DIR}/third_party/unrar/include/unrar/license.txt")
endif()
if(NOT EXISTS ${RARPARSER_UNRAR_LICENSE})
  message(FATAL_ERROR "No UnRAR licence text at ${RARPARSER_UNRAR_LICENSE}: set RARPARSER_UNRAR_LICENSE")
endif()
set(RARPARSER_UNRAR_LICENSE_FILE ${RARPARSER_UNRAR_LICENSE})

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # One folder: rarhost.exe finds rarparser.dll beside itself.
  set(RARPARSER_MODULE_DIR .)
  set(RARPARSER_BIN_DIR .)
  set(RARPARSER_INCLUDE_DIR include/quellvox)
  set(RARPARSER_DOC_DIR .)
else()
  set(RARPARSER_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quellvox/parsers)
  set(RARPARSER_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(RARPARSER_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quellvox)
  # docdir by its GNU meaning, named after the package as Debian wants it.
  set(RARPARSER_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RARPARSER_PACKAGE_NAME})
endif()

install(TARGETS rarparser
  LIBRARY DESTINATION ${RARPARSER_MODULE_DIR} COMPONENT runtime
  RUNTIME DESTINATION ${RARPARSER_MODULE_DIR} COMPONENT runtime)
install(TARGETS rarhost RUNTIME DESTINATION ${RARPARSER_BIN_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/include/qvx_parser.h DESTINATION ${RARPARSER_INCLUDE_DIR} COMPONENT runtime)

# The licence texts and the README. Without a licence text of its own the project names its licence.
if(EXISTS ${RARPARSER_LICENSE})
  set(RARPARSER_LICENSE_FILE ${RARPARSER_LICENSE})
else()
  set(RARPARSER_LICENSE_FILE ${CMAKE_BINARY_DIR}/LICENSE)
  file(WRITE ${RARPARSER_LICENSE_FILE}
    "rarparser is distributed under the Quellvox Software License: https://www.quellvox.com/license\n")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${RARPARSER_LICENSE_FILE} DESTINATION ${RARPARSER_DOC_DIR} RENAME LICENSE COMPONENT runtime)
install(FILES ${RARPARSER_UNRAR_LICENSE_FILE} DESTINATION ${RARPARSER_DOC_DIR} RENAME UnRAR-license.txt
  COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${RARPARSER_DOC_DIR} COMPONENT runtime)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Debian's machine-readable copyright file and changelog belong in the package's doc folder.
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${RARPARSER_DOC_DIR} COMPONENT runtime)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/changelog)
  add_custom_target(rarparser_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${RARPARSER_DOC_DIR} COMPONENT runtime)

  configure_file(${CMAKE_SOURCE_DIR}/cmake/rarhost.1.in ${CMAKE_BINARY_DIR}/rarhost.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/rarhost.1.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/rarhost.1
    DEPENDS ${CMAKE_BINARY_DIR}/rarhost.1)
  add_custom_target(rarhost_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/rarhost.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/rarhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

  configure_file(${CMAKE_SOURCE_DIR}/cmake/qvx-parser.pc.in ${CMAKE_BINARY_DIR}/qvx-parser.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/qvx-parser.pc DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig
    COMPONENT runtime)
endif()

# Packages.
set(CPACK_PACKAGE_NAME ${RARPARSER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${RARPARSER_VERSION})
set(CPACK_PACKAGE_VENDOR "Quellvox")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RAR file parser module of the Quellvox search engine")
set(CPACK_PACKAGE_DESCRIPTION "A plug-in that the Quellvox document search engine loads to look inside RAR
archives while it indexes: it lists the items of an archive, extracts them and
makes a page that lists the archive. The package also holds rarhost, a
command-line host that loads the module as the engine does, and the module's
public C header.")
set(CPACK_PACKAGE_CONTACT "${RARPARSER_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${RARPARSER_PACKAGE_NAME}-${RARPARSER_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RARPARSER_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quellvox.com/")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack puts the summary first as the synopsis line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
