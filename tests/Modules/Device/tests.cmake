# The device tests' fake stream device reads its key parameters from the simulated camera.
file(GLOB TESSARO_DEVICE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${TESSARO_DEVICE_TESTS})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(Modules_Device_${stem} PRIVATE tessaro_simcam)
endforeach()
