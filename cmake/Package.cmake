# Installation: headers, both shared libraries, a CMake package
# (find_package(kvapi) gives kvapi::kvapi, which links libfolio too) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS folio kvapi EXPORT kvapiTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR}/kvapi)
install(DIRECTORY platform/include/folio DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY sources/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvapi
        FILES_MATCHING PATTERN "*.h" PATTERN "*internal*" EXCLUDE)
install(EXPORT kvapiTargets NAMESPACE kvapi:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

configure_package_config_file(cmake/kvapiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

# The .pc file finds the prefix relative to its own folder.
file(RELATIVE_PATH KV_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/kvapi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kvapi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
