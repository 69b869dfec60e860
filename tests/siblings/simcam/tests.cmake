# Tests of the shared simulated camera link it, aravis (whose GenICam engine loads its
# description) and tinyxml2 (which reads the description as plain XML).
if(TARGET tessaro_simcam)
  pkg_check_modules(SIMCAM_TEST_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  pkg_check_modules(SIMCAM_TEST_TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  file(GLOB_RECURSE SIMCAM_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${SIMCAM_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_link_libraries(${name} PRIVATE tessaro_simcam PkgConfig::SIMCAM_TEST_ARAVIS
      PkgConfig::SIMCAM_TEST_TINYXML2)
  endforeach()
endif()
