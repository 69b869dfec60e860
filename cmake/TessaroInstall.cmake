# Install: the library with every sibling it loads beside it (it looks for them in its own
# directory), the producers, the public headers, a pkg-config file and a CMake package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Everything the library loads sits in one directory of its own under the library folder.
set(TESSARO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tessaro)

target_include_directories(Tessaro PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/genapi/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS Tessaro EXPORT TessaroTargets
  LIBRARY DESTINATION ${TESSARO_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/Tessaro DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/genapi/include/genapi/Lock.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/genapi)

# The siblings and producers: every shared library and module built under siblings/.
if(EXISTS ${CMAKE_SOURCE_DIR}/siblings/CMakeLists.txt)
  tessaro_collect_runtime(${CMAKE_SOURCE_DIR}/siblings sibling_targets)
  foreach(t ${sibling_targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT t STREQUAL "ZtSimGigE")
      install(TARGETS ${t} LIBRARY DESTINATION ${TESSARO_INSTALL_LIBDIR})
    endif()
  endforeach()
endif()
# The simulated camera's description, beside the library that serves it.
if(TARGET ZtSimGigE)
  install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/TessaroSimGigE.xml
                ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/TessaroSimGigE.zip
    DESTINATION ${TESSARO_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/siblings/simgige/ZtSimGigECamera.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Tessaro)
  install(TARGETS ZtSimGigE EXPORT TessaroTargets LIBRARY DESTINATION ${TESSARO_INSTALL_LIBDIR})
endif()

# pkg-config: tessaro (the library), tessaro-simgige (the simulated camera). The files find
# their prefix from where they lie, so an install under any --prefix is found.
file(RELATIVE_PATH TESSARO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessaro.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/tessaro.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessaro-simgige.pc.in
  ${CMAKE_BINARY_DIR}/pkgconfig/tessaro-simgige.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/tessaro.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET ZtSimGigE)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/tessaro-simgige.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# find_package(Tessaro): Tessaro::Tessaro, and Tessaro::ZtSimGigE where it was built.
set(TESSARO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessaro)
install(EXPORT TessaroTargets NAMESPACE Tessaro:: DESTINATION ${TESSARO_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TessaroConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/TessaroConfig.cmake INSTALL_DESTINATION ${TESSARO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/TessaroConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/TessaroConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/TessaroConfigVersion.cmake
  DESTINATION ${TESSARO_CMAKE_DIR})
