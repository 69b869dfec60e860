# GigE Vision protocol engine and transport library: the tests link the engine and aravis (the
# fake camera peer); the library's own tests load the built libZTGigEVisionSDK.so.
file(GLOB TESSARO_GIGE_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(TESSARO_GIGE_TEST_SOURCES)
  pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  set(TESSARO_GIGE_LOCK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/gige_resource_lock.cmake)
  file(WRITE ${TESSARO_GIGE_LOCK_SCRIPT} "")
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
      file(APPEND ${TESSARO_GIGE_LOCK_SCRIPT}
        "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK gvcp_port_3956)\nendif()\n")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TESSARO_GIGE_LOCK_SCRIPT})
endif()
