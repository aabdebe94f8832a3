# Installation: headers under include/kvapi/ (folders kept) and include/folio/,
# both shared libraries, a CMake package (find_package(kvapi) gives
# kvapi::kvapi, which links libfolio too) and a pkg-config file. A program
# puts only include/ on its path and writes #include <kvapi/kvapi.h>.
include(CMakePackageConfigHelpers)

install(TARGETS folio kvapi EXPORT kvapiTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only the platform headers that an installed header includes, and those
# they include in turn; a program reaches the platform through the library.
set(KV_INSTALLED_FOLIO_HEADERS
    global.h ods.h time.h ns.h mq.h ft.h vdb.h vix.h
    cdrec.h compound.h cdfont.h cdole.h cdpara.h cdtext.h cdaction.h
    cddesign.h cdsimple.h cdtable.h cdfield.h)
list(TRANSFORM KV_INSTALLED_FOLIO_HEADERS PREPEND platform/include/folio/)
install(FILES ${KV_INSTALLED_FOLIO_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/folio)
# Headers in an internal/ folder (the library's own helpers, which no
# installed header includes) and the tables compiled into the library stay
# in the source tree, as do the helper headers below that only the
# library's sources include. Every installed header is reached from
# kvapi.h; the installed-package test holds both rules.
install(DIRECTORY sources/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvapi
        FILES_MATCHING PATTERN "*.h"
        PATTERN "internal" EXCLUDE
        PATTERN "kvformfw.h" EXCLUDE   # design/forms: forwarding macros of the form handles
        PATTERN "kvformup.h" EXCLUDE   # design/forms: a form's field list kept in step
        PATTERN "kvrtbcnt.h" EXCLUDE   # richtext/containers: record helpers of the bodies
        PATTERN "kvpicrec.h" EXCLUDE)  # richtext/objects: picture record helpers
install(EXPORT kvapiTargets NAMESPACE kvapi:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

configure_package_config_file(cmake/kvapiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kvapiConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kvapi)

# The .pc file names its folders from its own place (pkg-config's
# ${pcfiledir}), so an installed tree still builds programs after it is
# moved or copied elsewhere; only folders given as absolute paths stay
# where they were. Its Libs carry an rpath, so that a program linked with
# them also finds the libraries when it runs.
# From <prefix>/<libdir>/pkgconfig back up to the prefix: one ".." per folder.
string(REGEX REPLACE "[^/]+" ".." KV_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KV_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KV_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/kvapi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kvapi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
