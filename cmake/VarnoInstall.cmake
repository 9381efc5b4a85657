include(CMakePackageConfigHelpers)

# Public headers are the interface classes (named Opt*.h, never *Impl.h), the export macro,
# the status codes and the feasibility order; they are installed keeping their folder so that
# their includes resolve.
file(GLOB_RECURSE _varno_public_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/problem/Opt*.h
  ${PROJECT_SOURCE_DIR}/framework/Opt*.h
  ${PROJECT_SOURCE_DIR}/methods/*/Opt*.h
  ${PROJECT_SOURCE_DIR}/base/varno_export.h
  ${PROJECT_SOURCE_DIR}/base/varno_status.h
  ${PROJECT_SOURCE_DIR}/framework/varno_feasibility.h
  ${PROJECT_SOURCE_DIR}/varno.h)
foreach(_header ${_varno_public_headers})
  if(NOT _header MATCHES "Impl\\.h$")
    get_filename_component(_dir ${_header} DIRECTORY)
    install(FILES ${_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varno/${_dir})
  endif()
endforeach()
# The export macro moved from framework/ to base/; its former path stays installed as a header
# that forwards to the new one, so that clients built against either keep compiling.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/compat/framework/varno_export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varno/framework)

install(TARGETS varno EXPORT varnoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varno)
install(EXPORT varnoTargets NAMESPACE varno:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varno)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/varnoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/varnoConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varno)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnoConfig.cmake ${PROJECT_BINARY_DIR}/varnoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varno)
# The pkg-config file names its prefix relative to its own folder, so that an installed tree
# can be moved or installed with a different --prefix and still be found where it is.
file(RELATIVE_PATH VARNO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VARNO_PC_TO_PREFIX "${VARNO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/varno.pc.in ${PROJECT_BINARY_DIR}/varno.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varno.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
