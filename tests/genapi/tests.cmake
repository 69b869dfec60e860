# Tests of the GenICam layer link the layer (and zlib, to build zip archives).
find_package(ZLIB REQUIRED)
file(GLOB TESSARO_GENAPI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${TESSARO_GENAPI_TEST_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(genapi_${stem} PRIVATE tessaro_genapi ZLIB::ZLIB)
  target_compile_definitions(genapi_${stem} PRIVATE
    TESSARO_GENAPI_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
endforeach()
# The file-access adapter runs against the simulated camera.
target_link_libraries(genapi_FileProtocolAdapter_test PRIVATE tessaro_simcam)
