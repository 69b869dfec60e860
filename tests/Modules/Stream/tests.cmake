# The GigE Vision stream tests load the built transport library through the core's loader; the
# fake-camera test also runs aravis's fake GigE Vision camera on the GVCP port of 127.0.0.1.
foreach(target Modules_Stream_GigEStream_test Modules_Stream_GigEStreamFakeCamera_mt_test)
  if(TARGET ${target} AND TARGET ZTGigEVisionSDK)
    add_dependencies(${target} ZTGigEVisionSDK)
  endif()
endforeach()
if(TARGET Modules_Stream_GigEStreamFakeCamera_mt_test)
  pkg_check_modules(STREAM_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  target_link_libraries(Modules_Stream_GigEStreamFakeCamera_mt_test PRIVATE PkgConfig::STREAM_ARAVIS)
  target_include_directories(Modules_Stream_GigEStreamFakeCamera_mt_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/siblings/gige)
  # Cameras of other tests take the same port: they take turns.
  tessaro_gvcp_port_tests(Modules_Stream_GigEStreamFakeCamera_mt_test)
endif()
# The grabbing engine tests read key parameters from the shared simulated camera (GrabFakes.h).
foreach(stem StreamGrab_test StreamGrab_mt_test StreamExceptionLifetime_mt_test)
  if(TARGET Modules_Stream_${stem})
    target_link_libraries(Modules_Stream_${stem} PRIVATE tessaro_simcam)
  endif()
endforeach()
# The colour delivery tests run the real image library from the output directory and make
# their VK frames with its encoder.
if(TARGET Modules_Stream_StreamGrabColour_test AND TARGET Pixmill)
  target_link_libraries(Modules_Stream_StreamGrabColour_test PRIVATE tessaro_simcam tessaro_vkcodec)
  add_dependencies(Modules_Stream_StreamGrabColour_test Pixmill)
endif()
# The USB3 Vision stream test loads the built USB3 Vision stand-in through the core's loader.
if(TARGET Modules_Stream_U3VStream_test AND TARGET ZtUsb3vTL)
  add_dependencies(Modules_Stream_U3VStream_test ZtUsb3vTL)
endif()
