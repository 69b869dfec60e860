# GigE Vision protocol engine and transport library: the tests link the engine and aravis (the
# fake camera peer); the library's own tests load the built libZTGigEVisionSDK.so.
file(GLOB TESSARO_GIGE_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(TESSARO_GIGE_TEST_SOURCES)
  pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  foreach(src ${TESSARO_GIGE_TEST_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(name siblings_gige_${base})
    target_link_libraries(${name} PRIVATE tessaro_gige_proto PkgConfig::ARAVIS ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/src)
    if(base MATCHES "^Sdk")
      add_dependencies(${name} ZTGigEVisionSDK)
    endif()
    # The fake camera listens on the fixed GVCP port of 127.0.0.1: its tests take turns.
    if(base MATCHES "FakeCamera")
      tessaro_gvcp_port_tests(${name})
    endif()
  endforeach()
endif()
