# cmake --install: the three libraries with their SONAME links, the header, the tool and the virtual
# printer with their manual pages and bash completion, pkg-config files, a CMake package and the
# documentation. cpack -G DEB makes three Debian packages of the same (one per install component)
# and their -dbgsym packages:
#   runtime      libtarvik1       the three libraries
#   development  libtarvik-dev    header, SONAME-less links, pkg-config, CMake package, reference
#   tools        tarvik-tools     tarvik, tarvik-printer, manual pages, bash completion
#   tarvikd and  tarvikd          the print service, its manual page, systemd unit, system user and
#   tarvikd-systemd               configuration (only with -DTARVIKD_INSTALL_SYSTEMD=ON)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr -DTARVIKD_INSTALL_SYSTEMD=ON to make packages
# (scripts/test-packaging does).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARVIK_PACKAGE_MAINTAINER "tarvik maintainers <tarvik@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages: a name and a mail address")
set(TARVIK_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the packages' version")
set(TARVIK_DEBIAN_VERSION ${PROJECT_VERSION}-${TARVIK_DEBIAN_REVISION})

set(TARVIK_LIBRARIES quenda marbel ostryk)
foreach(lib ${TARVIK_LIBRARIES})
  # A program built against the installed package finds fp.h through the imported target.
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ${TARVIK_LIBRARIES} EXPORT tarvikTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvik/fp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik
        COMPONENT development)
if(TARGET tarvik-printer)
  install(TARGETS tarvik-printer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
# tools/ installs the tool without a component; this rule puts it in the tools package (the same
# file at the same place, so a plain install is unchanged).
if(TARGET tarvik)
  install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# find_package(tarvik) gives tarvik::quenda, tarvik::marbel and tarvik::ostryk.
set(TARVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvik)
install(EXPORT tarvikTargets NAMESPACE tarvik:: DESTINATION ${TARVIK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tarvikConfig.cmake INSTALL_DESTINATION ${TARVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvikConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvikConfig.cmake ${PROJECT_BINARY_DIR}/tarvikConfigVersion.cmake
        DESTINATION ${TARVIK_CMAKE_DIR} COMPONENT development)

# pkg-config: tarvik for the header alone, tarvik-<library> to link one library. The prefix is
# found from the .pc file's own place, so the files hold wherever the tree is installed.
string(REGEX REPLACE "[^/]+" ".." TARVIK_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tarvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tarvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
foreach(lib ${TARVIK_LIBRARIES})
  set(TARVIK_PC_LIBRARY ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik-library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tarvik-${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tarvik-${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()

# Manual pages, from each program's --help and its docs/man/<program>.h2m (docs/man/README.md).
# help2man runs the built program, so a cross build makes none. program:section:install component
set(TARVIK_MAN_PAGES tarvik:1:tools tarvik-printer:1:tools)
if(TARVIKD_INSTALL_SYSTEMD)
  list(APPEND TARVIK_MAN_PAGES tarvikd:8:tarvikd)
endif()
find_program(TARVIK_HELP2MAN help2man)
find_program(TARVIK_GZIP gzip)
if(TARVIK_HELP2MAN AND TARVIK_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(man_outputs "")
  foreach(page ${TARVIK_MAN_PAGES})
    string(REPLACE ":" ";" page ${page})
    list(GET page 0 program)
    list(GET page 1 section)
    list(GET page 2 component)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(include_file ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m)
    set(page_file ${PROJECT_BINARY_DIR}/man/${program}.${section})
    # The program's version and a fixed date keep the page the same from build to build.
    add_custom_command(OUTPUT ${page_file} ${page_file}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1796083200 LC_ALL=C.UTF-8
              ${TARVIK_HELP2MAN} --no-info --no-discard-stderr --section=${section}
              --version-string=${PROJECT_VERSION} --include=${include_file} --output=${page_file}
              $<TARGET_FILE:${program}>
      COMMAND ${TARVIK_GZIP} -9nkf ${page_file}
      DEPENDS ${program} ${include_file}
      COMMENT "Manual page ${program}(${section})"
      VERBATIM)
    list(APPEND man_outputs ${page_file} ${page_file}.gz)
    install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(man-pages ALL DEPENDS ${man_outputs})
else()
  message(STATUS "Manual pages not made: they need help2man (apt-get install help2man) and a native build")
endif()

# bash completion of tarvik's options and actions.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarvik.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvik COMPONENT tools)

# Documentation: each package has its copyright and changelog under /usr/share/doc/<package>, as
# Debian wants them; the development package has the function reference, the tools package the
# README and the receipt document.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
set(TARVIK_PACKAGES runtime:libtarvik1 development:libtarvik-dev tools:tarvik-tools)
# The service's package, when its files are installed at all (tarvikd/CMakeLists.txt).
set(TARVIK_PACKAGE_SERVICE OFF)
if(TARVIKD_INSTALL_SYSTEMD AND TARGET tarvikd)
  set(TARVIK_PACKAGE_SERVICE ON)
  list(APPEND TARVIK_PACKAGES tarvikd:tarvikd)
endif()
foreach(entry ${TARVIK_PACKAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
# The service's page, its API's description and the example configuration with every key.
if(TARVIK_PACKAGE_SERVICE)
  install(FILES ${PROJECT_SOURCE_DIR}/tarvikd/README.md ${PROJECT_SOURCE_DIR}/tarvikd/openapi.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvikd COMPONENT tarvikd)
  install(FILES ${PROJECT_SOURCE_DIR}/tarvikd/tarvikd.example.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvikd/examples COMPONENT tarvikd)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libtarvik-dev/reference
        COMPONENT development FILES_MATCHING PATTERN "FP_*.md" PATTERN "README.md" PATTERN "man" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/receipt.md
        ${PROJECT_SOURCE_DIR}/tools/receipt-example.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvik-tools COMPONENT tools)

# The Debian packages.
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tarvik developers")
# Each package's description begins with its own summary line (no CPACK_PACKAGE_DESCRIPTION_SUMMARY,
# which CPack would put in front of all three).
set(CPACK_PACKAGE_CONTACT "${TARVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARVIK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
if(TARVIK_PACKAGE_SERVICE)
  list(APPEND CPACK_COMPONENTS_ALL tarvikd tarvikd-systemd)
endif()
# Stripped binaries; the debug symbols go to <package>-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Versioned dependencies on libc and libstdc++ from dpkg-shlibdeps; shlibs and the ldconfig
# trigger for the libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TARVIK_EXACT "(= ${TARVIK_DEBIAN_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarvik1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs from the trigger: these scripts replace the ones that CPack would write to call
# it. The overrides say why one package holds three libraries.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libtarvik1/triggers
    ${PROJECT_SOURCE_DIR}/packaging/libtarvik1/postinst ${PROJECT_SOURCE_DIR}/packaging/libtarvik1/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/libtarvik1/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME libtarvik1 COMPONENT runtime)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "driver libraries for Polish fiscal receipt printers
The tarvik driver for Polish fiscal receipt printers on a serial line, as
three shared libraries: libquenda, libmarbel and libostryk, one for each
printer model. A point-of-sale program loads one and calls its twenty FP_
functions; the driver turns each call into the printer's framed commands and
confirms them.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarvik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtarvik1 ${TARVIK_EXACT}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "driver for Polish fiscal receipt printers - development files
The header tarvik/fp.h, the links to link one of the tarvik driver libraries,
pkg-config files (tarvik-quenda, tarvik-marbel, tarvik-ostryk), a CMake
package (find_package(tarvik)) and a reference page for each function.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarvik-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libtarvik1 ${TARVIK_EXACT}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "driver for Polish fiscal receipt printers - tools
tarvik drives a fiscal printer through the tarvik driver from a shell or a
script: status, receipts, reports, display, drawer and cashier login.
tarvik-printer is a virtual fiscal printer on a pseudo-terminal, for trying
the driver and testing programs without a device.")

# The service: the binary and its system files are two install components (so that cmake --install
# can put the binary alone), one package. It holds the driver's code itself, so it needs no
# libtarvik1; dpkg-shlibdeps names cpp-httplib, SQLite and libsystemd.
if(TARVIK_PACKAGE_SERVICE)
  set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME tarvikd)
  set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
  # The postinst makes the tarvik user and has systemd read the unit again; the postrm has it
  # forget the unit. The configuration under /etc is a conffile.
  set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/tarvikd/conffiles
      ${PROJECT_SOURCE_DIR}/packaging/tarvikd/postinst ${PROJECT_SOURCE_DIR}/packaging/tarvikd/postrm)
  set(CPACK_DEBIAN_SERVICE_DESCRIPTION "driver for Polish fiscal receipt printers - print service
tarvikd owns the serial ports of a shop's fiscal printers and takes receipts
over an HTTP/JSON API, each printed exactly once: a journal keeps every job
through a crash or a power cut. A status page, live events, a token for
everything that prints and a Prometheus endpoint come with it. The package
holds a systemd unit, the tarvik system user and a configuration with one
printer on /dev/ttyUSB0; the service is not started until it is enabled.")
endif()
include(CPack)
if(TARVIK_PACKAGE_SERVICE)
  cpack_add_component_group(service)
  cpack_add_component(tarvikd GROUP service)
  cpack_add_component(tarvikd-systemd GROUP service)
endif()
