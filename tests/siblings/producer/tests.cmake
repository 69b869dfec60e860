# Tests of the GenTL producer stand-ins load the built producers with dlopen and drive them
# through the GenTL C interface; they script the simulated cameras (simcam), load
# descriptions with aravis's GenICam engine and read them as plain XML with tinyxml2.
if(TARGET ztproducer_core)
  pkg_check_modules(PRODUCER_TEST_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  pkg_check_modules(PRODUCER_TEST_TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  get_property(producer_targets GLOBAL PROPERTY TESSARO_PRODUCER_TARGETS)
  file(GLOB_RECURSE PRODUCER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${PRODUCER_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/producer)
    target_link_libraries(${name} PRIVATE tessaro_simcam PkgConfig::PRODUCER_TEST_ARAVIS
      PkgConfig::PRODUCER_TEST_TINYXML2)
    add_dependencies(${name} ${producer_targets})
  endforeach()
endif()
