# Installation: headers under include/kvapi/ (folders kept) and include/folio/,
# both shared libraries, a CMake package (find_package(kvapi) gives
# kvapi::kvapi, which links libfolio too) and a pkg-config file. A program
# puts only include/ on its path and writes #include <kvapi/kvapi.h>.
include(CMakePackageConfigHelpers)

install(TARGETS folio kvapi EXPORT kvapiTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY platform/include/folio DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Headers that no installed header includes stay in the source tree: the
# library's own mutex wrapper, its internal helpers and the tables compiled
# into it.
install(DIRECTORY sources/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvapi
        FILES_MATCHING PATTERN "*.h"
        PATTERN "mutex.h" EXCLUDE
        PATTERN "listjoin.h" EXCLUDE)
install(EXPORT kvapiTargets NAMESPACE kvapi:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

configure_package_config_file(cmake/kvapiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

# The .pc file is written when the tree is installed, with the prefix given
# to `cmake --install --prefix`, so that its paths print clean. Its Libs carry
# an rpath, so that a program linked with them also finds the libraries when
# it runs.
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(KV_PC_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(KV_PC_INCLUDEDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}\")
  get_filename_component(KV_PC_LIBDIR \"\${KV_PC_LIBDIR}\" ABSOLUTE)
  get_filename_component(KV_PC_INCLUDEDIR \"\${KV_PC_INCLUDEDIR}\" ABSOLUTE)
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/kvapi.pc.in\"
                 \"\$ENV{DESTDIR}\${KV_PC_LIBDIR}/pkgconfig/kvapi.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${KV_PC_LIBDIR}/pkgconfig/kvapi.pc\")
")
