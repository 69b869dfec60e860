# The simulated GigE camera: its own tests link it; those through the transport library load
# the built libZTGigEVisionSDK.so and reuse the GigE tests' loader.
file(GLOB TESSARO_SIMGIGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(TESSARO_SIMGIGE_TEST_SOURCES AND TARGET tessaro_simgige)
  foreach(src ${TESSARO_SIMGIGE_TEST_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(name siblings_simgige_${base})
    target_link_libraries(${name} PRIVATE tessaro_simgige tessaro_gige_proto ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE
      ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/siblings/gige ${CMAKE_SOURCE_DIR}/tests/Modules/Discovery
      ${CMAKE_SOURCE_DIR}/siblings/gige
      ${CMAKE_SOURCE_DIR}/src)
    add_dependencies(${name} ZTGigEVisionSDK)
    # Every one of them runs the camera on the fixed GVCP port of 127.0.0.1.
    tessaro_gvcp_port_tests(${name})
  endforeach()
endif()

# The example program starts the camera, reports it and stops.
if(TARGET tessaro_sim_gige)
  add_test(NAME siblings_simgige_example_once COMMAND tessaro_sim_gige SIMEX01 0)
  set_tests_properties(siblings_simgige_example_once PROPERTIES
    LABELS unit RESOURCE_LOCK gvcp_port_3956 TIMEOUT 120
    PASS_REGULAR_EXPRESSION "Simulated GigE camera SIMEX01 on 127\\.0\\.0\\.1:3956, description .*TessaroSimGigE\\.xml")
endif()
