# Tests of the node-map owner: the sample description and the shared simulated camera behind
# a port, zip archives built with zlib, and aravis's fake camera for a foreign description.
file(GLOB TESSARO_XMLPARSE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${TESSARO_XMLPARSE_TEST_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  set(target BasicComponent_Tools_${stem})
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  if(TARGET tessaro_simcam)
    target_link_libraries(${target} PRIVATE tessaro_simcam)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    TESSARO_GENAPI_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/genapi/data")
endforeach()
