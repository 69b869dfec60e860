# The device tests' fake stream device reads its key parameters from the simulated camera.
file(GLOB TESSARO_DEVICE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${TESSARO_DEVICE_TESTS})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(Modules_Device_${stem} PRIVATE tessaro_simcam)
endforeach()

# GigE device tests over aravis's fake GigE Vision camera on 127.0.0.1, through the built GigE
# stand-in library beside the test programs. The camera takes the fixed GVCP port: these tests
# take turns with every other test of that port.
pkg_check_modules(DEVICE_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
foreach(stem GigEDeviceOpen_test GigEDeviceXml_test GigEDeviceAccess_test GigEDebugShare_mt_test
             GigEDeviceDebugOpen_test)
  set(target Modules_Device_${stem})
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::DEVICE_ARAVIS ${CMAKE_DL_LIBS})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}
      ${CMAKE_SOURCE_DIR}/tests/siblings/gige ${CMAKE_SOURCE_DIR}/tests/Modules/Discovery)
    if(TARGET ZTGigEVisionSDK)
      add_dependencies(${target} ZTGigEVisionSDK)
    endif()
    tessaro_gvcp_port_tests(${target})
  endif()
endforeach()
