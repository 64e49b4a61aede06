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

# The module's symbols, so that a crash of a stripped module from the field can be read: the debug
# sections in rarparser.so.debug / rarparser.dll.debug of the build tree, and the installed module
# names that file in its debug link. The Windows .zip ships the file beside the DLL; the Debian
# package does not, the build tree keeps it.
set(RARPARSER_SYMBOL_FILE $<TARGET_FILE:rarparser>.debug)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/rarparser-symbols.stamp
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:rarparser> ${RARPARSER_SYMBOL_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/rarparser-symbols.stamp
  DEPENDS rarparser
  COMMENT "Keeping the module's symbols in $<TARGET_FILE_NAME:rarparser>.debug")
add_custom_target(rarparser_symbols ALL DEPENDS ${CMAKE_BINARY_DIR}/rarparser-symbols.stamp)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  install(CODE "
    set(module \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${RARPARSER_MODULE_DIR}/$<TARGET_FILE_NAME:rarparser>\")
    execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${RARPARSER_SYMBOL_FILE} \${module}
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot link \${module} to its symbol file\")
    endif()" COMPONENT runtime)
  install(FILES ${RARPARSER_SYMBOL_FILE} DESTINATION ${RARPARSER_MODULE_DIR} COMPONENT runtime)
else()
  # The installed module and rarhost are stripped (the compiler's .comment note too).
  install(CODE "
    foreach(installed \"${RARPARSER_MODULE_DIR}/$<TARGET_FILE_NAME:rarparser>\" \"${RARPARSER_BIN_DIR}/$<TARGET_FILE_NAME:rarhost>\")
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${installed}\")
      execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --remove-section=.comment \"\${file}\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip \${file}\")
      endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${RARPARSER_SYMBOL_FILE}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${RARPARSER_MODULE_DIR}/$<TARGET_FILE_NAME:rarparser>\"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot add the debug link\")
    endif()" COMPONENT runtime)
endif()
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

  # The manual's date: the last change of its source in the repository, else the build's day.
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs -- cmake/rarhost.1.in
    OUTPUT_VARIABLE RARHOST_MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT RARHOST_MANUAL_DATE)
    string(TIMESTAMP RARHOST_MANUAL_DATE "%Y-%m-%d" UTC)
  endif()
  set(RARHOST_MANUAL_MODULE ${CMAKE_INSTALL_LIBDIR}/quellvox/parsers/rarparser.so)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/rarhost.1.in ${CMAKE_BINARY_DIR}/rarhost.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/rarhost.1.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/rarhost.1
    DEPENDS ${CMAKE_BINARY_DIR}/rarhost.1)
  add_custom_target(rarhost_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/rarhost.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/rarhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

  # pkg-config's file names the installed folders literally: it is written at install time, when the
  # prefix is known (cmake --install --prefix, or the package's /usr).
  install(CODE "
    set(RARPARSER_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(RARPARSER_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(RARPARSER_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(RARPARSER_VERSION \"${RARPARSER_VERSION}\")
    set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/qvx-parser.pc\")
    configure_file(\"${CMAKE_SOURCE_DIR}/cmake/qvx-parser.pc.in\" \"\${pc}\" @ONLY)
    message(STATUS \"Installing: \${pc}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")" COMPONENT runtime)

  # find_package(QvxParser CONFIG): the imported target QvxParser::QvxParser with the header's folder,
  # found relative to the config file, so that a staged or moved tree works too.
  set(RARPARSER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QvxParser)
  file(RELATIVE_PATH RARPARSER_CONFIG_TO_INCLUDE /prefix/${RARPARSER_CMAKE_DIR} /prefix/${RARPARSER_INCLUDE_DIR})
  file(RELATIVE_PATH RARPARSER_CONFIG_TO_MODULE /prefix/${RARPARSER_CMAKE_DIR} /prefix/${RARPARSER_MODULE_DIR})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/QvxParserConfig.cmake.in ${CMAKE_BINARY_DIR}/QvxParserConfig.cmake @ONLY)
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/QvxParserConfigVersion.cmake
    VERSION ${RARPARSER_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${CMAKE_BINARY_DIR}/QvxParserConfig.cmake ${CMAKE_BINARY_DIR}/QvxParserConfigVersion.cmake
    DESTINATION ${RARPARSER_CMAKE_DIR} COMPONENT runtime)
endif()

# Built-Using: the UnRAR source version built into the module (Debian's way to rebuild the package
# when that source gets a security update). The fetched source's version is the one the build
# chose; a tree given by hand tells its own in its Debian changelog, if it has one.
function(rarparser_built_using out)
  set(${out} "" PARENT_SCOPE)
  if(RARPARSER_UNRAR_SOURCE_DIR)
    if(EXISTS ${RARPARSER_UNRAR_SOURCE_DIR}/debian/changelog)
      execute_process(COMMAND dpkg-parsechangelog -l ${RARPARSER_UNRAR_SOURCE_DIR}/debian/changelog -S Version
        OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    else()
      set(failed 1)
    endif()
  else()
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-unrar.sh --version
      OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  endif()
  if(NOT failed AND version)
    set(${out} "unrar-nonfree (= ${version})" PARENT_SCOPE)
  endif()
endfunction()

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
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_STRIP_FILES ON)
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
  rarparser_built_using(RARPARSER_BUILT_USING)
  if(RARPARSER_BUILT_USING)
    # CPack has no Built-Using field of its own; it writes each field as "Name: value" on a line,
    # so the field follows the home page on the next line.
    string(APPEND CPACK_DEBIAN_PACKAGE_HOMEPAGE "\nBuilt-Using: ${RARPARSER_BUILT_USING}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack puts the summary first as the synopsis line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
