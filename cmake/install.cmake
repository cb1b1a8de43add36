# cmake --install: the three libraries with their SONAME links, the header, the tool and the virtual
# printer, pkg-config files and a CMake package; cpack -G DEB makes a Debian package of the same.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARVIK_LIBRARIES quenda marbel ostryk)
foreach(lib ${TARVIK_LIBRARIES})
  # A program built against the installed package finds fp.h through the imported target.
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ${TARVIK_LIBRARIES} EXPORT tarvikTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvik/fp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik)
if(TARGET tarvik-printer)
  install(TARGETS tarvik-printer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# find_package(tarvik) gives tarvik::quenda, tarvik::marbel and tarvik::ostryk.
set(TARVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvik)
install(EXPORT tarvikTargets NAMESPACE tarvik:: DESTINATION ${TARVIK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tarvikConfig.cmake INSTALL_DESTINATION ${TARVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvikConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvikConfig.cmake ${PROJECT_BINARY_DIR}/tarvikConfigVersion.cmake
        DESTINATION ${TARVIK_CMAKE_DIR})

# pkg-config: tarvik for the header alone, tarvik-<library> to link one library. The prefix is
# found from the .pc file's own place, so the files hold wherever the tree is installed.
string(REGEX REPLACE "[^/]+" ".." TARVIK_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tarvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tarvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(lib ${TARVIK_LIBRARIES})
  set(TARVIK_PC_LIBRARY ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik-library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tarvik-${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tarvik-${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver for Polish fiscal receipt printers on a serial line")
set(CPACK_PACKAGE_CONTACT "tarvik developers <tarvik@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
