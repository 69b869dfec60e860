# The GenTL port test loads the binding tests' fake producer under a name of its own, beside
# the test program.
set(TESSARO_GENICAM_LL_DIR ${CMAKE_CURRENT_LIST_DIR}/../LoadLibrary)
add_library(genicam_port_producer SHARED ${TESSARO_GENICAM_LL_DIR}/fakes/FakeProducer.cpp)
target_include_directories(genicam_port_producer PRIVATE
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include ${TESSARO_GENICAM_LL_DIR})
target_compile_options(genicam_port_producer PRIVATE -Wno-unused-parameter -fno-gnu-unique)
target_link_libraries(genicam_port_producer PRIVATE Threads::Threads)
set_target_properties(genicam_port_producer PROPERTIES
  PREFIX "" OUTPUT_NAME GenTLPortProducer SUFFIX ".cti"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(TARGET Modules_GenICam_GenTLDevicePort_test)
  add_dependencies(Modules_GenICam_GenTLDevicePort_test genicam_port_producer)
  target_include_directories(Modules_GenICam_GenTLDevicePort_test PRIVATE ${TESSARO_GENICAM_LL_DIR})
endif()

# The facade tests run over the shared simulated camera.
file(GLOB TESSARO_GENICAM_FACADE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/GenICam*_test.cpp)
foreach(src ${TESSARO_GENICAM_FACADE_TESTS})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(Modules_GenICam_${stem} PRIVATE tessaro_simcam)
  target_include_directories(Modules_GenICam_${stem} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
